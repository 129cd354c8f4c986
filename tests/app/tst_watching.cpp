// The watch through the real window: the group on the Setting page, its
// settings, the timed refreshes against the sample server, and the desktop
// notice for friends who came online, sent over a session bus of the test's
// own to a recording notification service.

#include "BusNotice.h"
#include "Cp932.h"
#include "DesktopNotice.h"
#include "HistoryDatabase.h"
#include "HistoryQuery.h"
#include "HistoryService.h"
#include "PageServer.h"
#include "Pictures.h"
#include "PrivateSessionBus.h"
#include "Requests.h"
#include "SampleServerProcess.h"
#include "TWebPhoneForm.h"
#include "WindowFixture.h"

#include <QDialog>
#include <QMenu>
#include <QProcess>
#include <QScrollBar>
#include <QSignalSpy>
#include <QtTest>
#include <ctime>

using namespace std::chrono_literals;

namespace {

constexpr int kWait = 20000;
// One second of the watch's count in the tests that wait for timed refreshes:
// the least interval, 30 seconds, then lasts 150 ms.
constexpr auto kShortSecond = 5ms;

const std::string kFriendA = "0901111111";
const std::string kFriendB = "0802222222";
const std::string kOther = "0903333333";

std::string A(const QString& text)
{
    return qx::FromUnicode(text);
}

QByteArray bytes(const std::string& text)
{
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

void useProxy(TWebPhoneForm& form, quint16 port)
{
    form.ProxyUse->setChecked(true);
    form.ProxyAddr->setText(QStringLiteral("127.0.0.1"));
    form.ProxyPort->setText(QString::number(port));
}

void refresh(TWebPhoneForm& form)
{
    QTest::mouseClick(form.ToolButton9, Qt::LeftButton);
}

void click(QCheckBox* box)
{
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
}

// Refreshes by hand and waits until the fill has listed count rows.
void refreshAndFill(TWebPhoneForm& form, int count)
{
    const std::string before = form.Sb->PanelText(0);
    form.Sb->SetPanelText(0, "-");
    refresh(form);
    QTRY_VERIFY_WITH_TIMEOUT(form.Sb->PanelText(0) != "-", kWait);
    QCOMPARE(form.LVOnline->Count(), count);
}

// Starts the watch as a user does, on the Setting page, and goes back to the
// list.
void startWatch(TWebPhoneForm& form)
{
    form.PageControl1->setCurrentWidget(form.TabSheet2);
    click(form.WatchUse);
    QVERIFY(form.WatchTimer->isActive());
    form.PageControl1->setCurrentWidget(form.TabSheet1);
}

void selectRow(TWebPhoneForm& form, int row)
{
    const QModelIndex index = form.LVOnline->model()->index(row, 1);
    form.LVOnline->scrollTo(index);
    QTest::mouseClick(form.LVOnline->viewport(), Qt::LeftButton, {}, form.LVOnline->visualRect(index).center());
}

// Right-clicks the row, runs whileOpen with the menu that opens, then
// chooses item from it; false when no menu opened.
bool chooseFromRowMenu(TWebPhoneForm& form, int row, QAction* item, const std::function<void()>& whileOpen)
{
    bool opened = false;
    QTimer::singleShot(0, &form, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        opened = true;
        whileOpen();
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
    });
    const QPoint at = form.LVOnline->visualRect(form.LVOnline->model()->index(row, 1)).center();
    QContextMenuEvent rightClick(QContextMenuEvent::Mouse, at, form.LVOnline->viewport()->mapToGlobal(at));
    QApplication::sendEvent(form.LVOnline->viewport(), &rightClick);
    return opened;
}

QStringList bodies(const NotificationRecorder& recorder)
{
    QStringList out;
    for (const NotificationRecorder::Notice& notice : recorder.notices())
        out << notice.body;
    return out;
}

} // namespace

class TestWatching : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void groupControlsAndDefaults();
    void tabOrderRunsOnFromProxyGroup();
    void settingsLoad_data();
    void settingsLoad();
    void settingsWrittenBack();
    void timedRefreshesLeaveHistoryAlone();
    void handRefreshStartsCountAnew();
    void noTimedRefreshWhileModalBoxOpen();
    void stalledFetchEndsOnlyWhileWatching();
    void noticeForFriendsNewlyListed();
    void noNoticeWhileOff_data();
    void noNoticeWhileOff();
    void noServiceNoErrorNoNotice();
    void trayFallbackHasTheProgramIcon();
    void friendListedThroughoutNoticedOnce();
    void timedRefreshWaitsForFaceMenu();
    void timedFillKeepsSelectionAndScroll();
    void watchOnAtStartRefreshesAtOnce_data();
    void watchOnAtStartRefreshesAtOnce();
    void startRefreshComparesWithTheWatchersLastPage();

private:
    PrivateSessionBus m_bus; // before anything uses the session bus
};

void TestWatching::initTestCase()
{
    QVERIFY2(!m_bus.address().isEmpty(), "dbus-daemon did not start");
}

void TestWatching::groupControlsAndDefaults()
{
    WindowFixture files;
    TWebPhoneForm form;
    form.show();
    form.PageControl1->setCurrentWidget(form.TabSheet2);
    QCOMPARE(form.GroupBox2->title(), QStringLiteral("自動更新"));
    QCOMPARE(form.GroupBox2->geometry(), QRect(272, 16, 417, 113));
    QCOMPARE(form.GroupBox2->parentWidget(), form.TabSheet2);
    QCOMPARE(form.WatchUse->text(), QStringLiteral("自動的に更新する"));
    QCOMPARE(form.Label3->text(), QStringLiteral("間隔（秒）"));
    QCOMPARE(form.WatchNotify->text(), QStringLiteral("友好の人が来たら知らせる"));
    for (QWidget* control : std::initializer_list<QWidget*>{form.GroupBox2, form.WatchUse, form.WatchInterval, form.WatchNotify}) {
        QVERIFY(!control->accessibleName().isEmpty());
        QVERIFY(control->isVisible());
    }
    QVERIFY(!form.WatchUse->isChecked());
    QCOMPARE(form.WatchInterval->value(), 180);
    QCOMPARE(form.WatchInterval->minimum(), 30);
    QCOMPARE(form.WatchInterval->maximum(), 3600);
    QVERIFY(form.WatchNotify->isChecked());
    QVERIFY(!form.WatchNotify->isEnabled());
    QVERIFY(!form.WatchTimer->isActive());
    QCOMPARE(form.Sb->PanelText(3), std::string());

    click(form.WatchUse);
    QVERIFY(form.WatchUse->isChecked());
    QVERIFY(form.WatchNotify->isEnabled());
    QVERIFY(form.WatchTimer->isActive());
    QCOMPARE(form.Sb->PanelText(3), A(QStringLiteral("180秒")));

    // Typing a number below the least leaves the least in place at most.
    form.WatchInterval->setFocus();
    form.WatchInterval->selectAll();
    QTest::keyClicks(form.WatchInterval, QStringLiteral("10"));
    QTest::keyClick(form.WatchInterval, Qt::Key_Return);
    QVERIFY(form.WatchInterval->value() >= 30);
    form.WatchInterval->selectAll();
    QTest::keyClicks(form.WatchInterval, QStringLiteral("45"));
    QTest::keyClick(form.WatchInterval, Qt::Key_Return);
    QCOMPARE(form.WatchInterval->value(), 45);
    QCOMPARE(form.Sb->PanelText(3), A(QStringLiteral("45秒")));

    click(form.WatchUse);
    QVERIFY(!form.WatchNotify->isEnabled());
    QVERIFY(form.WatchNotify->isChecked());
    QVERIFY(!form.WatchTimer->isActive());
    QCOMPARE(form.Sb->PanelText(3), std::string());
}

void TestWatching::tabOrderRunsOnFromProxyGroup()
{
    WindowFixture files;
    TWebPhoneForm form;
    form.show();
    form.PageControl1->setCurrentWidget(form.TabSheet2);
    QVERIFY(QTest::qWaitForWindowActive(&form));
    click(form.WatchUse);
    form.ProxyUse->setFocus();
    auto focused = [](QWidget* w) { return QApplication::focusWidget() == w || w->isAncestorOf(QApplication::focusWidget()); };
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QVERIFY(focused(form.WatchUse));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QVERIFY(focused(form.WatchInterval));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QVERIFY(focused(form.WatchNotify));
}

void TestWatching::settingsLoad_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("use");
    QTest::addColumn<int>("interval");
    QTest::addColumn<bool>("notify");
    QTest::newRow("no section: off, 180, notices on") << QByteArray("[Proxy]\r\nUSE=0\r\n") << false << 180 << true;
    QTest::newRow("on, 45 seconds, notices off") << QByteArray("[WATCH]\r\nUSE=1\r\nINTERVAL=45\r\nNOTIFY=0\r\n") << true << 45 << false;
    QTest::newRow("interval below the least") << QByteArray("[WATCH]\r\nUSE=1\r\nINTERVAL=5\r\n") << true << 30 << true;
    QTest::newRow("interval above the most") << QByteArray("[WATCH]\r\nINTERVAL=7200\r\n") << false << 3600 << true;
    QTest::newRow("unreadable values") << QByteArray("[WATCH]\r\nUSE=on\r\nINTERVAL=x\r\nNOTIFY=no\r\n") << false << 180 << true;
}

void TestWatching::settingsLoad()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, use);
    QFETCH(int, interval);
    QFETCH(bool, notify);
    WindowFixture files;
    files.write("quorrix.INI", file.toStdString());
    TWebPhoneForm form;
    QCOMPARE(form.WatchUse->isChecked(), use);
    QCOMPARE(form.WatchInterval->value(), interval);
    QCOMPARE(form.WatchNotify->isChecked(), notify);
    QCOMPARE(form.WatchNotify->isEnabled(), use);
    QCOMPARE(form.WatchTimer->isActive(), use);
    QCOMPARE(form.Sb->PanelText(3), use ? std::to_string(interval) + A(QStringLiteral("秒")) : std::string());
}

void TestWatching::settingsWrittenBack()
{
    WindowFixture files;
    files.write("quorrix.INI", "; mine\r\n[WATCH]\r\nUSE=1\r\nextra=keep\r\nINTERVAL=9999\r\n[URLLIST]\r\nURL0=http://a/\r\n");
    {
        TWebPhoneForm form;
        form.show();
        form.PageControl1->setCurrentWidget(form.TabSheet2);
        click(form.WatchNotify);
        QVERIFY(form.close());
    }
    QCOMPARE(files.read("quorrix.INI"), std::string("; mine\r\n[WATCH]\r\nUSE=1\r\nextra=keep\r\nINTERVAL=3600\r\nNOTIFY=0\r\nBACKGROUND=0\r\n"
                                                    "[URLLIST]\r\nURL0=http://a/\r\n[Proxy]\r\nUSE=0\r\nADDR=10.0.0.1\r\nPORT=8080\r\n[HISTORY]\r\nUSE=1\r\n"
                                                    "[Window]\r\nREMEMBER=0\r\n"));
    TWebPhoneForm again;
    QVERIFY(again.WatchUse->isChecked());
    QCOMPARE(again.WatchInterval->value(), 3600);
    QVERIFY(!again.WatchNotify->isChecked());
}

void TestWatching::timedRefreshesLeaveHistoryAlone()
{
    WindowFixture files;
    SampleServerProcess server;
    TWebPhoneForm form(nullptr, FileLocations::ForThisRun(), kShortSecond);
    form.show();
    form.PageControl1->setCurrentWidget(form.TabSheet2);
    useProxy(form, server.port());
    const std::string address = "http://127.0.0.1:" + std::to_string(server.port()) + "/people-l.html";
    form.AddrList->SetText(address);
    const std::vector<std::string> history = form.AddrList->Items();
    QCOMPARE(form.WatchInterval->value(), 180);
    form.WatchInterval->setValue(30);

    click(form.WatchUse);
    QTRY_VERIFY_WITH_TIMEOUT(server.recorded().size() >= 2, kWait);
    QTRY_VERIFY_WITH_TIMEOUT(form.LVOnline->Count() > 1, kWait);
    click(form.WatchUse);
    QVERIFY(!form.WatchTimer->isActive());
    QCOMPARE(form.Sb->PanelText(3), std::string());
    for (const QByteArray& request : server.recorded())
        QCOMPARE(request, bytes(qx::BuildListRequest(address, true)));
    QCOMPARE(form.AddrList->Items(), history);
    QCOMPARE(form.AddrList->Text(), address);

    // The button, by contrast, remembers the address.
    refresh(form);
    QCOMPARE(form.AddrList->Items().front(), address);
}

void TestWatching::handRefreshStartsCountAnew()
{
    WindowFixture files;
    files.write("quorrix.INI", "[WATCH]\r\nUSE=1\r\nINTERVAL=30\r\n");
    SampleServerProcess server;
    TWebPhoneForm form;
    useProxy(form, server.port());
    QCOMPARE(form.Sb->PanelText(3), A(QStringLiteral("30秒")));
    QTRY_COMPARE_WITH_TIMEOUT(form.Sb->PanelText(3), A(QStringLiteral("29秒")), kWait);
    refresh(form);
    QCOMPARE(form.Sb->PanelText(3), A(QStringLiteral("30秒")));
}

void TestWatching::noTimedRefreshWhileModalBoxOpen()
{
    WindowFixture files;
    SampleServerProcess server;
    TWebPhoneForm form(nullptr, FileLocations::ForThisRun(), kShortSecond);
    form.show();
    useProxy(form, server.port());
    form.WatchInterval->setValue(30);
    QDialog box(&form);
    box.setModal(true);
    box.show();
    QSignalSpy ticks(form.WatchTimer, &QTimer::timeout);
    click(form.WatchUse);
    // Three whole intervals pass, each ending in a refresh that is due.
    QTRY_VERIFY_WITH_TIMEOUT(ticks.size() >= 3 * 30 + 1, kWait);
    QCOMPARE(server.recorded().size(), 0);
    box.close();
    QTRY_VERIFY_WITH_TIMEOUT(server.recorded().size() > 0, kWait);
}

// The stalled server sends the page but never closes. With the watch off its
// fetch runs on; with the watch on a fetch is ended 60 seconds after it
// began, as a connection the server closed reads, and the watch goes on,
// skipping the refreshes that fall due meanwhile and waiting longer after
// each failure from the third on.
void TestWatching::stalledFetchEndsOnlyWhileWatching()
{
    WindowFixture files;
    SampleServerProcess server({"--mode", "stall"});
    TWebPhoneForm form(nullptr, FileLocations::ForThisRun(), kShortSecond);
    form.show();
    useProxy(form, server.port());
    form.WatchInterval->setValue(30);
    refresh(form);
    QTRY_COMPARE_WITH_TIMEOUT(server.recorded().size(), 1, kWait);
    QTest::qWait(int(2 * 60 * kShortSecond.count()));
    QVERIFY(form.CS->Active());
    QVERIFY(form.Sb->PanelText(1) == "Connected" || form.Sb->PanelText(1) == "Reading");

    // Each fetch's end as the tick after it finds it: panel 1, the countdown
    // to the next refresh, and the requests so far.
    QStringList ends;
    bool fetching = true;
    QObject::connect(form.WatchTimer, &QTimer::timeout, &form, [&] {
        if (fetching && !form.CS->Active())
            ends << QString::fromStdString(form.Sb->PanelText(1)) + "|" + qx::ToUnicode(form.Sb->PanelText(3)) + "|"
                        + QString::number(server.recorded().size());
        fetching = form.CS->Active();
    });
    click(form.WatchUse); // ends the fetch that ran past its time at once
    QVERIFY(!form.CS->Active());
    QTRY_VERIFY_WITH_TIMEOUT(ends.size() >= 5, kWait);
    QCOMPARE(ends.mid(0, 5), (QStringList{"|29秒|1", "|29秒|2", "|59秒|3", "|119秒|4", "|239秒|5"}));
    QVERIFY(files.errors.empty());
    // The History page's line about the background watcher stays as it was.
    QCOMPARE(queryHistoryFile(QString::fromStdString(files.path("History.db")), "SELECT count(*) FROM watcher"), QString("0"));
}

void TestWatching::noticeForFriendsNewlyListed()
{
    WindowFixture files;
    files.write("flag.txt", kFriendA + "=1\r\n" + kFriendB + "=1\r\n" + kOther + "=0\r\n");
    files.write("quorrix.INI", "[WATCH]\r\nUSE=1\r\nINTERVAL=3600\r\nNOTIFY=1\r\n");
    NotificationRecorder recorder(m_bus.address());
    QVERIFY(recorder.start());
    PageServer pages;
    pages.add({kOther, kFriendA, kFriendB});
    pages.add({kFriendB, kFriendA});
    pages.add({kFriendB});
    pages.add({kFriendA, kOther, kFriendB});
    TWebPhoneForm form;
    form.show();
    useProxy(form, pages.port());

    refreshAndFill(form, 3);
    QTRY_COMPARE_WITH_TIMEOUT(recorder.notices().size(), 1, kWait);
    const NotificationRecorder::Notice first = recorder.notices().first();
    QCOMPARE(first.summary, QStringLiteral("友好の人がオンラインです"));
    QCOMPARE(first.body, QString::fromStdString(kFriendA + "\n" + kFriendB));
    QCOMPARE(first.appIcon, QStringLiteral(QUORRIX_APP_ID));
    QVERIFY(first.actions.contains(QStringLiteral("default")));

    refreshAndFill(form, 2); // the same two friends
    refreshAndFill(form, 1); // one of them away
    refreshAndFill(form, 3); // back again
    QTRY_COMPARE_WITH_TIMEOUT(recorder.notices().size(), 2, kWait);
    QCOMPARE(bodies(recorder), (QStringList{QString::fromStdString(kFriendA + "\n" + kFriendB), QString::fromStdString(kFriendA)}));

    // A click on the notice brings the window back.
    form.showMinimized();
    QTRY_VERIFY_WITH_TIMEOUT(form.isMinimized(), kWait);
    recorder.click(recorder.notices().last().id);
    QTRY_VERIFY_WITH_TIMEOUT(!form.isMinimized(), kWait);
    QVERIFY(files.errors.empty());
}

void TestWatching::noNoticeWhileOff_data()
{
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<QString>("turnOn");
    QTest::newRow("watch off") << QByteArray("[WATCH]\r\nUSE=0\r\nNOTIFY=1\r\n") << "WatchUse";
    QTest::newRow("notices off") << QByteArray("[WATCH]\r\nUSE=1\r\nINTERVAL=3600\r\nNOTIFY=0\r\n") << "WatchNotify";
}

void TestWatching::noNoticeWhileOff()
{
    QFETCH(QByteArray, settings);
    QFETCH(QString, turnOn);
    WindowFixture files;
    files.write("flag.txt", kFriendA + "=1\r\n" + kFriendB + "=1\r\n");
    files.write("quorrix.INI", settings.toStdString());
    NotificationRecorder recorder(m_bus.address());
    QVERIFY(recorder.start());
    PageServer pages;
    pages.add({kFriendA});
    pages.add({kFriendA, kFriendB});
    TWebPhoneForm form;
    form.show();
    form.PageControl1->setCurrentWidget(form.TabSheet2);
    useProxy(form, pages.port());

    refreshAndFill(form, 1);
    click(form.findChild<QCheckBox*>(turnOn));
    QVERIFY(form.WatchUse->isChecked() && form.WatchNotify->isChecked());
    // The fill made while off still counts as the one before: only B is new.
    refreshAndFill(form, 2);
    QTRY_COMPARE_WITH_TIMEOUT(recorder.notices().size(), 1, kWait);
    QCOMPARE(bodies(recorder), QStringList{QString::fromStdString(kFriendB)});
}

void TestWatching::noServiceNoErrorNoNotice()
{
    WindowFixture files;
    files.write("flag.txt", kFriendA + "=1\r\n" + kFriendB + "=1\r\n");
    files.write("quorrix.INI", "[WATCH]\r\nUSE=1\r\nINTERVAL=3600\r\nNOTIFY=1\r\n");
    NotificationRecorder recorder(m_bus.address());
    PageServer pages;
    pages.add({kFriendA});
    pages.add({kFriendB});
    TWebPhoneForm form;
    form.show();
    useProxy(form, pages.port());

    QSignalSpy refused(form.findChild<BusNotice*>(), &BusNotice::Refused);
    refreshAndFill(form, 1);
    // The bus answers that no one has the service's name.
    QTRY_COMPARE_WITH_TIMEOUT(refused.size(), 1, kWait);
    QVERIFY(recorder.start());
    refreshAndFill(form, 1);
    QTRY_COMPARE_WITH_TIMEOUT(recorder.notices().size(), 1, kWait);
    QCOMPARE(bodies(recorder), QStringList{QString::fromStdString(kFriendB)});
    QVERIFY(files.errors.empty());
    QCOMPARE(form.Sb->PanelText(1), std::string());
}

// Where notices fall back to the tray, the tray shows the program's icon,
// also for a window whose own icon is not set yet.
void TestWatching::trayFallbackHasTheProgramIcon()
{
    WindowFixture files;
    TWebPhoneForm form;
    auto* notice = form.findChild<DesktopNotice*>();
    QVERIFY(notice);
    const QIcon icon = notice->TrayIcon();
    QVERIFY(!icon.isNull());
    QVERIFY(icon.availableSizes().contains(QSize(16, 16)));
    QCOMPARE(icon.pixmap(32).toImage(), ProgramIcon().pixmap(32).toImage());
}

void TestWatching::friendListedThroughoutNoticedOnce()
{
    // The friend is listed by every page but one that lists nobody, and is
    // hidden from the list for a while by the face filter.
    WindowFixture files;
    files.write("flag.txt", kFriendA + "=1\r\n" + kFriendB + "=1\r\n");
    files.write("quorrix.INI", "[WATCH]\r\nUSE=1\r\nINTERVAL=3600\r\nNOTIFY=1\r\n");
    NotificationRecorder recorder(m_bus.address());
    QVERIFY(recorder.start());
    PageServer pages;
    pages.add({kFriendA, kOther});
    pages.addResponse("HTTP/1.0 406 Not Acceptable\r\nContent-Type: text/html\r\n\r\n"
                      "<html><head><title>406 Not Acceptable</title></head><body><h1>Not Acceptable</h1></body></html>");
    pages.add({kFriendA, kOther}, 3);
    pages.add({kOther, kFriendA, kFriendB});
    TWebPhoneForm form;
    form.show();
    useProxy(form, pages.port());

    refreshAndFill(form, 2);
    refreshAndFill(form, 0); // "Acceptable" holds "table": an empty list
    refreshAndFill(form, 2);
    QTest::mouseClick(form.ToolButton2, Qt::LeftButton); // 友好 hidden
    refreshAndFill(form, 1);
    QTest::mouseClick(form.ToolButton2, Qt::LeftButton);
    refreshAndFill(form, 2);
    refreshAndFill(form, 3); // a friend who really came
    QTRY_COMPARE_WITH_TIMEOUT(recorder.notices().size(), 2, kWait);
    QCOMPARE(bodies(recorder), (QStringList{QString::fromStdString(kFriendA), QString::fromStdString(kFriendB)}));
}

void TestWatching::timedRefreshWaitsForFaceMenu()
{
    WindowFixture files;
    PageServer pages;
    pages.add({kOther, kFriendA}, 50);
    // The least interval, 30 seconds, lasts 600 ms here.
    TWebPhoneForm form(nullptr, FileLocations::ForThisRun(), 20ms);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    useProxy(form, pages.port());
    form.WatchInterval->setValue(30);
    refreshAndFill(form, 2);
    startWatch(form);
    selectRow(form, 0);
    QSignalSpy ticks(form.WatchTimer, &QTimer::timeout);

    int servedWhileOpen = -1;
    std::string countdownWhileOpen;
    const bool opened = chooseFromRowMenu(form, 0, form.N2, [&] {
        // A fetch begun before the menu opened may still be running.
        QTRY_VERIFY_WITH_TIMEOUT(!form.CS->Active(), kWait);
        const int served = pages.served();
        const qsizetype from = ticks.size();
        QTRY_VERIFY_WITH_TIMEOUT(ticks.size() > from + 40, kWait); // more than a whole interval
        servedWhileOpen = pages.served() - served;
        countdownWhileOpen = form.Sb->PanelText(3);
    });
    const qsizetype closedAt = ticks.size();
    const int served = pages.served();
    QVERIFY(opened);
    QCOMPARE(servedWhileOpen, 0);
    QCOMPARE(countdownWhileOpen, A(QStringLiteral("0秒")));
    QCOMPARE(std::string(form.FlagList.ValueOf(kOther)), std::string("1"));

    // The refresh put off comes at once, not an interval later, and its fill
    // shows the face chosen on the row still selected.
    form.Sb->SetPanelText(0, "-");
    QTRY_VERIFY_WITH_TIMEOUT(pages.served() > served && form.Sb->PanelText(0) != "-", kWait);
    QVERIFY(ticks.size() - closedAt < 30);
    QVERIFY(form.LVOnline->SelectedItem());
    QCOMPARE(form.LVOnline->SelectedItem()->Caption, kOther);
    QCOMPARE(form.LVOnline->SelectedItem()->ImageIndex, 1);
}

void TestWatching::timedFillKeepsSelectionAndScroll()
{
    WindowFixture files;
    std::vector<std::string> numbers;
    for (long long i = 0; i < 200; ++i)
        numbers.push_back(std::to_string(1000000000 + i));
    const std::string selected = numbers[150];
    // A member more before the one selected, then the one selected gone.
    std::vector<std::string> more = numbers;
    more.insert(more.begin(), kOther);
    std::vector<std::string> gone = more;
    gone.erase(gone.begin() + 151);
    PageServer pages;
    pages.add(numbers);
    pages.add(more);
    pages.add(gone, 50);
    TWebPhoneForm form(nullptr, FileLocations::ForThisRun(), 20ms);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    useProxy(form, pages.port());
    form.WatchInterval->setValue(30);
    refreshAndFill(form, 200);
    selectRow(form, 150);
    QScrollBar* scroll = form.LVOnline->verticalScrollBar();
    const int position = scroll->value();
    QVERIFY(position > 0);

    startWatch(form);
    QTRY_COMPARE_WITH_TIMEOUT(form.LVOnline->Count(), 201, kWait);
    QCOMPARE(form.LVOnline->Selected(), 151);
    QCOMPARE(form.LVOnline->SelectedItem()->Caption, selected);
    QCOMPARE(scroll->value(), position);
    QCOMPARE(form.LVOnline->PopupMenu(), form.FacePopupMenu);

    // No longer listed: nothing is selected, and the menu goes with it.
    QTRY_COMPARE_WITH_TIMEOUT(form.LVOnline->Count(), 200, kWait);
    QCOMPARE(form.LVOnline->Selected(), -1);
    QCOMPARE(form.LVOnline->PopupMenu(), nullptr);
    QCOMPARE(scroll->value(), position);

    // By hand the list starts afresh.
    selectRow(form, 10);
    refreshAndFill(form, 200);
    QCOMPARE(form.LVOnline->Selected(), -1);
}

void TestWatching::watchOnAtStartRefreshesAtOnce_data()
{
    // The history holds a page that listed friend A, recorded some seconds
    // before the window opens; the interval is 60 seconds.
    QTest::addColumn<bool>("watch");
    QTest::addColumn<int>("recordedAgo");
    QTest::addColumn<QStringList>("notices");
    QTest::newRow("a friend a page listed within two intervals is no news") << true << 30 << QStringList{QString::fromStdString(kFriendB)};
    QTest::newRow("a page recorded longer ago tells nothing")
        << true << 600 << QStringList{QString::fromStdString(kFriendA + "\n" + kFriendB)};
    QTest::newRow("watch off: nothing is fetched until asked") << false << 30 << QStringList{};
}

// A window opened with the watch on (from a notice of the background
// watcher's, say) shows who is online without waiting for the interval.
void TestWatching::watchOnAtStartRefreshesAtOnce()
{
    QFETCH(bool, watch);
    QFETCH(int, recordedAgo);
    QFETCH(QStringList, notices);
    WindowFixture files;
    files.write("Flag.TXT", kFriendA + "=1\r\n" + kFriendB + "=1\r\n");
    PageServer pages;
    pages.add({kOther, kFriendA, kFriendB});
    files.write("quorrix.INI", "[Proxy]\r\nUSE=1\r\nADDR=127.0.0.1\r\nPORT=" + std::to_string(pages.port()) + "\r\n[WATCH]\r\nUSE=" +
                                   (watch ? "1" : "0") + "\r\nINTERVAL=60\r\nNOTIFY=1\r\n");
    {
        history::Database db(files.path("History.db"));
        QVERIFY(db.Open(true));
        const history::Seconds at = std::time(nullptr) - recordedAgo;
        QVERIFY(db.Record(history::Fill{at, 60, {kFriendA, kOther}}, history::LocalCell(at)));
    }
    NotificationRecorder recorder(m_bus.address());
    QVERIFY(recorder.start());
    TWebPhoneForm form;
    const std::vector<std::string> addresses = form.AddrList->Items();
    form.show();
    if (!watch) {
        QTRY_VERIFY_WITH_TIMEOUT(form.History->Data().Made != 0, kWait);
        QTest::qWait(300);
        QCOMPARE(pages.served(), 0);
        QCOMPARE(form.LVOnline->Count(), 1); // the designed first row
        return;
    }
    QTRY_COMPARE_WITH_TIMEOUT(form.LVOnline->Count(), 3, kWait);
    QCOMPARE(pages.served(), 1);
    QCOMPARE(form.AddrList->Items(), addresses);
    QTRY_COMPARE_WITH_TIMEOUT(recorder.notices().size(), 1, kWait);
    QCOMPARE(bodies(recorder), notices);
    QVERIFY(files.errors.empty());
}

// A window opened while the background watcher's fetch is under way: its
// first refresh follows the watcher's end, and its page is compared with the
// page the watcher recorded last, so a friend listed on both is no news.
void TestWatching::startRefreshComparesWithTheWatchersLastPage()
{
    WindowFixture files;
    QVERIFY(QFile::copy(qEnvironmentVariable("QUORRIX_WATCHER"), QString::fromStdString(files.path("quorrix-watch"))));
    files.write("Flag.TXT", kFriendA + "=1\r\n" + kFriendB + "=1\r\n");
    PageServer pages;
    pages.add({kOther, kFriendA}, 2); // the watcher's page, the window's first
    pages.add({kOther, kFriendA, kFriendB});
    files.write("quorrix.INI", "[Proxy]\r\nUSE=1\r\nADDR=127.0.0.1\r\nPORT=" + std::to_string(pages.port()) +
                                   "\r\n[WATCH]\r\nUSE=1\r\nINTERVAL=30\r\nNOTIFY=1\r\nBACKGROUND=1\r\n");
    NotificationRecorder recorder(m_bus.address());
    QVERIFY(recorder.start());
    pages.hold();
    QProcess watcher;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QUORRIX_WATCH_SECOND", "100"); // its fetch's deadline 6 s away
    watcher.setProcessEnvironment(environment);
    watcher.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    watcher.start(QString::fromStdString(files.path("quorrix-watch")), {});
    QTRY_COMPARE_WITH_TIMEOUT(pages.waiting(), 1, kWait);

    TWebPhoneForm form;
    form.show();
    // The window has read the history before the watcher's page came.
    QTRY_VERIFY_WITH_TIMEOUT(form.History->Data().Made != 0, kWait);
    QCOMPARE(watcher.state(), QProcess::Running);
    pages.release();
    QTRY_COMPARE_WITH_TIMEOUT(watcher.state(), QProcess::NotRunning, kWait);
    QCOMPARE(watcher.exitCode(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(form.LVOnline->Count(), 2, kWait);
    QCOMPARE(pages.served(), 2);

    // A friend who really came: the notice for it comes after any the first
    // page gave.
    refreshAndFill(form, 3);
    QTRY_VERIFY_WITH_TIMEOUT(!recorder.notices().isEmpty(), kWait);
    QCOMPARE(bodies(recorder), QStringList{QString::fromStdString(kFriendB)});
}

QTEST_MAIN(TestWatching)
#include "tst_watching.moc"
