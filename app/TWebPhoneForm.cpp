#include "TWebPhoneForm.h"

#include "Application.h"
#include "AutostartEntry.h"
#include "Cp932.h"
#include "DetachedStart.h"
#include "Error.h"
#include "Fetch.h"
#include "FirstPaint.h"
#include "HistoryGroup.h"
#include "HistoryService.h"
#include "DisplayGroup.h"
#include "IniFile.h"
#include "MemberFiles.h"
#include "OnlineFill.h"
#include "ProfilePage.h"
#include "ProgramFile.h"
#include "ProgramPair.h"
#include "Requests.h"
#include "Settings.h"
#include "TAboutForm.h"

#include <QClipboard>
#include <QCloseEvent>
#include <QGuiApplication>

TWebPhoneForm* WebPhoneForm = nullptr;

namespace {

// "ログイン時に始める設定をフォルダー %s に書き込めません"
constexpr std::string_view kAutostartFailed = "\x83\x8d\x83\x4f\x83\x43\x83\x93\x8e\x9e\x82\xc9\x8e\x6e\x82\xdf\x82\xe9\x90\xdd\x92\xe8\x82\xf0\x83\x74\x83\x48\x83\x8b\x83\x5f\x81\x5b\x20%s\x20\x82\xc9\x8f\x91\x82\xab\x8d\x9e\x82\xdf\x82\xdc\x82\xb9\x82\xf1";
// "フォルダー名に UTF-8 でない文字があるため、ログイン時には始められません"
constexpr std::string_view kFolderNotUtf8 = "\x83\x74\x83\x48\x83\x8b\x83\x5f\x81\x5b\x96\xbc\x82\xc9 UTF-8 \x82\xc5\x82\xc8\x82\xa2\x95\xb6\x8e\x9a\x82\xaa\x82\xa0\x82\xe9\x82\xbd\x82\xdf\x81\x41\x83\x8d\x83\x4f\x83\x43\x83\x93\x8e\x9e\x82\xc9\x82\xcd\x8e\x6e\x82\xdf\x82\xe7\x82\xea\x82\xdc\x82\xb9\x82\xf1";

} // namespace

TWebPhoneForm::TWebPhoneForm(QWidget* owner, FileLocations files, std::chrono::milliseconds watchSecond,
                             MemberFilesReading* reading)
    : QMainWindow(owner)
    , m_files(std::move(files))
    , m_watchSecond(watchSecond)
    , m_profileFetch([this](const std::string& text) { Sb->SetPanelText(2, text); })
    , m_presence(std::make_unique<WindowPresence>(m_files.Directory()))
    , m_watcherEnd(new WatcherEnd(this))
{
    setupWindow();
    loadMemberFiles(reading);
    LoadSettings();
    // The login entry may name where this copy stood before its folder
    // moved, or another copy that wrote it since.
    if (WatchBackground->isChecked())
        followLoginEntry(false);
    // With the watch on in the saved settings its first refresh falls due as
    // the window starts; a refresh asked for before then takes its place.
    m_startRefreshDue = m_engine->Watching();
}

TWebPhoneForm::~TWebPhoneForm()
{
    // Connections still open are closed with the window without running any
    // handler; their buffers go with them.
    for (qx::TClientSocket* socket : findChildren<qx::TClientSocket*>())
        FetchSteps::Release(socket->Socket());
}

void TWebPhoneForm::loadMemberFiles(MemberFilesReading* reading)
{
    MemberFiles files = reading ? reading->Take() : MemberFiles::Read(m_files);
    ProfList = std::move(files.Profiles);
    FlagList = std::move(files.Faces);
    m_profilesToRead = std::move(files.ProfilesToRead);
    if (m_profilesToRead.empty())
        return;
    ProfLoad.OnFailed = [this](const std::exception& error) { profilesFailed(error); };
    ProfLoad.Expect();
}

// As a start that fails to read the profile cache: the error box, then the
// end, writing nothing; a close asked for while the box stands writes
// nothing either.
void TWebPhoneForm::profilesFailed(const std::exception& error)
{
    m_closeWithoutSaving = true;
    qx::HandleException(error);
    close();
}

bool TWebPhoneForm::waitForProfiles(int panel, std::function<void()> again)
{
    if (ProfLoad.Ready())
        return false;
    Sb->SetPanelText(panel, FetchSteps::ReadingText);
    ProfLoad.WhenReady(this, [this, panel, again = std::move(again)] {
        if (Sb->PanelText(panel) == FetchSteps::ReadingText)
            Sb->SetPanelText(panel, std::string());
        again();
    });
    return true;
}

// Start-up and shut-down --------------------------------------------------

void TWebPhoneForm::closeEvent(QCloseEvent* event)
{
    event->setAccepted(m_closeWithoutSaving || (!waitForProfiles(2, [this] { close(); }) && saved()));
    if (event->isAccepted() && !m_closeWithoutSaving && !m_sessionEnding)
        handOverWatch();
}

// The session's end stays asked for: a close that waits for the profile
// cache comes back later, and must not start a watcher then either.
void TWebPhoneForm::CloseAtSessionEnd()
{
    m_sessionEnding = true;
    close();
}

// With the watch asked to go on, the watcher beside the program takes it
// over once this window no longer keeps it away.
void TWebPhoneForm::handOverWatch()
{
    if (!WatchUse->isChecked() || !WatchBackground->isChecked())
        return;
    m_presence->Release();
    qx::StartDetached(WatcherProgramBeside(qx::ProgramFilePath()));
}

// Whether the close saved the files; the error box tells what did not.
bool TWebPhoneForm::saved()
{
    try {
        FormClose();
        return true;
    } catch (const std::exception& error) {
        qx::HandleException(error);
        return false;
    }
}

void TWebPhoneForm::FormClose()
{
    m_files.MakeDirectory();
    ProfList.SaveFile(m_files.PathOf("Prof.TXT"));
    FlagList.SaveFile(m_files.PathOf("Flag.TXT"));
    SaveSettings();
    History->Close();
}

void TWebPhoneForm::ProxyUseClick()
{
    const bool on = ProxyUse->isChecked();
    ProxyAddr->setEnabled(on);
    ProxyPort->setEnabled(on);
}

void TWebPhoneForm::LoadSettings()
{
    const IniFile ini(m_files.SettingsPath(), m_files.SettingsReadPath());
    showProxySettings(ReadProxySettings(ini));
    showWatchSettings(ReadWatchSettings(ini));
    History->SetRecording(ReadHistoryUse(ini));
    GroupBox3->Use->setChecked(History->Recording());
    std::vector<std::string> history = ReadAddressHistory(ini);
    if (history.empty())
        history.push_back(qx::DefaultListAddress());
    AddrList->SetItems(std::move(history));
    DisplayGroup1->Restore(ReadWindowSettings(ini));
}

void TWebPhoneForm::showProxySettings(const ProxySettings& proxy)
{
    ProxyUse->setChecked(proxy.Use);
    ProxyAddr->setText(qx::ToUnicode(proxy.Addr));
    ProxyPort->setText(qx::ToUnicode(proxy.Port));
}

void TWebPhoneForm::showWatchSettings(const WatchSettings& watch)
{
    WatchInterval->setValue(watch.Interval);
    WatchNotify->setChecked(watch.Notify);
    WatchBackground->setChecked(watch.Background);
    WatchUse->setChecked(watch.Use);
}

ProxySettings TWebPhoneForm::proxySettings() const
{
    return {ProxyUse->isChecked(), qx::FromUnicode(ProxyAddr->text()), qx::FromUnicode(ProxyPort->text())};
}

WatchSettings TWebPhoneForm::watchSettings() const
{
    return {WatchUse->isChecked(), WatchInterval->value(), WatchNotify->isChecked(), WatchBackground->isChecked()};
}

RefreshSettings TWebPhoneForm::refreshSettings() const
{
    return {proxySettings(), watchSettings(), History->Recording(), AddrList->Text()};
}

void TWebPhoneForm::SaveSettings()
{
    IniFile ini(m_files.SettingsPath(), m_files.SettingsReadPath());
    WriteSettings(ini, proxySettings(), AddrList->Items());
    WriteWatchSettings(ini, watchSettings());
    WriteHistoryUse(ini, History->Recording());
    WriteWindowSettings(ini, DisplayGroup1->Current());
    ini.UpdateFile();
}

void TWebPhoneForm::RememberAddress()
{
    std::vector<std::string> items = AddrList->Items();
    if (::RememberAddress(items, AddrList->Text()))
        AddrList->InsertItem(0, AddrList->Text());
}

// The list ----------------------------------------------------------------

void TWebPhoneForm::ParseOnlineList(std::string text)
{
    if (waitForProfiles(1, [this, text] { ParseOnlineList(text); }))
        return;
    startHistory();
    // Friends are noticed as the page lists them, whatever the filter shows.
    std::optional<OnlineFill> fill = m_engine->Fill(text, ProfList, FlagList, SeenList, FilterMask, refreshSettings());
    if (fill)
        showRows(std::move(fill->Rows));
}

void TWebPhoneForm::showRows(std::vector<MemberRow> rows)
{
    std::vector<qx::ListItem> items = ListItemsOf(std::move(rows));
    // A timed fill leaves the user's selection and place in the list alone.
    if (std::exchange(m_timedFill, false))
        LVOnline->ResetItemsKeepingView(std::move(items));
    else
        LVOnline->Model().ResetItems(std::move(items));
    Sb->SetPanelText(0, std::to_string(LVOnline->Count()));
}

void TWebPhoneForm::ParseProfile(const std::string& response)
{
    if (waitForProfiles(2, [this, response] { ParseProfile(response); }))
        return;
    const std::optional<ProfileUpdate> update = ParseProfilePage(response);
    if (!update)
        return;
    ProfList.PutValue(update->Number, update->Text);
    const int row = ShowProfileText(LVOnline->Items(), update->Number, update->Text);
    if (row != -1)
        LVOnline->Model().RowChanged(row);
}

void TWebPhoneForm::ToolButton1Click(QToolButton* Sender)
{
    FilterMask = FilterMaskAfterToggle(FilterMask, Sender->property("ImageIndex").toInt(), Sender->isChecked());
}

void TWebPhoneForm::N1Click(QAction* Sender)
{
    qx::ListItem* item = LVOnline->SelectedItem();
    if (!item)
        return;
    item->ImageIndex = Sender->data().toInt();
    LVOnline->Model().RowChanged(LVOnline->Selected());
    SetMemberFace(FlagList, item->Caption, item->ImageIndex);
}

void TWebPhoneForm::N5Click()
{
    if (const qx::ListItem* item = LVOnline->SelectedItem())
        QGuiApplication::clipboard()->setText(qx::ToUnicode(item->Caption));
}

void TWebPhoneForm::LVOnlineClick()
{
    if (const qx::ListItem* item = LVOnline->SelectedItem())
        RequestProfile(item->Caption);
}

void TWebPhoneForm::LVOnlineSelectItem(int, bool selected)
{
    LVOnline->SetPopupMenu(selected ? FacePopupMenu : nullptr);
}

void TWebPhoneForm::LVOnlineColumnClick(int column)
{
    qx::ListColumn& heading = LVOnline->Columns()[static_cast<std::size_t>(column)];
    const int key = SortKeyOf(column, heading.Tag);
    LVOnline->Model().CustomSort(&CompareOnlineItems, key);
    heading.Tag = 1 - heading.Tag;
}

int TWebPhoneForm::CompareOnlineItems(const qx::ListItem& item1, const qx::ListItem& item2, int key)
{
    return CompareOnlineRows(item1, item2, key);
}

void TWebPhoneForm::ToolButton11Click()
{
    if (waitForProfiles(2, [this] { ToolButton11Click(); }))
        return;
    ProfList.Clear();
}

void TWebPhoneForm::ToolButton13Click()
{
    // Missing only when making it failed, which an error box has told.
    if (AboutForm)
        AboutForm->exec();
}

// Fetching ----------------------------------------------------------------

void TWebPhoneForm::Button1Click()
{
    m_timedFill = false;
    m_startRefreshDue = false;
    RememberAddress();
    restartWatchCount();
    RefreshList();
}

void TWebPhoneForm::RefreshList()
{
    // A background watcher still finishing the fetch it had under way when
    // this window opened: the refresh follows its end, or the longest its
    // fetch could last.
    if (m_watcherEnd->Await(m_files.Directory(), m_watchSecond * kWatcherEndSeconds, [this] { RefreshList(); }))
        return;
    // A refresh while the list fetch runs ends that fetch.
    m_engine->Refresh(refreshSettings());
}

void TWebPhoneForm::RequestProfile(const std::string& number)
{
    qx::TClientSocket* socket = newProfileConnection();
    const FetchRoute chosen = route();
    AimAt(*socket, chosen);
    if (!m_profileFetch.Open(*socket, qx::BuildProfileRequest(number, chosen.Proxy))) {
        // Refused before any handler could run: the panel would otherwise
        // keep the text of an earlier fetch.
        Sb->SetPanelText(2, std::string());
        socket->deleteLater();
    }
}

FetchRoute TWebPhoneForm::route()
{
    return ChooseRoute(ProxyUse->isChecked(), qx::FromUnicode(ProxyAddr->text()), qx::FromUnicode(ProxyPort->text()));
}

// The watch ------------------------------------------------------------------

void TWebPhoneForm::WatchUseClick()
{
    const bool on = WatchUse->isChecked();
    WatchNotify->setEnabled(on);
    WatchBackground->setEnabled(on);
    m_engine->SetWatching(on);
    if (on)
        WatchTimer->start();
    else
        WatchTimer->stop();
    showCountdown();
}

void TWebPhoneForm::WatchIntervalChange()
{
    m_engine->SetInterval(WatchInterval->value());
    restartWatchCount();
}

void TWebPhoneForm::WatchTimerTimer()
{
    // An open menu or modal box holds a due refresh until it closes: a fill
    // would take away the row the face menu was opened for, and a refresh
    // whose failure shows an error box would stack one more box every interval.
    const bool held = QApplication::activePopupWidget() != nullptr || QApplication::activeModalWidget() != nullptr;
    if (m_engine->Tick(held)) {
        m_startRefreshDue = false;
        m_timedFill = true;
        RefreshList();
    }
    showCountdown();
}

// With the watch on as the window starts, its first refresh falls due at
// once, so that the list shows who is online (the friends a notice named
// among them). As every refresh it follows a background watcher still
// finishing its fetch, and the page it brings is compared with the latest
// page recorded, the watcher's last one included.
void TWebPhoneForm::startWatchRefresh()
{
    if (!std::exchange(m_startRefreshDue, false) || !m_engine->Watching())
        return;
    m_timedFill = true;
    restartWatchCount();
    RefreshList();
}

// The login entry follows the box, so that the watch also goes on after
// the next login.
void TWebPhoneForm::WatchBackgroundClick()
{
    if (const std::string failure = followLoginEntry(true); !failure.empty())
        qx::HandleException(qx::Error(failure));
}

// Ticked, the entry names this copy's watcher: as the box is clicked, one is
// written; as the window starts, only an entry of the program's own is
// pointed here. Unticked, an entry of the program's own goes, whichever copy
// wrote it. The group's line says what stands in the way; the failure to
// write is returned too, empty when there was none.
std::string TWebPhoneForm::followLoginEntry(bool clicked)
{
    const std::string watcher = WatcherProgramBeside(qx::ProgramFilePath());
    const std::string folder = autostart::AutostartFolderForThisUser();
    bool written = true;
    std::string line;
    if (!WatchBackground->isChecked())
        written = autostart::RemoveAutostartEntry(folder);
    else if (!autostart::IsUtf8(watcher))
        line = kFolderNotUtf8;
    else
        written = clicked ? autostart::InstallAutostartEntry(folder, watcher) : autostart::UpdateAutostartEntry(folder, watcher);
    if (!written)
        line = qx::FormatMessage(kAutostartFailed, qx::FromUnicode(QString::fromLocal8Bit(folder.c_str())));
    WatchLoginLine->setText(qx::ToUnicode(line));
    WatchLoginLine->setAccessibleName(WatchLoginLine->text());
    // A long folder name may not fit.
    WatchLoginLine->setToolTip(WatchLoginLine->text());
    WatchLoginLine->setVisible(!line.empty());
    return written ? std::string() : line;
}

void TWebPhoneForm::NoticeClick()
{
    setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    show();
    raise();
    activateWindow();
}

void TWebPhoneForm::restartWatchCount()
{
    m_engine->RestartCount();
    if (WatchTimer->isActive())
        WatchTimer->start(); // a whole second to the next tick
    showCountdown();
}

void TWebPhoneForm::showCountdown()
{
    Sb->SetPanelText(3, m_engine->Watching() ? CountdownText(m_engine->SecondsLeft()) : std::string());
}

// The list connection's handlers go to the watch's engine, which hands the
// page it brings to ParseOnlineList; a profile connection's are the twins of
// the list's as they were, and such a connection goes once it has ended.

void TWebPhoneForm::CSConnect(QObject*, qx::TCustomWinSocket* Socket)
{
    m_engine->Connected(Socket);
}

void TWebPhoneForm::CSRead(QObject*, qx::TCustomWinSocket* Socket)
{
    m_engine->Read(Socket);
}

void TWebPhoneForm::CSDisconnect(QObject*, qx::TCustomWinSocket* Socket)
{
    m_engine->Disconnected(Socket);
}

void TWebPhoneForm::CSError(QObject*, qx::TCustomWinSocket* Socket, qx::ErrorEvent, int& ErrorCode)
{
    ErrorCode = 0;
    m_engine->Failed(Socket);
}

void TWebPhoneForm::CSPConnect(QObject*, qx::TCustomWinSocket* Socket)
{
    m_profileFetch.Connected(Socket);
}

void TWebPhoneForm::CSPRead(QObject* Sender, qx::TCustomWinSocket* Socket)
{
    if (!m_profileFetch.Read(Socket))
        Sender->deleteLater();
}

void TWebPhoneForm::CSPDisconnect(QObject* Sender, qx::TCustomWinSocket* Socket)
{
    if (m_profileFetch.Disconnected(Socket, [this](const std::string& text) { ParseProfile(text); }))
        Sender->deleteLater();
}

void TWebPhoneForm::CSPError(QObject* Sender, qx::TCustomWinSocket* Socket, qx::ErrorEvent, int& ErrorCode)
{
    const int code = ErrorCode;
    ErrorCode = 0;
    if (m_profileFetch.Failed(Socket, ErrorCodeText(code)))
        Sender->deleteLater();
}
