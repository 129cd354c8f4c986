#pragma once
// The background watcher's run: while no window is open on the files folder,
// it keeps the window's watch with the same engine (WatchEngine.h), from the
// settings the window saved: it refreshes the list, records every fill in the
// history file and tells of friends who came online. It writes nothing but
// the history file: the settings file and the face file are only read, again
// before every refresh, so that what the window saved last counts; what it
// did is kept there too, for the window's History page.
//
// It ends when a window opens on the folder (after the fetch under way, which
// is recorded first, and only if the window is still open then), when the
// settings no longer ask for it, when told to, when its program file or its
// folder is no longer the one it began with, and when the session it was
// started in has ended. An upgraded program file is started in its place.

#include "FileLocations.h"
#include "HistoryDatabase.h"
#include "WatchEngine.h"

#include <QObject>
#include <QTimer>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class BusNotice;
class HistoryService;
class RunningFrom;
class SessionBusLink;
class WatcherEnd;
class WatcherLock;
class WindowWatch;

class BackgroundWatcher : public QObject {
    Q_OBJECT
public:
    // windowProgram is the window's program file: the watcher uses its files
    // folder and its settings file. second is how long one second of the
    // watch lasts.
    explicit BackgroundWatcher(std::string windowProgram, std::chrono::milliseconds second = std::chrono::seconds(1),
                               QObject* parent = nullptr);
    ~BackgroundWatcher() override;

    enum class Begun { Watching, Waiting, NotAsked, AnotherWatches, WindowOpen };
    // Watching, with the first refresh under way; Waiting for the watcher
    // that holds the folder to end (one finishing its last fetch, or one
    // whose session has ended), to begin then or end without having touched
    // anything; otherwise why not, having touched nothing.
    Begun Begin();
    // Ends now, the history file closed whole; a fetch under way is dropped.
    void End();
    // Once ended: the program file that stands now where the watcher's own
    // stood, to be started in its place (an upgrade), or empty.
    const std::string& Successor() const { return m_successor; }
    // What a refresh does with the answer to its fetch, once watching: the
    // fill recorded, friends told of, the outcome kept. Public for the
    // benchmark, which measures a refresh without a server.
    void RecordPage(std::string& text);

signals:
    // Once, after the end.
    void Ended();

private:
    std::optional<RefreshSettings> readSettings() const;
    Begun watch(const RefreshSettings& asked);
    void takeOver();
    bool lookAround();
    void refresh();
    void fill(std::string& text);
    void refreshed(history::WatcherState::Fault fault);
    void windowOpened();

    std::string m_windowProgram;
    FileLocations m_files;
    std::chrono::milliseconds m_second;
    std::unique_ptr<WatcherLock> m_lock;
    WatcherEnd* m_before = nullptr;
    std::unique_ptr<RunningFrom> m_from;
    SessionBusLink* m_session = nullptr;
    WindowWatch* m_windows = nullptr;
    HistoryService* m_history = nullptr;
    BusNotice* m_notice = nullptr;
    WatchEngine* m_engine = nullptr;
    QTimer m_next;
    // Looks around once an interval when no refresh has: a wait that backs
    // off, or a long fetch, does not keep the watcher from seeing.
    QTimer m_look;
    std::optional<RefreshSettings> m_asked; // the settings of the refresh under way
    history::WatcherState m_state;
    bool m_ending = false;
    bool m_ended = false;
    std::string m_successor;
};
