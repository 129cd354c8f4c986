#pragma once
// The watch's one engine, for the window and for the background watcher
// alike. A refresh of the list: the route the proxy settings choose, the
// fetch over the list connection, the fill of the page it brings, the
// friends the page newly lists and their notice, the fill recorded in the
// history, and the wait until the next refresh, which grows after failures
// in a row (Schedule.h). It knows no widgets and no settings file: each
// program says what a refresh asks for, and shows or keeps what the engine
// hands to its handlers. The window adds its rows, its status panels and its
// countdown; the watcher, its timer and the history's note of what it did.
//
// While the watch is on, a list fetch still under way FetchSeconds after it
// began is ended as failed, so that a server that sends and never closes
// does not stop the watch; with the watch off a fetch has no time limit.
//
// Friends are new against the last page listing anyone. Before this run's
// first such page that is the newest page in the history file, recorded by
// either program, when it was recorded within two intervals of it
// (Watch::StartFrom): a handover between the window and the watcher, either
// way, tells of no friend twice. Without such a page, and with recording
// off, the first page of a run goes as the program asks (FirstPage).

#include "Fetch.h"
#include "HistoryDatabase.h"
#include "OnlineFill.h"
#include "Settings.h"
#include "Watch.h"

#include <QObject>
#include <QTimer>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class HistoryService;

// What one refresh asks for.
struct RefreshSettings {
    ProxySettings Proxy;
    WatchSettings Watch;
    bool Recording = true;
    std::string Address; // the list page's address
};

class WatchEngine : public QObject {
    Q_OBJECT
public:
    // How a list fetch ended: as the watcher keeps it in the history file.
    using Outcome = history::WatcherState::Fault;

    // What the first page of a run does without a recent page to follow:
    // each friend on it is new (the window), or it is only where the watch
    // starts from (the watcher, whose first page follows the window's last).
    enum class FirstPage { FriendsNew, StartingPoint };

    // A list fetch that has not ended this many watch seconds after it began
    // never will: a stalled server.
    static constexpr int FetchSeconds = 60;

    // second is how long one second of the watch lasts.
    WatchEngine(HistoryService& history, FirstPage firstPage, std::chrono::milliseconds second, QObject* parent = nullptr);
    ~WatchEngine() override;

    // The handlers, each optional.
    // Each status text of the list fetches: "Connected", "Reading",
    // "Error", or empty once a fetch ended otherwise.
    std::function<void(const std::string& text)> OnStatus;
    // The response a list fetch brought, for the program to hand to Fill.
    std::function<void(std::string& text)> OnPage;
    // A notice to show: friends came online. Code page 932 bytes.
    std::function<void(const std::string& title, const std::string& body)> OnNotice;
    // A list fetch ended: its page filled, or its failure. The next refresh's
    // wait (SecondsUntilNext) and the count already reckon with it.
    std::function<void(Outcome outcome)> OnRefreshed;

    // The list connection. Its events go to Connected, Read, Disconnected
    // and Failed: through the program's own handlers, or as Wire sets them.
    qx::TClientSocket& Socket() { return *m_socket; }
    void Wire();

    // Starts a list fetch as asked. A fetch under way is ended first,
    // without an outcome.
    void Refresh(const RefreshSettings& asked);
    // Ends a fetch under way, without an outcome.
    void EndFetch();
    // Whether a list fetch is under way.
    bool Fetching() const;

    void Connected(qx::TCustomWinSocket* socket);
    void Read(qx::TCustomWinSocket* socket);
    void Disconnected(qx::TCustomWinSocket* socket);
    void Failed(qx::TCustomWinSocket* socket);

    // The response to a list fetch, as Disconnected hands it on: to OnPage,
    // and the fill made of it ends the fetch.
    void PageArrived(std::string& text);

    // The fill of a page (FillOnlineList), and with it, for a page that
    // lists anyone, the friends it newly lists told of (when asked's watch
    // and its notices are on) and the fill recorded. For the page a fetch
    // brought, the fetch's outcome: a page without a list is a failure.
    std::optional<OnlineFill> Fill(std::string_view text, const MemberStore& profiles, const MemberStore& faces, MemberStore& seen,
                                   int filterMask, const RefreshSettings& asked);

    // The watch: on or off, and its count (Watch.h). A tick is due when the
    // count runs out, no list fetch is under way and nothing holds it.
    void SetWatching(bool on);
    bool Watching() const { return m_watch.Running(); }
    void SetInterval(int seconds);
    void RestartCount();
    bool Tick(bool held);
    int SecondsLeft() const { return m_watch.SecondsLeft(); }

    // Failed list fetches in a row, and the seconds to wait after the latest.
    int Failures() const { return m_failures; }
    int SecondsUntilNext() const;

private:
    struct Page {
        std::vector<ListedFace> Listed;
        RefreshSettings Asked;
        history::Seconds Time = 0;
    };

    void refreshed(Outcome outcome);
    void deadlinePassed();
    void askLatestPage();
    void latestPageRead(const history::LatestPage& latest);
    void noticeFriends(Page page);

    HistoryService& m_history;
    FirstPage m_firstPage;
    qx::TClientSocket* m_socket;
    FetchSteps m_fetch;
    QTimer m_deadline;
    bool m_opening = false;
    bool m_overdue = false;     // the deadline passed while the watch was off
    bool m_pageAwaited = false; // a fetch's page is on its way to Fill
    int m_failures = 0;
    Watch m_watch;
    // The history's newest page before this run's first page.
    enum class Latest { NotAsked, Asked, Read } m_latest = Latest::NotAsked;
    history::LatestPage m_latestPage;
    std::vector<Page> m_waiting; // pages filled while it is read
};
