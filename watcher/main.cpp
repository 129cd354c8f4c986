// The background watcher's entry: it keeps the watch of the window's program
// beside it while no window is open, and ends with exit code 0.

#include "BackgroundWatcher.h"
#include "ProgramFile.h"
#include "ProgramPair.h"
#include "TerminationSignals.h"

#include <QCoreApplication>
#include <algorithm>
#include <cstdlib>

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
    QCoreApplication application(argc, argv);
    BackgroundWatcher watcher(WindowProgramBeside(qx::ProgramFilePath()), watchSecond());
    QObject::connect(&watcher, &BackgroundWatcher::Ended, &application, &QCoreApplication::quit, Qt::QueuedConnection);
    if (watcher.Begin() != BackgroundWatcher::Begun::Watching)
        return 0;
    qx::OnTerminationSignals(&watcher, [&watcher] { watcher.End(); });
    QCoreApplication::exec();
    return 0;
}
