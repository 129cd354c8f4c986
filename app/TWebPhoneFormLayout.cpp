/*
 * Builds every control of the main window and connects each control's events to its handler,
 * through one private setup method per part. setupWindow runs them in an order that matters: the
 * Online page makes the list that setupHistory reaches into. setupHistory makes the history
 * service and the watch engine, which the Setting page and setupConnections both use, and the
 * status bar and popup menu must exist before the key actions and the connections are wired. The
 * engine owns the list connection. The profile connection is a template whose handlers are copied
 * onto each fresh profile socket. Work that can wait, such as the icon, the profile cache and the
 * history's start, is put off until after the first frame.
 */
#include "TWebPhoneForm.h"

#include "Cp932.h"
#include "DisplayGroup.h"
#include "FindBox.h"
#include "FirstPaint.h"
#include "HistoryGroup.h"
#include "HistoryPage.h"
#include "KeyActions.h"
#include "Pictures.h"
#include "ProgramStyle.h"
#include "Requests.h"
#include "Settings.h"
#include "WindowFont.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QVBoxLayout>
#include <algorithm>
#include <limits>

// The window's controls: where each stands, what it shows at start, and
// which handler each of its events runs.

namespace {

// Code page 932 bytes of a text the layout gives in Unicode.
std::string ansi(const QString& text)
{
    return qx::FromUnicode(text);
}

} // namespace

void TWebPhoneForm::setupWindow()
{
    // The entry has put the style in place already; a window made without
    // it puts it in place before any control is made, as the toolbar takes
    // its overflow arrow from the style as it is made.
    ProgramStyle::Use();
    // Fixed title, font, position and size; LoadSettings or DisplayGroup may change the geometry
    // later.
    setWindowTitle(QStringLiteral("Quorrix"));
    setFont(WindowFont());
    move(191, 107);
    resize(707, 423);

    // A zero-margin vertical stack: the address band on top, then the tab pages, which take all
    // the spare height (stretch 1).
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    setCentralWidget(central);

    setupAddressBand();
    layout->addWidget(CoolBar1);
    PageControl1 = new QTabWidget(central);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    layout->addWidget(PageControl1, 1);
    // Tabs are added in call order, so the pages read Online, Setting, History; TabSheet2 is made
    // bare here, and setupSettingPage fills it only after setupHistory has made History and
    // m_engine.
    setupOnlinePage();
    TabSheet2 = new QWidget(PageControl1);
    TabSheet2->setObjectName(QStringLiteral("TabSheet2"));
    PageControl1->addTab(TabSheet2, QStringLiteral("Setting"));
    // The watch timer comes before the history because setupHistory's engine and setupSettingPage
    // both rely on m_watchSecond and the notice being in place alongside them.
    setupWatchTimer();
    setupHistory();
    setupSettingPage();
    // Adding TabSheet2 and TabSheet3 does not move the current page, but Online is still chosen
    // explicitly.
    PageControl1->setCurrentWidget(TabSheet1);
    setupStatusBar();
    setupPopupMenu();
    // Needs ToolButton9, FindBox1, LVOnline and N1 to N6, so it comes after the toolbar, the list
    // and the popup menu; N7, the separator, is left out.
    new KeyActions({this, ToolButton9, [this] { Button1Click(); }, PageControl1, TabSheet1, AddrList, FindBox1, LVOnline,
                    {N1, N2, N3, N4, N5, N6}});
    // Runs after setupHistory (m_engine) and setupStatusBar (Sb), since the engine's status
    // callback writes to Sb.
    setupConnections();
    // Everything that can wait is deferred, so the first frame does not pay for it; see
    // afterFirstFrame.
    qx::AfterFirstPaint(this, [this] { afterFirstFrame(); });
}

void TWebPhoneForm::setupAddressBand()
{
    CoolBar1 = new QWidget(this);
    CoolBar1->setObjectName(QStringLiteral("CoolBar1"));
    // A fixed 24-pixel band: a 49-pixel caption, then the address combo stretched over the rest.
    CoolBar1->setFixedHeight(24);
    auto* band = new QHBoxLayout(CoolBar1);
    band->setContentsMargins(4, 2, 8, 2);
    band->setSpacing(0);
    auto* caption = new QLabel(QStringLiteral("アドレス"), CoolBar1);
    caption->setFixedWidth(49);
    band->addWidget(caption);
    AddrList = new qx::TComboBox(CoolBar1);
    AddrList->setObjectName(QStringLiteral("AddrList"));
    AddrList->setAccessibleName(QStringLiteral("アドレス"));
    // The buddy lets the caption's mnemonic move focus to the combo.
    caption->setBuddy(AddrList);
    AddrList->SetText(qx::DefaultListAddress());
    band->addWidget(AddrList, 1);
}

void TWebPhoneForm::setupOnlinePage()
{
    TabSheet1 = new QWidget(PageControl1);
    TabSheet1->setObjectName(QStringLiteral("TabSheet1"));
    PageControl1->addTab(TabSheet1, QStringLiteral("Online"));
    auto* layout = new QVBoxLayout(TabSheet1);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    setupToolBar();
    layout->addWidget(ToolBar1);
    setupList();
    // FindBox is given LVOnline, so the list must exist first; in the layout it stands between the
    // toolbar and the list, which takes the remaining height.
    FindBox1 = new FindBox(LVOnline, TabSheet1);
    layout->addWidget(FindBox1);
    layout->addWidget(LVOnline, 1);
    // Tab goes from the find box's edit straight to the list.
    QWidget::setTabOrder(FindBox1->Edit, LVOnline);
}

void TWebPhoneForm::setupToolBar()
{
    ToolBar1 = new QToolBar(TabSheet1);
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    ToolBar1->setIconSize(QSize(16, 16));
    ToolBar1->setMovable(false);
    ToolBar1->setFloatable(false);

    // Shared maker for a 23-by-23 button. ImageIndex keeps the picture number on the button, so a
    // handler given the button as Sender can read it back.
    auto button = [this](const char* name, int picture, const QString& accessibleName) {
        auto* b = new QToolButton(ToolBar1);
        b->setObjectName(QString::fromLatin1(name));
        b->setIcon(SmallImage(picture));
        b->setProperty("ImageIndex", picture);
        b->setAutoRaise(true);
        b->setFixedSize(23, 23);
        b->setAccessibleName(accessibleName);
        ToolBar1->addWidget(b);
        return b;
    };
    // Gaps are plain 8-pixel widgets that only space the buttons; they take the ToolButton5, 8, 10
    // and 12 names.
    auto gap = [this](const char* name) {
        auto* g = new QWidget(ToolBar1);
        g->setObjectName(QString::fromLatin1(name));
        g->setFixedSize(8, 23);
        ToolBar1->addWidget(g);
    };
    // The six filter toggles use pictures 0 to 5. Each starts checked when StartFilterMask has
    // that picture's face bit, and all share ToolButton1Click, which is passed the button that was
    // clicked.
    auto toggle = [&](const char* name, int picture, const QString& accessibleName) {
        QToolButton* b = button(name, picture, accessibleName);
        b->setCheckable(true);
        b->setChecked((StartFilterMask & FilterFaceBit(picture)) != 0);
        connect(b, &QToolButton::clicked, this, [this, b] { ToolButton1Click(b); });
        return b;
    };
    // A push button's hint serves as both its accessible name and its tooltip.
    auto push = [&](const char* name, int picture, const QString& hint) {
        QToolButton* b = button(name, picture, hint);
        b->setToolTip(hint);
        return b;
    };

    ToolButton1 = toggle("ToolButton1", 0, QStringLiteral("普通"));
    ToolButton2 = toggle("ToolButton2", 1, QStringLiteral("友好"));
    ToolButton3 = toggle("ToolButton3", 2, QStringLiteral("敵対"));
    ToolButton4 = toggle("ToolButton4", 3, QStringLiteral("嫌悪"));
    gap("ToolButton5");
    ToolButton6 = toggle("ToolButton6", 4, QStringLiteral("女"));
    ToolButton7 = toggle("ToolButton7", 5, QStringLiteral("男"));
    gap("ToolButton8");
    ToolButton9 = push("ToolButton9", 6, QStringLiteral("更新"));
    gap("ToolButton10");
    ToolButton11 = push("ToolButton11", 7, QStringLiteral("プロフィールクリア"));
    gap("ToolButton12");
    ToolButton13 = push("ToolButton13", 8, QStringLiteral("バージョン情報"));

    // The refresh button runs the same Button1Click that KeyActions is given.
    connect(ToolButton9, &QToolButton::clicked, this, [this] { Button1Click(); });
    connect(ToolButton11, &QToolButton::clicked, this, [this] { ToolButton11Click(); });
    connect(ToolButton13, &QToolButton::clicked, this, [this] { ToolButton13Click(); });
}

void TWebPhoneForm::setupList()
{
    LVOnline = new qx::TListView(TabSheet1);
    LVOnline->setObjectName(QStringLiteral("LVOnline"));
    LVOnline->setAccessibleName(QStringLiteral("Online"));
    // Each column is given as caption, width in pixels, and a third value that is 0 for every
    // column.
    LVOnline->Model().SetColumns({
        {QStringLiteral("番号"), 100, 0},
        {QStringLiteral("状"), 24, 0},
        {QStringLiteral("性"), 24, 0},
        {QStringLiteral("年齢"), 40, 0},
        {QStringLiteral("場所"), 50, 0},
        {QStringLiteral("テーマ"), 80, 0},
        {QStringLiteral("プロフィール"), 100, 0},
    });
    // The number column keeps the 100 pixels of the table above unless this
    // font needs more for what a row shows there: the state and face pictures
    // (32 pixels together), a ten-digit number, and 16 pixels for the cell's
    // margins.
    const int numberWidth = LVOnline->fontMetrics().horizontalAdvance(QStringLiteral("0000000000")) + 32 + 16;
    // Worked example: if ten zeros measure 70 pixels, numberWidth is 70 + 32 + 16 = 118, so the
    // column grows to 118; at 50 pixels it would be 98, and the column keeps its 100.
    LVOnline->Columns()[0].Width = std::max(LVOnline->Columns()[0].Width, numberWidth);
    // Only the first six header sections are sized from the table here; the seventh, the profile
    // column, is not touched.
    for (int c = 0; c < 6; ++c)
        LVOnline->header()->resizeSection(c, LVOnline->Columns()[static_cast<std::size_t>(c)].Width);
    std::vector<QIcon> small, state;
    // Nine small pictures (0 to 8, the same ones the toolbar and menu use) and two state pictures.
    for (int i = 0; i < 9; ++i)
        small.push_back(SmallImage(i));
    for (int i = 0; i < 2; ++i)
        state.push_back(StateImage(i));
    LVOnline->Model().SetImages(std::move(small), std::move(state));

    // The list starts with one sample row. Its texts are stored as code page 932 bytes, as the
    // rows hold them, and it shows picture 1 and state picture 1.
    qx::ListItem sample;
    sample.Caption = "0000000378";
    for (const QString& text : {QStringLiteral("自"), QStringLiteral("男"), QStringLiteral("２０代"), QStringLiteral("北海道"),
                                QStringLiteral("なんでもＯＫ"), QStringLiteral("留守番メッセージお願いします")})
        sample.SubItems.push_back(ansi(text));
    sample.ImageIndex = 1;
    sample.StateIndex = 1;
    LVOnline->Model().ResetItems({std::move(sample)});

    // A double-click asks for the profile, the same as the menu's N6.
    LVOnline->OnDblClick = [this] { LVOnlineClick(); };
    LVOnline->OnColumnClick = [this](int column) { LVOnlineColumnClick(column); };
    LVOnline->OnSelectItem = [this](int item, bool selected) { LVOnlineSelectItem(item, selected); };
}

void TWebPhoneForm::setupPopupMenu()
{
    FacePopupMenu = new QMenu(this);
    FacePopupMenu->setObjectName(QStringLiteral("FacePopupMenu"));
    // Each face item carries its face number in the action's data. All four run N1Click with the
    // action that fired, so the handler reads the face from the action rather than from which item
    // it is.
    auto face = [this](const char* name, const QString& caption, int f) {
        QAction* action = FacePopupMenu->addAction(SmallImage(f), caption);
        action->setObjectName(QString::fromLatin1(name));
        action->setData(f);
        connect(action, &QAction::triggered, this, [this, action] { N1Click(action); });
        return action;
    };
    N1 = face("N1", QStringLiteral("普通"), FaceOrdinary);
    N2 = face("N2", QStringLiteral("友好"), FaceFriendly);
    N3 = face("N3", QStringLiteral("敵対"), FaceHostile);
    N4 = face("N4", QStringLiteral("嫌悪"), FaceDisliked);
    N7 = FacePopupMenu->addSeparator();
    N7->setObjectName(QStringLiteral("N7"));
    N5 = FacePopupMenu->addAction(QStringLiteral("番号をコピー"));
    N5->setObjectName(QStringLiteral("N5"));
    connect(N5, &QAction::triggered, this, [this] { N5Click(); });
    N6 = FacePopupMenu->addAction(QStringLiteral("プロフィール更新"));
    N6->setObjectName(QStringLiteral("N6"));
    // The profile-refresh item reuses the list's double-click handler.
    connect(N6, &QAction::triggered, this, [this] { LVOnlineClick(); });
}

DisplayGroup::Parts TWebPhoneForm::displayParts()
{
    // Reads TabSheet3->Views, so it may only be called after setupHistory has made the History
    // page.
    return {this, LVOnline->header(), PageControl1, TabSheet3->Views};
}

// Made after the History page, as the History group on it shows the
// history's state.
void TWebPhoneForm::setupSettingPage()
{
    setupProxyGroup();
    Info = new QPlainTextEdit(QStringLiteral("Info"), TabSheet2);
    Info->setObjectName(QStringLiteral("Info"));
    Info->setAccessibleName(QStringLiteral("Info"));
    // The Setting page places its controls by absolute geometry rather than with a layout.
    Info->setGeometry(88, 240, 489, 89);
    setupWatchGroup();
    // Needs History, made in setupHistory.
    GroupBox3 = new HistoryGroup(*History, TabSheet2);
}

void TWebPhoneForm::setupProxyGroup()
{
    GroupBox1 = new QGroupBox(QStringLiteral("プロキシ設定"), TabSheet2);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    GroupBox1->setGeometry(16, 16, 241, 113);

    ProxyUse = new QCheckBox(QStringLiteral("HTTP プロキシを使用する"), GroupBox1);
    ProxyUse->setObjectName(QStringLiteral("ProxyUse"));
    ProxyUse->setGeometry(16, 24, 185, 17);
    connect(ProxyUse, &QCheckBox::toggled, this, [this] { ProxyUseClick(); });

    Label1 = new QLabel(QStringLiteral("アドレス"), GroupBox1);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->move(16, 57);
    Label1->adjustSize();
    ProxyAddr = new QLineEdit(QStringLiteral("10.0.0.1"), GroupBox1);
    ProxyAddr->setObjectName(QStringLiteral("ProxyAddr"));
    ProxyAddr->setAccessibleName(QStringLiteral("アドレス"));
    ProxyAddr->setGeometry(64, 53, 153, 20);
    // Address and port start disabled, matching ProxyUse's initial unchecked state.
    ProxyAddr->setEnabled(false);
    // An edit box cuts its text at 32767 characters unless told otherwise;
    // the settings file may hold longer values, and they are written back.
    ProxyAddr->setMaxLength(std::numeric_limits<int>::max());
    Label1->setBuddy(ProxyAddr);

    Label2 = new QLabel(QStringLiteral("ポート"), GroupBox1);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->move(24, 81);
    Label2->adjustSize();
    ProxyPort = new QLineEdit(QStringLiteral("8080"), GroupBox1);
    ProxyPort->setObjectName(QStringLiteral("ProxyPort"));
    ProxyPort->setAccessibleName(QStringLiteral("ポート"));
    ProxyPort->setGeometry(64, 77, 153, 20);
    ProxyPort->setMaxLength(std::numeric_limits<int>::max());
    ProxyPort->setEnabled(false);
    Label2->setBuddy(ProxyPort);

    // The tab chain runs port, address, use box; setupWatchGroup continues it from ProxyUse
    // through the watch boxes to the display group.
    QWidget::setTabOrder(ProxyPort, ProxyAddr);
    QWidget::setTabOrder(ProxyAddr, ProxyUse);
}

void TWebPhoneForm::setupWatchGroup()
{
    GroupBox2 = new QGroupBox(QStringLiteral("自動更新"), TabSheet2);
    GroupBox2->setObjectName(QStringLiteral("GroupBox2"));
    GroupBox2->setAccessibleName(QStringLiteral("自動更新"));
    // Wide enough for the line beside the boxes.
    GroupBox2->setGeometry(272, 16, 417, 113);

    WatchUse = new QCheckBox(QStringLiteral("自動的に更新する"), GroupBox2);
    WatchUse->setObjectName(QStringLiteral("WatchUse"));
    WatchUse->setAccessibleName(QStringLiteral("自動的に更新する"));
    WatchUse->setGeometry(16, 20, 185, 17);
    connect(WatchUse, &QCheckBox::toggled, this, [this] { WatchUseClick(); });

    Label3 = new QLabel(QStringLiteral("間隔（秒）"), GroupBox2);
    Label3->setObjectName(QStringLiteral("Label3"));
    Label3->move(16, 45);
    Label3->adjustSize();
    WatchInterval = new QSpinBox(GroupBox2);
    WatchInterval->setObjectName(QStringLiteral("WatchInterval"));
    WatchInterval->setAccessibleName(QStringLiteral("間隔（秒）"));
    // The interval is connected only after its range and default are set, so those calls do not
    // run WatchIntervalChange. Instead, the engine gets the starting value directly at the end of
    // this method.
    WatchInterval->setRange(WatchSettings::MinInterval, WatchSettings::MaxInterval);
    WatchInterval->setValue(WatchSettings::DefaultInterval);
    WatchInterval->setGeometry(88, 41, 73, 20);
    Label3->setBuddy(WatchInterval);
    connect(WatchInterval, &QSpinBox::valueChanged, this, [this] { WatchIntervalChange(); });

    WatchNotify = new QCheckBox(QStringLiteral("友好の人が来たら知らせる"), GroupBox2);
    WatchNotify->setObjectName(QStringLiteral("WatchNotify"));
    WatchNotify->setAccessibleName(QStringLiteral("友好の人が来たら知らせる"));
    WatchNotify->setGeometry(16, 66, 209, 17);
    WatchNotify->setChecked(true);
    // Notify starts checked but disabled; Background also starts disabled, and only Background's
    // click is connected here.
    WatchNotify->setEnabled(false);

    WatchBackground = new QCheckBox(QStringLiteral("ウィンドウを閉じても続ける"), GroupBox2);
    WatchBackground->setObjectName(QStringLiteral("WatchBackground"));
    WatchBackground->setAccessibleName(QStringLiteral("ウィンドウを閉じても続ける"));
    WatchBackground->setGeometry(16, 88, 209, 17);
    WatchBackground->setEnabled(false);
    connect(WatchBackground, &QCheckBox::clicked, this, [this] { WatchBackgroundClick(); });

    // Plain wrapped text in the right-hand part of the widened group, selectable by mouse and
    // hidden until there is something to show.
    WatchLoginLine = new QLabel(GroupBox2);
    WatchLoginLine->setObjectName(QStringLiteral("WatchLoginLine"));
    WatchLoginLine->setTextFormat(Qt::PlainText);
    WatchLoginLine->setWordWrap(true);
    WatchLoginLine->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    WatchLoginLine->setTextInteractionFlags(Qt::TextSelectableByMouse);
    WatchLoginLine->setGeometry(232, 20, 169, 85);
    WatchLoginLine->hide();

    QWidget::setTabOrder(ProxyUse, WatchUse);
    QWidget::setTabOrder(WatchUse, WatchInterval);
    QWidget::setTabOrder(WatchInterval, WatchNotify);
    QWidget::setTabOrder(WatchNotify, WatchBackground);
    // The display group reads the header, the pages and the History views through displayParts, so
    // it is made here, after the History page.
    DisplayGroup1 = new DisplayGroup(displayParts(), TabSheet2);
    QWidget::setTabOrder(WatchBackground, DisplayGroup1->RememberWindow);
    // Needs m_engine from setupHistory; this is the interval the engine starts with, since the
    // spin box's own change signal was not fired for the default.
    m_engine->SetInterval(WatchInterval->value());
}

void TWebPhoneForm::setupWatchTimer()
{
    WatchTimer = new QTimer(this);
    WatchTimer->setObjectName(QStringLiteral("WatchTimer"));
    // A precise timer whose tick lasts m_watchSecond, the length of one second of the watch's
    // count as passed to the constructor; it is set up here but not started.
    WatchTimer->setTimerType(Qt::PreciseTimer);
    WatchTimer->setInterval(m_watchSecond);
    connect(WatchTimer, &QTimer::timeout, this, [this] { WatchTimerTimer(); });

    // Drawn only should the tray be needed: the start does without it.
    m_notice = new DesktopNotice(QStringLiteral("Quorrix"), QStringLiteral(QUORRIX_APP_ID), &ProgramIcon, this);
    connect(m_notice, &DesktopNotice::Clicked, this, [this] { NoticeClick(); });
}

void TWebPhoneForm::setupHistory()
{
    // The history database lives in the files folder. The second argument is passed as true; what
    // it switches is decided inside HistoryService.
    History = new HistoryService(m_files.PathOf("History.db"), true, this);
    // The engine shares the history and m_watchSecond; its first page is the friends-new one.
    m_engine = new WatchEngine(*History, WatchEngine::FirstPage::FriendsNew, m_watchSecond, this);
    TabSheet3 = new HistoryPage(*History, FlagList, ProfList, PageControl1);
    // The History page asks this to learn whether the watch is meant to keep running once the
    // window closes: both boxes must be checked.
    TabSheet3->WatchAsked = [this] { return WatchUse->isChecked() && WatchBackground->isChecked(); };
    PageControl1->addTab(TabSheet3, QStringLiteral("History"));
    // Both pages tag in FlagList; a face tagged here shows on the list's rows
    // at once, and the list's own tags show here when the page is shown.
    connect(TabSheet3, &HistoryPage::FaceChanged, this, [this](const std::string& number, int face) {
        // ShowMemberFace returns the list rows whose number matched; only those rows are redrawn.
        for (const int row : ShowMemberFace(LVOnline->Items(), number, face))
            LVOnline->Model().RowChanged(row);
    });
    // Only the number column has a tooltip, which shows the history's previous sighting of that
    // number; every other column returns an empty tip.
    LVOnline->Model().ToolTipOf = [this](const qx::ListItem& item, int column) {
        return column == 0 ? History->PreviousSightingTip(item.Caption) : QString();
    };
}

// What waits for the first frame (or a second, drawn or not), in its order:
// the icon, drawn at up to 256 pixels for the desktop; the profile cache's
// read; and once the cache is there, the history's start (its page shows the
// cached profiles) and, with the watch on, its first refresh.
void TWebPhoneForm::afterFirstFrame()
{
    setWindowIcon(ProgramIcon());
    // std::exchange empties m_profilesToRead as the load begins, so a later call does not begin
    // the same read twice. When nothing was left to read, WhenReady alone decides when the
    // callback runs.
    if (!m_profilesToRead.empty())
        ProfLoad.Begin(ProfList, std::exchange(m_profilesToRead, std::string()));
    // The history starts before the first watch refresh, so that refresh's fill finds it running.
    ProfLoad.WhenReady(this, [this] {
        startHistory();
        startWatchRefresh();
    });
}

// Also at a fill that comes before, so that no fill waits on a history that
// has not started; its folder is made first where it is the data folder that
// a first run has not made yet.
void TWebPhoneForm::startHistory()
{
    // Runs once: the first caller sets the flag and every later call returns here.
    if (std::exchange(m_historyStarted, true))
        return;
    // The folder is made only when the history records, so a run that does not record creates no
    // folder.
    if (History->Recording())
        m_files.MakeDirectory();
    History->Start();
}

void TWebPhoneForm::setupStatusBar()
{
    // Four panels, 50, 100, 100 and 50 pixels wide; the engine reports in panel 1 and the profile
    // fetches in panel 2.
    Sb = new qx::TStatusBar({50, 100, 100, 50}, this);
    Sb->setObjectName(QStringLiteral("Sb"));
    Sb->setFixedHeight(19);
    setStatusBar(Sb);
}

void TWebPhoneForm::setupConnections()
{
    // CS is the engine's own socket, not one made here; this window only names it and attaches
    // handlers.
    CS = &m_engine->Socket();
    CS->setObjectName(QStringLiteral("CS"));
    CS->OnConnect = [this](QObject* s, qx::TCustomWinSocket* k) { CSConnect(s, k); };
    CS->OnRead = [this](QObject* s, qx::TCustomWinSocket* k) { CSRead(s, k); };
    CS->OnDisconnect = [this](QObject* s, qx::TCustomWinSocket* k) { CSDisconnect(s, k); };
    CS->OnError = [this](QObject* s, qx::TCustomWinSocket* k, qx::ErrorEvent e, int& code) { CSError(s, k, e, code); };
    m_engine->OnStatus = [this](const std::string& text) { Sb->SetPanelText(1, text); };
    // The page text arrives by reference and is moved into ParseOnlineList, so it is not usable
    // afterwards.
    m_engine->OnPage = [this](std::string& text) { ParseOnlineList(std::move(text)); };
    m_engine->OnNotice = [this](const std::string& title, const std::string& body) {
        m_notice->Show(qx::ToUnicode(title), qx::ToUnicode(body));
    };
    // Each refresh, whatever its outcome, redraws the countdown.
    m_engine->OnRefreshed = [this](WatchEngine::Outcome) { showCountdown(); };

    // CSP serves as the template whose four handlers newProfileConnection copies, so
    // newProfileConnection must not run before this.
    CSP = new qx::TClientSocket(this);
    CSP->setObjectName(QStringLiteral("CSP"));
    CSP->OnConnect = [this](QObject* s, qx::TCustomWinSocket* k) { CSPConnect(s, k); };
    CSP->OnRead = [this](QObject* s, qx::TCustomWinSocket* k) { CSPRead(s, k); };
    CSP->OnDisconnect = [this](QObject* s, qx::TCustomWinSocket* k) { CSPDisconnect(s, k); };
    CSP->OnError = [this](QObject* s, qx::TCustomWinSocket* k, qx::ErrorEvent e, int& code) { CSPError(s, k, e, code); };
}

// Each profile is fetched over a connection of its own, wired as CSP.
qx::TClientSocket* TWebPhoneForm::newProfileConnection()
{
    // Owned by the window, so it is deleted with it at the latest. Its handlers are copied at this
    // moment, so a later change to CSP's handlers does not reach sockets already made.
    auto* socket = new qx::TClientSocket(this);
    socket->OnConnect = CSP->OnConnect;
    socket->OnDisconnect = CSP->OnDisconnect;
    socket->OnRead = CSP->OnRead;
    socket->OnError = CSP->OnError;
    return socket;
}
