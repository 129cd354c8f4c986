#pragma once
// Starting another program of the pair (the window starts the background
// watcher as it closes, the watcher starts the window when its notice is
// clicked) so that it lives on its own: in a session of its own, a child of
// no process of ours, waited for by none. The program file's path goes to
// the kernel as the bytes it is: a folder named in code page 932 is found as
// it stands, with no text conversion on the way.

#include <string>

namespace qx {

// Starts the program file at path with no arguments. It inherits this
// process's environment and standard channels, and the signals left ignored
// but SIGPIPE; no other descriptor, no blocked signal. True once the program
// runs; false when it could not be started (no such file, not executable).
bool StartDetached(const std::string& path);

} // namespace qx
