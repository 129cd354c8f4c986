// Desktop notices over a session bus of the test's own, with a recording
// stand-in for the desktop's notification service.

#include "BusNotice.h"
#include "DesktopNotice.h"
#include "PrivateSessionBus.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

// Checks a desktop notice against a recorder that holds the notification service name on the
// test's private session bus. The tests cover what Show sends, which clicks come back as Clicked,
// what happens when no service answers, and when the tray icon gets drawn. Each test starts its
// own recorder on the address that initTestCase checked. Each one waits up to kWait milliseconds
// for anything that has to cross the bus.
constexpr int kWait = 10000;

} // namespace

class TestDesktopNotice : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void noticeGoesToTheService();
    void clickOnOurNoticeOnly_data();
    void clickOnOurNoticeOnly();
    void noServiceNoNoticeNoError();
    void trayIconDrawnOnlyWhenNeeded();

private:
    PrivateSessionBus m_bus; // before the first use of the session bus
};

void TestDesktopNotice::initTestCase()
{
    // An empty address means no daemon runs, so no test after this one could reach a service;
    // failing here reports that cause once.
    QVERIFY2(!m_bus.address().isEmpty(), "dbus-daemon did not start");
}

void TestDesktopNotice::noticeGoesToTheService()
{
    NotificationRecorder recorder(m_bus.address());
    QVERIFY(recorder.start());
    DesktopNotice notice(QStringLiteral("Quorrix"), QStringLiteral("quorrix"), {});
    notice.Show(QStringLiteral("友好の人がオンラインです"), QStringLiteral("0901234567\n<b>09&0</b>"));
    QTRY_COMPARE_WITH_TIMEOUT(recorder.notices().size(), 1, kWait);
    const NotificationRecorder::Notice sent = recorder.notices().first();
    QCOMPARE(sent.appName, QStringLiteral("Quorrix"));
    QCOMPARE(sent.appIcon, QStringLiteral("quorrix"));
    // A replacesId of 0 asks the service for a new notice instead of replacing an earlier one.
    QCOMPARE(sent.replacesId, 0u);
    QCOMPARE(sent.summary, QStringLiteral("友好の人がオンラインです"));
    // The service receives <, > and & as entities while the newline passes unchanged, so it shows
    // the sender's text as text rather than markup.
    QCOMPARE(sent.body, QStringLiteral("0901234567\n&lt;b&gt;09&amp;0&lt;/b&gt;"));
    // Actions travel as key and label pairs, so one action makes two entries, the first being the
    // key default.
    QVERIFY(sent.actions.size() == 2 && sent.actions[0] == QStringLiteral("default"));
    QCOMPARE(sent.hints.value(QStringLiteral("desktop-entry")).toString(), QStringLiteral("quorrix"));
    // A timeout of -1 leaves the display time to the service.
    QCOMPARE(sent.timeout, -1);
}

// Only the default action on the id the service returned should count; the other rows change the
// id or the action and expect no click.
void TestDesktopNotice::clickOnOurNoticeOnly_data()
{
    QTest::addColumn<int>("idOffset");
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("clicks");
    QTest::newRow("default action on our notice") << 0 << "default" << 1;
    QTest::newRow("another notice's id") << 7 << "default" << 0;
    QTest::newRow("another action") << 0 << "other" << 0;
}

void TestDesktopNotice::clickOnOurNoticeOnly()
{
    QFETCH(int, idOffset);
    QFETCH(QString, action);
    QFETCH(int, clicks);
    NotificationRecorder recorder(m_bus.address());
    QVERIFY(recorder.start());
    DesktopNotice notice(QStringLiteral("Quorrix"), QStringLiteral("quorrix"), {});
    QSignalSpy clicked(&notice, &DesktopNotice::Clicked);
    notice.Show(QStringLiteral("t"), QStringLiteral("b"));
    QTRY_COMPARE_WITH_TIMEOUT(recorder.notices().size(), 1, kWait);
    // An idOffset of 7 turns id 1 into 8, an id this notice was never given.
    recorder.click(recorder.notices().first().id + static_cast<uint>(idOffset), action);
    // A click on our own notice afterwards arrives after the click under
    // test, so once it has counted, the one under test has had its say.
    recorder.click(recorder.notices().first().id);
    // The +1 is the closing click; if a row expecting 0 emitted a stray Clicked, the count would
    // reach 2 and fail.
    QTRY_COMPARE_WITH_TIMEOUT(clicked.size(), clicks + 1, kWait);
}

void TestDesktopNotice::noServiceNoNoticeNoError()
{
    NotificationRecorder recorder(m_bus.address());
    QVERIFY(recorder.start());
    // After the stop, nothing owns the service name on the bus when Show runs.
    recorder.stop();
    DesktopNotice notice(QStringLiteral("Quorrix"), QStringLiteral("quorrix"), {});
    QSignalSpy clicked(&notice, &DesktopNotice::Clicked);
    // The BusNotice child has to exist as soon as the DesktopNotice is built, or the spy has no
    // object to watch.
    QSignalSpy refused(notice.findChild<BusNotice*>(), &BusNotice::Refused);
    notice.Show(QStringLiteral("t"), QStringLiteral("b"));
    // The bus answers that no one has the service's name.
    QTRY_COMPARE_WITH_TIMEOUT(refused.size(), 1, kWait);
    // Starting the recorder again shows that the refused call did not stop later sends: only t2
    // reaches it.
    QVERIFY(recorder.start());
    notice.Show(QStringLiteral("t2"), QStringLiteral("b2"));
    QTRY_COMPARE_WITH_TIMEOUT(recorder.notices().size(), 1, kWait);
    QCOMPARE(recorder.notices().first().summary, QStringLiteral("t2"));
    QCOMPARE(clicked.size(), 0);
}

// Drawing the icon costs the start time, and only the tray fallback needs it.
void TestDesktopNotice::trayIconDrawnOnlyWhenNeeded()
{
    NotificationRecorder recorder(m_bus.address());
    QVERIFY(recorder.start());
    // drawn counts calls of the function handed to the constructor.
    int drawn = 0;
    QPixmap square(16, 16);
    square.fill(Qt::red);
    DesktopNotice notice(QStringLiteral("Quorrix"), QStringLiteral("quorrix"), [&] {
        ++drawn;
        return QIcon(square);
    });
    notice.Show(QStringLiteral("t"), QStringLiteral("b"));
    QTRY_COMPARE_WITH_TIMEOUT(recorder.notices().size(), 1, kWait);
    // Showing through the service never calls the icon function.
    QCOMPARE(drawn, 0);
    QVERIFY(!notice.TrayIcon().isNull());
    // The second TrayIcon call reuses the first result, so drawn stays at 1.
    QVERIFY(!notice.TrayIcon().isNull());
    QCOMPARE(drawn, 1);
}

QTEST_MAIN(TestDesktopNotice)
#include "tst_desktopnotice.moc"
