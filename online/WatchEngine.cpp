#include "WatchEngine.h"

#include "HistoryService.h"
#include "Requests.h"
#include "Schedule.h"

#include <QPointer>
#include <utility>

WatchEngine::WatchEngine(HistoryService& history, FirstPage firstPage, std::chrono::milliseconds second, QObject* parent)
    : QObject(parent)
    , m_history(history)
    , m_firstPage(firstPage)
    , m_socket(new qx::TClientSocket(this))
    , m_fetch([this](const std::string& text) {
        if (OnStatus)
            OnStatus(text);
    })
{
    m_deadline.setSingleShot(true);
    m_deadline.setInterval(second * FetchSeconds);
    connect(&m_deadline, &QTimer::timeout, this, [this] { deadlinePassed(); });
}

WatchEngine::~WatchEngine()
{
    FetchSteps::Release(m_socket->Socket());
}

void WatchEngine::Wire()
{
    m_socket->OnConnect = [this](QObject*, qx::TCustomWinSocket* socket) { Connected(socket); };
    m_socket->OnRead = [this](QObject*, qx::TCustomWinSocket* socket) { Read(socket); };
    m_socket->OnDisconnect = [this](QObject*, qx::TCustomWinSocket* socket) { Disconnected(socket); };
    m_socket->OnError = [this](QObject*, qx::TCustomWinSocket* socket, qx::ErrorEvent, int& code) {
        code = 0;
        Failed(socket);
    };
}

// The fetch ----------------------------------------------------------------

void WatchEngine::Refresh(const RefreshSettings& asked)
{
    // A buffer left by a fetch that ended without any event goes too.
    EndFetch();
    if (asked.Recording && !m_watch.PageNoted())
        askLatestPage();
    if (asked.Watch.Interval != m_watch.Interval())
        m_watch.SetInterval(asked.Watch.Interval);
    const FetchRoute route = ChooseRoute(asked.Proxy.Use, asked.Proxy.Addr, asked.Proxy.Port);
    AimAt(*m_socket, route);
    m_deadline.start();
    m_opening = true;
    const bool opened = m_fetch.Open(*m_socket, qx::BuildListRequest(asked.Address, route.Proxy));
    m_opening = false;
    if (!opened) {
        if (OnStatus)
            OnStatus(FetchSteps::ErrorText);
        refreshed(Outcome::Connection);
    }
}

void WatchEngine::EndFetch()
{
    m_deadline.stop();
    m_overdue = false;
    m_pageAwaited = false;
    FetchSteps::End(*m_socket);
}

bool WatchEngine::Fetching() const
{
    return m_socket->Active() && FetchSteps::Running(m_socket->Socket());
}

void WatchEngine::Connected(qx::TCustomWinSocket* socket)
{
    m_fetch.Connected(socket);
}

void WatchEngine::Read(qx::TCustomWinSocket* socket)
{
    if (m_fetch.Read(socket))
        return;
    m_socket->Close();
    refreshed(Outcome::TooLarge);
}

void WatchEngine::Disconnected(qx::TCustomWinSocket* socket)
{
    bool page = false;
    const bool ended = m_fetch.Disconnected(socket, [&](std::string& text) {
        page = true;
        PageArrived(text);
    });
    // Closed before it was established: the name not found, say. A fetch
    // refused while opening is told of by Refresh.
    if (ended && !page && !m_opening)
        refreshed(Outcome::Connection);
}

void WatchEngine::PageArrived(std::string& text)
{
    m_deadline.stop();
    m_pageAwaited = true;
    if (OnPage)
        OnPage(text);
}

void WatchEngine::Failed(qx::TCustomWinSocket* socket)
{
    if (!m_fetch.Failed(socket, FetchSteps::ErrorText))
        return;
    m_socket->Close();
    refreshed(Outcome::Connection);
}

// While the watch is off the fetch goes on; should the watch come on
// before it ends, it ends then.
void WatchEngine::deadlinePassed()
{
    if (!Fetching())
        return;
    if (!m_watch.Running()) {
        m_overdue = true;
        return;
    }
    FetchSteps::End(*m_socket);
    // As for a connection the server closed.
    if (OnStatus)
        OnStatus(std::string());
    refreshed(Outcome::TimedOut);
}

void WatchEngine::refreshed(Outcome outcome)
{
    m_deadline.stop();
    m_overdue = false;
    m_failures = outcome == Outcome::None ? 0 : m_failures + 1;
    m_watch.CountFrom(SecondsUntilNext());
    if (OnRefreshed)
        OnRefreshed(outcome);
}

int WatchEngine::SecondsUntilNext() const
{
    return SecondsUntilNextRefresh(m_watch.Interval(), m_failures);
}

// The page --------------------------------------------------------------------

std::optional<OnlineFill> WatchEngine::Fill(std::string_view text, const MemberStore& profiles, const MemberStore& faces, MemberStore& seen,
                                            int filterMask, const RefreshSettings& asked)
{
    std::optional<OnlineFill> fill = FillOnlineList(text, profiles, faces, seen, filterMask);
    const bool fetched = std::exchange(m_pageAwaited, false);
    if (!fill || fill->Listed.empty()) {
        if (fetched)
            refreshed(Outcome::NoList);
        return fill;
    }
    // Friends first: the history's newest page is read before this fill is
    // recorded.
    noticeFriends(Page{fill->Listed, asked, m_history.Now()});
    m_history.Record(NumbersOf(fill->Listed), asked.Watch.Interval);
    if (fetched)
        refreshed(Outcome::None);
    return fill;
}

// The history's newest page is asked for once a run, before this run's
// first page is recorded: at the first refresh, so that it is mostly there
// when the page comes, or at the first page.
void WatchEngine::askLatestPage()
{
    if (m_latest != Latest::NotAsked)
        return;
    m_latest = Latest::Asked;
    QPointer<WatchEngine> alive(this);
    m_history.AskLatestPage([alive](const history::LatestPage& latest) {
        if (alive)
            alive->latestPageRead(latest);
    });
}

void WatchEngine::latestPageRead(const history::LatestPage& latest)
{
    m_latest = Latest::Read;
    m_latestPage = latest;
    for (Page& page : std::exchange(m_waiting, {}))
        noticeFriends(std::move(page));
}

void WatchEngine::noticeFriends(Page page)
{
    if (!m_waiting.empty()) {
        m_waiting.push_back(std::move(page));
        return;
    }
    bool follows = false; // the run's first page follows the page recorded last
    if (!m_watch.PageNoted() && page.Asked.Recording) {
        askLatestPage();
        if (m_latest == Latest::Asked) {
            m_waiting.push_back(std::move(page));
            return;
        }
        follows = m_watch.StartFrom(m_latestPage.Time, m_latestPage.Numbers, page.Time);
    }
    const bool first = !m_watch.PageNoted() && !follows;
    const std::vector<std::string> arrived = m_watch.FriendsNewlyListed(page.Listed);
    if (first && m_firstPage == FirstPage::StartingPoint)
        return;
    if (arrived.empty() || !page.Asked.Watch.Use || !page.Asked.Watch.Notify || !OnNotice)
        return;
    OnNotice(FriendsNoticeTitle(), FriendsNoticeBody(arrived));
}

// The watch's count -------------------------------------------------------------

void WatchEngine::SetWatching(bool on)
{
    if (on)
        m_watch.Start();
    else
        m_watch.Stop();
    if (on && m_overdue)
        deadlinePassed();
}

void WatchEngine::SetInterval(int seconds)
{
    m_watch.SetInterval(seconds);
}

void WatchEngine::RestartCount()
{
    m_watch.Restart();
}

bool WatchEngine::Tick(bool held)
{
    return m_watch.Tick(Fetching(), held);
}
