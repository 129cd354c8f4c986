#include "FolderPresence.h"

#include <QSocketNotifier>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <utility>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

int openFolder(const std::string& folder)
{
    return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

int lockWaiting(int fd, int operation)
{
    int result;
    do
        result = ::flock(fd, operation);
    while (result != 0 && errno == EINTR);
    return result;
}

// "\0quorrix-watch:<uid>:<device>:<inode>", or empty when the folder is not
// there. The folder's identity, not its path, so that two paths to one
// folder name one watcher.
bool addressOf(const std::string& folder, sockaddr_un& address, socklen_t& length)
{
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0)
        return false;
    const std::string name = "quorrix-watch:" + std::to_string(::getuid()) + ':' + std::to_string(info.st_dev) + ':' + std::to_string(info.st_ino);
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    return true;
}

} // namespace

WindowPresence::WindowPresence(const std::string& folder)
    : m_fd(openFolder(folder))
{
    if (m_fd < 0)
        return;
    // A watcher's look holds the folder only for a moment.
    if (lockWaiting(m_fd, LOCK_SH) != 0) {
        Release();
        return;
    }
    // The event a watcher waits for, now that the lock is there to find.
    if (const int again = openFolder(folder); again >= 0)
        ::close(again);
}

WindowPresence::~WindowPresence()
{
    Release();
}

void WindowPresence::Release()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

WindowWatch::WindowWatch(const std::string& folder, QObject* parent)
    : QObject(parent), m_folder(openFolder(folder)), m_events(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
{
    if (m_folder < 0 || m_events < 0)
        return;
    // Closes of the folder itself: a window's arrival, and every window's
    // going (its lock goes with its descriptor, also in a crash).
    if (::inotify_add_watch(m_events, folder.c_str(), IN_CLOSE_NOWRITE | IN_ONLYDIR) < 0)
        return;
    m_notifier = new QSocketNotifier(m_events, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] { readEvents(); });
}

WindowWatch::~WindowWatch()
{
    if (m_events >= 0)
        ::close(m_events);
    if (m_folder >= 0)
        ::close(m_folder);
}

bool WindowWatch::WindowOpen() const
{
    if (m_folder < 0)
        return false;
    if (::flock(m_folder, LOCK_EX | LOCK_NB) != 0)
        return errno == EWOULDBLOCK;
    ::flock(m_folder, LOCK_UN);
    return false;
}

void WindowWatch::readEvents()
{
    alignas(inotify_event) char buffer[4096];
    bool folderClosed = false;
    for (;;) {
        const ssize_t got = ::read(m_events, buffer, sizeof buffer);
        if (got <= 0)
            break;
        for (ssize_t at = 0; at + ssize_t(sizeof(inotify_event)) <= got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            // Closes of files in the folder name the file; the folder's own do not.
            folderClosed = folderClosed || event->len == 0 || (event->mask & IN_Q_OVERFLOW);
            at += ssize_t(sizeof(inotify_event) + event->len);
        }
    }
    if (folderClosed && WindowOpen())
        emit WindowOpened();
}

WatcherLock::WatcherLock(const std::string& folder)
{
    sockaddr_un address;
    socklen_t length;
    if (!addressOf(folder, address, length))
        return;
    m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0)
        return;
    // Never accepted: a window's connection waits in the queue until the
    // socket closes, which is the window's news that the watcher has gone.
    if (::bind(m_fd, reinterpret_cast<const sockaddr*>(&address), length) != 0 || ::listen(m_fd, 64) != 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

WatcherLock::~WatcherLock()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool WatcherLock::Taken(const std::string& folder)
{
    sockaddr_un address;
    socklen_t length;
    if (!addressOf(folder, address, length))
        return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const bool taken = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0 || errno == EAGAIN;
    ::close(fd);
    return taken;
}

WatcherEnd::~WatcherEnd()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool WatcherEnd::Await(const std::string& folder, std::function<void()> ended)
{
    if (m_fd >= 0)
        return true;
    sockaddr_un address;
    socklen_t length;
    if (!addressOf(folder, address, length))
        return false;
    m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (m_fd < 0)
        return false;
    if (::connect(m_fd, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
        // A queue full of windows' connections still means a watcher; the
        // window then goes on as it would have before it knew of watchers.
        ::close(m_fd);
        m_fd = -1;
        return false;
    }
    m_ended = std::move(ended);
    m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] { gone(); });
    return true;
}

void WatcherEnd::gone()
{
    delete m_notifier;
    m_notifier = nullptr;
    ::close(m_fd);
    m_fd = -1;
    if (auto ended = std::exchange(m_ended, nullptr))
        ended();
}
