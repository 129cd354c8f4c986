#pragma once
// The window's program file and the background watcher's stand side by side,
// the watcher named after the window: "quorrix" and "quorrix-watch". Each
// finds the other by that rule, so that a copied pair works as an installed
// one.

#include <string>

// The watcher beside the window's program file.
std::string WatcherProgramBeside(const std::string& windowProgram);
// The window's program file beside the watcher: its name without "-watch",
// or "quorrix" for a watcher renamed otherwise.
std::string WindowProgramBeside(const std::string& watcherProgram);
