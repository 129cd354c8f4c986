#include "BackgroundWatcher.h"

#include "BusNotice.h"
#include "Cp932.h"
#include "DetachedStart.h"
#include "FileNames.h"
#include "FolderPresence.h"
#include "HistoryService.h"
#include "MemberStore.h"
#include "ProgramFile.h"
#include "Requests.h"
#include "RunningFrom.h"
#include "SessionBusLink.h"

#include <cstdlib>

using history::WatcherState;

static_assert(WatchEngine::FetchSeconds == kWatcherFetchSeconds, "a window waits for the watcher's longest fetch");

BackgroundWatcher::BackgroundWatcher(std::string windowProgram, std::chrono::milliseconds second, QObject* parent)
    : QObject(parent), m_windowProgram(std::move(windowProgram)), m_files(FileLocations::ForProgram(m_windowProgram)), m_second(second)
{
    m_next.setSingleShot(true);
    connect(&m_next, &QTimer::timeout, this, [this] { refresh(); });
    connect(&m_look, &QTimer::timeout, this, [this] { lookAround(); });
}

BackgroundWatcher::~BackgroundWatcher()
{
    End();
}

BackgroundWatcher::Begun BackgroundWatcher::Begin()
{
    const std::optional<RefreshSettings> asked = readSettings();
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
    const std::optional<RefreshSettings> asked = readSettings();
    if (!m_lock->Held() || !asked || watch(*asked) != Begun::Watching)
        End();
}

BackgroundWatcher::Begun BackgroundWatcher::watch(const RefreshSettings& asked)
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
    // The first page after its start follows the window's last.
    m_engine = new WatchEngine(*m_history, WatchEngine::FirstPage::StartingPoint, m_second, this);
    m_engine->Wire();
    m_engine->OnPage = [this](std::string& text) { fill(text); };
    m_engine->OnNotice = [this](const std::string& title, const std::string& body) {
        m_notice->Show(qx::ToUnicode(title), qx::ToUnicode(body));
    };
    m_engine->OnRefreshed = [this](WatchEngine::Outcome outcome) { refreshed(outcome); };
    m_engine->SetWatching(true);
    refresh();
    return Begun::Watching;
}

void BackgroundWatcher::End()
{
    if (m_ended)
        return;
    m_ended = true;
    m_next.stop();
    m_look.stop();
    if (m_engine)
        m_engine->EndFetch();
    if (m_history)
        m_history->Close();
    emit Ended();
}

std::optional<RefreshSettings> BackgroundWatcher::readSettings() const
{
    const IniFile ini(m_files.SettingsPath(), m_files.SettingsReadPath());
    RefreshSettings asked{ReadProxySettings(ini), ReadWatchSettings(ini), ReadHistoryUse(ini), {}};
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
    m_engine->Refresh(*m_asked);
}

void BackgroundWatcher::RecordPage(std::string& text)
{
    m_engine->PageArrived(text);
}

void BackgroundWatcher::fill(std::string& text)
{
    // The faces as the window saved them last; the watcher keeps no
    // profiles, marks nothing as new and shows no rows.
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
    m_engine->Fill(text, profiles, faces, seen, 0, *m_asked);
}

void BackgroundWatcher::refreshed(WatcherState::Fault fault)
{
    const history::Seconds now = m_history->Now();
    if (fault == WatcherState::None) {
        m_state.Refreshed = now;
    } else {
        m_state.Failed = now;
        m_state.LastFault = fault;
    }
    m_state.Failures = m_engine->Failures();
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
    m_next.start(m_second * m_engine->SecondsUntilNext());
}

void BackgroundWatcher::windowOpened()
{
    m_ending = true;
    if (!m_engine->Fetching())
        End();
}
