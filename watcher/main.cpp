// The background watcher's entry: it keeps the watch of the window's program
// beside it while no window is open, and ends with exit code 0.

#include "BackgroundWatcher.h"
#include "ProgramFile.h"
#include "ProgramPair.h"
#include "TerminationSignals.h"

#include <QCoreApplication>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

// How long one second of the watch lasts, in milliseconds: a second, unless
// QUORRIX_WATCH_SECOND asks for less (the tests' way to see a night's
// refreshes in moments).
std::chrono::milliseconds watchSecond()
{
    const char* asked = std::getenv("QUORRIX_WATCH_SECOND");
    const long value = asked ? std::strtol(asked, nullptr, 10) : 1000;
    return std::chrono::milliseconds(std::clamp<long>(value, 1, 1000));
}

} // namespace

int main(int argc, char** argv)
{
    qx::ProgramFilePath();
    qx::CatchTerminationSignals();
    // A bus that takes the connection to it but never answers fails a check
    // of the bus library's own, which by default ends the program: the
    // watcher goes on without its bus instead.
    ::setenv("DBUS_FATAL_WARNINGS", "0", 0);
    std::string successor;
    {
        QCoreApplication application(argc, argv);
        BackgroundWatcher watcher(WindowProgramBeside(qx::ProgramFilePath()), watchSecond());
        QObject::connect(&watcher, &BackgroundWatcher::Ended, &application, &QCoreApplication::quit, Qt::QueuedConnection);
        const BackgroundWatcher::Begun begun = watcher.Begin();
        if (begun != BackgroundWatcher::Begun::Watching && begun != BackgroundWatcher::Begun::Waiting)
            return 0;
        qx::OnTerminationSignals(&watcher, [&watcher] { watcher.End(); });
        QCoreApplication::exec();
        successor = watcher.Successor();
    }
    // An upgrade: the new program file takes the watch over in this
    // process, once everything of this one's is closed, so that there are
    // never two.
    if (!successor.empty()) {
        char* const arguments[] = {successor.data(), nullptr};
        ::execv(successor.c_str(), arguments);
    }
    return 0;
}
