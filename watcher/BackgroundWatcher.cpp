#include "BackgroundWatcher.h"

#include "BusNotice.h"
#include "ClientSocket.h"
#include "Cp932.h"
#include "DetachedStart.h"
#include "FileNames.h"
#include "FolderPresence.h"
#include "HistoryService.h"
#include "MemberStore.h"
#include "OnlineFill.h"
#include "ProgramFile.h"
#include "RunningFrom.h"
#include "Schedule.h"
#include "SessionBusLink.h"

#include <QProcess>
#include <cstdlib>

using history::WatcherState;

BackgroundWatcher::BackgroundWatcher(std::string windowProgram, std::chrono::milliseconds second, QObject* parent)
    : QObject(parent), m_windowProgram(std::move(windowProgram)), m_files(FileLocations::ForProgram(m_windowProgram)), m_second(second),
      m_fetch([](const std::string&) {})
{
    m_next.setSingleShot(true);
    connect(&m_next, &QTimer::timeout, this, [this] { refresh(); });
    m_deadline.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this, [this] {
        FetchSteps::End(*m_socket);
        refreshed(WatcherState::TimedOut);
    });
    connect(&m_look, &QTimer::timeout, this, [this] { lookAround(); });
}

BackgroundWatcher::~BackgroundWatcher()
{
    End();
}

BackgroundWatcher::Begun BackgroundWatcher::Begin()
{
    const std::optional<Asked> asked = readSettings();
    if (!asked)
        return Begun::NotAsked;
    // The files as they stand now: the running program file is the kernel's
    // own link, which follows it whatever happens to its path.
    m_from = std::make_unique<RunningFrom>(qx::RunningProgramFilePath(), "/proc/self/exe", m_files.Directory());
    m_lock = std::make_unique<WatcherLock>(m_files.Directory());
    if (m_lock->Held())
        return watch(*asked);
    // The watcher that holds the folder may be about to end: one finishing
    // the fetch it had under way when a window opened, or one whose session
    // has ended. The watch is this one's once it has; one that goes on keeps
    // it.
    m_before = new WatcherEnd(this);
    if (m_before->Await(m_files.Directory(), m_second * kWatcherEndSeconds, [this] { takeOver(); }))
        return Begun::Waiting;
    // Gone in the meantime, or holding the folder with a queue full of
    // waiters.
    m_lock = std::make_unique<WatcherLock>(m_files.Directory());
    return m_lock->Held() ? watch(*asked) : Begun::AnotherWatches;
}

void BackgroundWatcher::takeOver()
{
    m_lock = std::make_unique<WatcherLock>(m_files.Directory());
    const std::optional<Asked> asked = readSettings();
    if (!m_lock->Held() || !asked || watch(*asked) != Begun::Watching)
        End();
}

BackgroundWatcher::Begun BackgroundWatcher::watch(const Asked& asked)
{
    // Listening before looking: a window that opens in between is heard.
    m_windows = new WindowWatch(m_files.Directory(), this);
    if (m_windows->WindowOpen())
        return Begun::WindowOpen;
    connect(m_windows, &WindowWatch::WindowOpened, this, [this] { windowOpened(); });
    m_session = new SessionBusLink(m_second, this);
    if (m_session->Hold(SessionBusLink::SessionAddress(std::getenv("DBUS_SESSION_BUS_ADDRESS"), std::getenv("XDG_RUNTIME_DIR"))))
        connect(m_session, &SessionBusLink::Gone, this, [this] { End(); });

    m_history = new HistoryService(m_files.PathOf("History.db"), asked.Recording, this);
    m_history->RecordOnly();
    m_history->Start();
    // Without a session bus (a text console, a service manager) the notices
    // are refused, and dropped.
    m_notice = new BusNotice(QStringLiteral("Quorrix"), QStringLiteral(QUORRIX_APP_ID), this);
    connect(m_notice, &BusNotice::Clicked, this, [this] { qx::StartDetached(m_windowProgram); });
    m_socket = new qx::TClientSocket(this);
    m_socket->OnConnect = [this](QObject*, qx::TCustomWinSocket* socket) { m_fetch.Connected(socket); };
    m_socket->OnRead = [this](QObject*, qx::TCustomWinSocket* socket) {
        if (!m_fetch.Read(socket)) {
            m_socket->Close();
            refreshed(WatcherState::TooLarge);
        }
    };
    m_socket->OnDisconnect = [this](QObject*, qx::TCustomWinSocket* socket) {
        m_fetch.Disconnected(socket, [this](std::string& text) { RecordPage(text); });
    };
    m_socket->OnError = [this](QObject*, qx::TCustomWinSocket* socket, qx::ErrorEvent, int& code) {
        code = 0;
        if (m_fetch.Failed(socket, FetchSteps::ErrorText)) {
            m_socket->Close();
            refreshed(WatcherState::Connection);
        }
    };
    refresh();
    return Begun::Watching;
}

void BackgroundWatcher::End()
{
    if (m_ended)
        return;
    m_ended = true;
    m_next.stop();
    m_deadline.stop();
    m_look.stop();
    if (m_socket)
        FetchSteps::End(*m_socket);
    if (m_history)
        m_history->Close();
    emit Ended();
}

std::optional<BackgroundWatcher::Asked> BackgroundWatcher::readSettings() const
{
    const IniFile ini(m_files.SettingsPath(), m_files.SettingsReadPath());
    Asked asked{ReadProxySettings(ini), ReadWatchSettings(ini), ReadHistoryUse(ini), {}};
    if (!asked.Watch.Use || !asked.Watch.Background)
        return std::nullopt;
    // The address the window shows at its start.
    const std::vector<std::string> addresses = ReadAddressHistory(ini);
    asked.Address = addresses.empty() ? qx::DefaultListAddress() : addresses.front();
    return asked;
}

// Whether the watcher goes on: its program file and its folder still the
// ones it began with, and no window open that it was not told of (the
// kernel's notices used up when it began).
bool BackgroundWatcher::lookAround()
{
    switch (m_from->Look()) {
    case RunningFrom::Change::None:
        break;
    case RunningFrom::Change::ProgramReplaced:
        m_successor = m_from->Program();
        [[fallthrough]];
    case RunningFrom::Change::ProgramGone:
    case RunningFrom::Change::FolderReplaced:
        End();
        return false;
    }
    if (m_windows->WindowOpen())
        windowOpened();
    return !m_ending && !m_ended;
}

void BackgroundWatcher::refresh()
{
    if (!lookAround())
        return;
    m_asked = readSettings();
    if (!m_asked) {
        End();
        return;
    }
    m_look.start(m_second * m_asked->Watch.Interval);
    m_history->SetRecording(m_asked->Recording);
    const FetchRoute route = ChooseRoute(m_asked->Proxy.Use, m_asked->Proxy.Addr, m_asked->Proxy.Port);
    FetchSteps::End(*m_socket);
    AimAt(*m_socket, route);
    m_deadline.start(m_second * kWatcherFetchSeconds);
    if (!m_fetch.Open(*m_socket, qx::BuildListRequest(m_asked->Address, route.Proxy)))
        refreshed(WatcherState::Connection);
}

void BackgroundWatcher::RecordPage(std::string& text)
{
    // The faces as the window saved them last; the watcher keeps no
    // profiles and marks nothing as new.
    MemberStore faces;
    const std::string facesPath = m_files.ReadPathOf("Flag.TXT");
    try {
        if (qx::FileExists(facesPath))
            faces.LoadFile(facesPath);
    } catch (const std::exception&) {
        // Read again at the next refresh; the fill is recorded all the same.
    }
    MemberStore profiles;
    MemberStore seen;
    const std::optional<OnlineFill> fill = FillOnlineList(text, profiles, faces, seen, 0);
    if (!fill || fill->Listed.empty()) {
        refreshed(WatcherState::NoList);
        return;
    }
    m_history->Record(NumbersOf(fill->Listed), m_asked->Watch.Interval);
    noticeFriends(fill->Listed, *m_asked);
    refreshed(WatcherState::None);
}

void BackgroundWatcher::noticeFriends(const std::vector<ListedFace>& listed, const Asked& asked)
{
    // The first page that arrives is where the watch starts from, also after
    // failed refreshes (a login before the network is up): the friends it
    // lists were online when the window closed, or before the login.
    const bool first = !m_watch.PageNoted();
    const std::vector<std::string> arrived = m_watch.FriendsNewlyListed(listed);
    if (first || arrived.empty() || !asked.Watch.Notify || !m_notice)
        return;
    m_notice->Show(qx::ToUnicode(FriendsNoticeTitle()), qx::ToUnicode(FriendsNoticeBody(arrived)));
}

void BackgroundWatcher::refreshed(WatcherState::Fault fault)
{
    m_deadline.stop();
    const history::Seconds now = m_history->Now();
    if (fault == WatcherState::None) {
        m_state.Refreshed = now;
        m_state.Failures = 0;
    } else {
        m_state.Failed = now;
        m_state.LastFault = fault;
        ++m_state.Failures;
    }
    m_history->NoteWatcher(m_state);
    // A window open now ends the watcher, told of it or not (the kernel's
    // notices used up). One that opened during the fetch and closed again
    // has started a watcher that waits for this one's end: going on keeps
    // the watch as well, and knows the friends already online.
    if (m_windows->WindowOpen()) {
        End();
        return;
    }
    m_ending = false;
    m_next.start(m_second * SecondsUntilNextRefresh(m_asked->Watch.Interval, m_state.Failures));
}

void BackgroundWatcher::windowOpened()
{
    m_ending = true;
    if (!m_deadline.isActive())
        End();
}
