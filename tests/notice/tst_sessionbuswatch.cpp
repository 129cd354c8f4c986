// The watch on the session bus a program was started with, against real
// dbus-daemons of the test's own.

#include "PrivateSessionBus.h"
#include "SessionBusWatch.h"

#include <QSignalSpy>
#include <QtTest>
#include <memory>

namespace {

constexpr int kWait = 10000;
constexpr std::chrono::milliseconds kGrace{200};

// The process's session bus as a row gives it, for one test.
class Session {
public:
    Session(const QByteArray& address, const QString& runtime)
        : m_address(qgetenv("DBUS_SESSION_BUS_ADDRESS")), m_runtime(qgetenv("XDG_RUNTIME_DIR"))
    {
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    }
    ~Session()
    {
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_address);
        qputenv("XDG_RUNTIME_DIR", m_runtime);
    }

private:
    QByteArray m_address;
    QByteArray m_runtime;
};

} // namespace

class TestSessionBusWatch : public QObject {
    Q_OBJECT

private slots:
    void findsTheBusItWasStartedWith_data();
    void findsTheBusItWasStartedWith();
    void goneOnceTheBusHasGone();
};

// Where the session bus is: the address given, else the runtime folder's
// bus. A bus that is not there at the start has gone already; without one
// at all there is nothing to lose.
void TestSessionBusWatch::findsTheBusItWasStartedWith_data()
{
    QTest::addColumn<QString>("where");
    QTest::addColumn<bool>("hadBus");
    QTest::addColumn<bool>("gone");
    QTest::newRow("address given") << "address" << true << false;
    QTest::newRow("the runtime folder's bus") << "runtime" << true << false;
    QTest::newRow("no address, no bus in the runtime folder") << "none" << false << false;
    QTest::newRow("an address with no bus behind it") << "dead" << true << true;
}

void TestSessionBusWatch::findsTheBusItWasStartedWith()
{
    QFETCH(QString, where);
    QFETCH(bool, hadBus);
    QFETCH(bool, gone);
    QTemporaryDir runtime;
    const PrivateSessionBus bus(runtime.filePath(QStringLiteral("bus")));
    QVERIFY2(!bus.address().isEmpty(), "dbus-daemon did not start");
    const QByteArray address = where == "address" ? bus.address().toUtf8() : where == "dead" ? QByteArray("unix:path=/nonexistent/quorrix-bus") : QByteArray();
    QTemporaryDir emptyRuntime;
    const Session session(address, where == "runtime" ? runtime.path() : emptyRuntime.path());
    SessionBusWatch watch(nullptr, kGrace);
    QSignalSpy gones(&watch, &SessionBusWatch::Gone);
    QCOMPARE(watch.Start(), hadBus);
    QCOMPARE(watch.HadBus(), hadBus);
    if (gone) {
        QTRY_COMPARE_WITH_TIMEOUT(gones.size(), 1, kWait);
        QVERIFY(!watch.Connected());
        return;
    }
    if (hadBus)
        QTRY_VERIFY_WITH_TIMEOUT(watch.Connected(), kWait);
    // Neither a bus that stays nor no bus at all ends anything.
    QTest::qWait(3 * kGrace.count());
    QCOMPARE(gones.size(), 0);
}

void TestSessionBusWatch::goneOnceTheBusHasGone()
{
    auto bus = std::make_unique<PrivateSessionBus>();
    QVERIFY2(!bus->address().isEmpty(), "dbus-daemon did not start");
    QTemporaryDir emptyRuntime;
    const Session session(bus->address().toUtf8(), emptyRuntime.path());
    SessionBusWatch watch(nullptr, kGrace);
    QSignalSpy gone(&watch, &SessionBusWatch::Gone);
    QVERIFY(watch.Start());
    QTRY_VERIFY_WITH_TIMEOUT(watch.Connected(), kWait);
    bus.reset();
    QTRY_COMPARE_WITH_TIMEOUT(gone.size(), 1, kWait);
    QVERIFY(!watch.Connected());
    QTest::qWait(3 * kGrace.count());
    QCOMPARE(gone.size(), 1);
}

QTEST_GUILESS_MAIN(TestSessionBusWatch)
#include "tst_sessionbuswatch.moc"
