#pragma once
// How the windows and the background watcher of one files folder know of
// each other, through the kernel alone, so that it works with or without a
// session bus and a crash releases whatever a process held:
//
// - A window holds a shared lock (flock) on the folder itself for as long as
//   it is open, then opens and closes the folder once more: that close is
//   the event by which a sleeping watcher learns of its arrival (inotify).
// - The watcher, woken by any close of the folder, tries for an exclusive
//   lock without waiting: refused means a window is open.
// - One watcher per folder: the watcher binds a socket in the abstract
//   namespace named after the user and the folder's device and inode, which
//   only one process can hold and which goes with the process.
//
// The watcher writes nothing in the folder for any of this.

#include <QObject>
#include <functional>
#include <memory>
#include <string>

class QSocketNotifier;

// A window open on a folder, for this object's life.
class WindowPresence {
public:
    // A folder that cannot be opened (not made yet, say) holds nothing: no
    // watcher can be keeping a history there either.
    explicit WindowPresence(const std::string& folder);
    ~WindowPresence();
    WindowPresence(const WindowPresence&) = delete;
    WindowPresence& operator=(const WindowPresence&) = delete;

    bool Held() const { return m_fd >= 0; }
    // Lets go before the object goes: a watcher started next must not find
    // this window.
    void Release();

private:
    int m_fd = -1;
};

// The watcher's view: whether a window is open on the folder, and a signal
// when one opens.
class WindowWatch : public QObject {
    Q_OBJECT
public:
    explicit WindowWatch(const std::string& folder, QObject* parent = nullptr);
    ~WindowWatch() override;

    // Whether a window holds the folder now. A folder that cannot be opened
    // has none.
    bool WindowOpen() const;

signals:
    void WindowOpened();

private:
    void readEvents();

    int m_folder = -1;
    int m_events = -1;
    QSocketNotifier* m_notifier = nullptr;
};

// Waits for the watcher of a folder to end: a window that opens while the
// watcher finishes a fetch it had under way must not fetch beside it.
class WatcherEnd : public QObject {
    Q_OBJECT
public:
    explicit WatcherEnd(QObject* parent = nullptr)
        : QObject(parent)
    {
    }
    ~WatcherEnd() override;

    // False when no watcher holds the folder. Otherwise true, and ended
    // runs once the watcher's process has gone (its socket goes with it,
    // also in a crash); asked again meanwhile, only the first waits.
    bool Await(const std::string& folder, std::function<void()> ended);

private:
    void gone();

    int m_fd = -1;
    QSocketNotifier* m_notifier = nullptr;
    std::function<void()> m_ended;
};

// The one watcher of a folder.
class WatcherLock {
public:
    // Tries to become it; Held() tells whether it did.
    explicit WatcherLock(const std::string& folder);
    ~WatcherLock();
    WatcherLock(const WatcherLock&) = delete;
    WatcherLock& operator=(const WatcherLock&) = delete;

    bool Held() const { return m_fd >= 0; }

    // Whether a watcher holds the folder now.
    static bool Taken(const std::string& folder);

private:
    int m_fd = -1;
};
