#pragma once
// What one run of the program takes from the world around it, in one value:
// where the program file is, where direct connections go, how an error box is
// shown and how a web address is opened. An empty field means the real thing:
// the running program file, the built-in direct host on port 80, the modal
// error box, the desktop's web browser; so the program itself, which installs
// none, runs in the world it finds. A program that runs the program's code
// elsewhere (in another folder, without a desktop, against a server of its
// own) installs the environment it needs.

#include <functional>
#include <string>

namespace qx {

struct RunEnvironment {
    // Full path of the program file.
    std::string ProgramFile;
    // Where direct connections go; used when DirectHost is not empty.
    std::string DirectHost;
    int DirectPort = 0;
    // Receives the text an error box shows, code page 932 bytes.
    std::function<void(const std::string& shownText)> ShowErrorBox;
    // Receives a web address to open, UTF-8.
    std::function<void(const std::string& address)> OpenUrl;
};

// The environment installed last; every field empty before the first install.
const RunEnvironment& ThisRun();

// Installs environment for what follows. Done before the program's code
// runs, not while it runs: nothing guards it against other threads.
void InstallRunEnvironment(RunEnvironment environment);

} // namespace qx
