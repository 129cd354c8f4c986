#include "DetachedStart.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace qx {

namespace {

// Between fork and exec only calls that are safe in a signal handler: the
// other threads' locks may be held in the copy.

[[noreturn]] void failStart(int report, int error)
{
    while (::write(report, &error, sizeof error) < 0 && errno == EINTR) {
    }
    ::_exit(127);
}

// Every descriptor but the standard channels and report: one that a window
// holds without close-on-exec (its lock on the files folder) must not live on
// in the watcher.
void closeDescriptorsBut(int report)
{
    const unsigned kept = static_cast<unsigned>(report);
    bool closed = kept <= 3 || ::close_range(3, kept - 1, 0) == 0;
    closed = closed && ::close_range(std::max(kept + 1, 3U), ~0U, 0) == 0;
    if (closed)
        return;
    rlimit limit {};
    const int highest = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < 65536 ? static_cast<int>(limit.rlim_cur) : 65536;
    for (int fd = 3; fd < highest; ++fd) {
        if (fd != report)
            ::close(fd);
    }
}

// Handlers are the starting program's own: the default until it sets one,
// also for a signal that arrives before the new program runs.
void defaultSignals()
{
    struct sigaction current {};
    for (int number = 1; number < NSIG; ++number) {
        if (::sigaction(number, nullptr, &current) != 0)
            continue;
        if ((current.sa_handler != SIG_IGN && current.sa_handler != SIG_DFL) || (number == SIGPIPE && current.sa_handler == SIG_IGN)) {
            struct sigaction byDefault {};
            byDefault.sa_handler = SIG_DFL;
            ::sigaction(number, &byDefault, nullptr);
        }
    }
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

} // namespace

bool StartDetached(const std::string& path)
{
    // The program learns of a failed exec through this pipe; a successful
    // one closes it, close-on-exec.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        return false;
    char* const arguments[] = {const_cast<char*>(path.c_str()), nullptr};

    // No handler of ours may run in the copies: it would speak for this
    // process through descriptors they share.
    sigset_t all;
    sigset_t before;
    ::sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &before);
    const pid_t middle = ::fork();
    if (middle == 0) {
        ::close(report[0]);
        ::setsid();
        const pid_t program = ::fork();
        if (program == 0) {
            closeDescriptorsBut(report[1]);
            defaultSignals();
            ::execve(arguments[0], arguments, environ);
            failStart(report[1], errno);
        }
        if (program < 0)
            failStart(report[1], errno);
        ::_exit(0);
    }
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    ::close(report[1]);
    if (middle < 0) {
        ::close(report[0]);
        return false;
    }
    while (::waitpid(middle, nullptr, 0) < 0 && errno == EINTR) {
    }
    int error = 0;
    ssize_t count = 0;
    do {
        count = ::read(report[0], &error, sizeof error);
    } while (count < 0 && errno == EINTR);
    ::close(report[0]);
    return count == 0;
}

} // namespace qx
