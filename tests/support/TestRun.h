#pragma once
// The run environment as the tests set it: each helper changes one field of
// the environment installed and keeps the others.

#include "RunEnvironment.h"

#include <functional>
#include <string>
#include <utility>

namespace testrun {

inline void change(const std::function<void(qx::RunEnvironment&)>& edit)
{
    qx::RunEnvironment environment = qx::ThisRun();
    edit(environment);
    qx::InstallRunEnvironment(std::move(environment));
}

// The program's code answers as if the program file stood at path.
inline void useProgramFile(const std::string& path)
{
    change([&](qx::RunEnvironment& e) { e.ProgramFile = path; });
}

// Direct connections go to host:port; an empty host restores the built-in one.
inline void useDirectEndpoint(const std::string& host, int port)
{
    change([&](qx::RunEnvironment& e) {
        e.DirectHost = host;
        e.DirectPort = port;
    });
}

// show receives each error box's text in place of the modal box; an empty
// function brings the box back.
inline void useErrorBox(std::function<void(const std::string&)> show)
{
    change([&](qx::RunEnvironment& e) { e.ShowErrorBox = std::move(show); });
}

// open receives each address the program would open in a browser.
inline void useOpenUrl(std::function<void(const std::string&)> open)
{
    change([&](qx::RunEnvironment& e) { e.OpenUrl = std::move(open); });
}

} // namespace testrun
