// The watcher's tie to its session's bus: where the bus is looked for, and
// what a bus that goes, or goes and comes back, does to the tie.

#include "SessionBusLink.h"

#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace std::chrono_literals;

namespace {

// A bus daemon at a fixed socket path, which a second one started after the
// first has gone takes again: a bus restarted at the same address.
class BusAtPath {
public:
    // Writes a session bus configuration that listens on a socket named bus in the folder, with a
    // policy that allows every send, eavesdrop and name.
    explicit BusAtPath(const QString& folder)
        : m_folder(folder)
    {
        QFile file(m_folder + "/bus.conf");
        file.open(QIODevice::WriteOnly);
        file.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                   " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                   "<busconfig><type>session</type><listen>unix:path=" +
                   m_folder.toUtf8() +
                   "/bus</listen>"
                   "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                   "<allow own=\"*\"/></policy></busconfig>\n");
    }
    ~BusAtPath() { stop(); }

    QString address() const { return "unix:path=" + m_folder + "/bus"; }

    // Waits for the daemon to start and then for its first output, the address printed by
    // --print-address, before reporting success.
    bool start()
    {
        m_daemon.start("dbus-daemon", {"--config-file=" + m_folder + "/bus.conf", "--nofork", "--print-address"});
        return m_daemon.waitForStarted(5000) && m_daemon.waitForReadyRead(5000);
    }
    void stop()
    {
        m_daemon.terminate();
        m_daemon.waitForFinished(5000);
        // Removes the socket file, so a later start finds the path free.
        QFile::remove(m_folder + "/bus");
    }

private:
    QString m_folder;
    QProcess m_daemon;
};

} // namespace

class TestSessionBusLink : public QObject {
    Q_OBJECT
private slots:
    void sessionAddress_data();
    void sessionAddress();
    void holdsNothingWithoutABus();
    void goneOnceTheBusHasBeenGoneAWhile();
    void keptWhenTheBusComesBack();
};

void TestSessionBusLink::sessionAddress_data()
{
    QTest::addColumn<QByteArray>("address");
    QTest::addColumn<QByteArray>("runtime");
    QTest::addColumn<QString>("expected");
    // A set DBUS_SESSION_BUS_ADDRESS wins over the runtime folder; an empty one counts as unset,
    // and the runtime folder then gives unix:path=<folder>/bus.
    QTest::newRow("address set") << QByteArray("unix:path=/run/user/1000/bus") << QByteArray("/tmp/other") << "unix:path=/run/user/1000/bus";
    QTest::newRow("address empty, runtime folder") << QByteArray("") << QByteArray("/run/user/1000") << "unix:path=/run/user/1000/bus";
    QTest::newRow("runtime folder alone") << QByteArray() << QByteArray("/run/user/1000") << "unix:path=/run/user/1000/bus";
    // Some bytes are escaped as lowercase %xx: the blank becomes %20, the semicolon %3b, the
    // equals sign %3d.
    QTest::newRow("runtime folder escaped") << QByteArray() << QByteArray("/tmp/a b;c=\x83\x5c") << "unix:path=/tmp/a%20b%3bc%3d%83\\/bus";
    // A relative runtime folder, like no folder at all, yields an empty address.
    QTest::newRow("relative runtime folder") << QByteArray() << QByteArray("run/user") << "";
    QTest::newRow("neither") << QByteArray() << QByteArray() << "";
}

void TestSessionBusLink::sessionAddress()
{
    QFETCH(QByteArray, address);
    QFETCH(QByteArray, runtime);
    QFETCH(QString, expected);
    // A null QByteArray becomes nullptr, as getenv gives for an unset variable, which the rows
    // keep apart from an empty value.
    QCOMPARE(SessionBusLink::SessionAddress(address.isNull() ? nullptr : address.constData(), runtime.isNull() ? nullptr : runtime.constData()),
             expected);
}

void TestSessionBusLink::holdsNothingWithoutABus()
{
    QTemporaryDir folder;
    SessionBusLink link(10ms);
    // Neither an empty address nor a socket path with no daemon behind it can be held.
    QVERIFY(!link.Hold(QString()));
    QVERIFY(!link.Hold("unix:path=" + folder.filePath("bus")));
    QVERIFY(!link.Held());
}

void TestSessionBusLink::goneOnceTheBusHasBeenGoneAWhile()
{
    QTemporaryDir folder;
    BusAtPath bus(folder.path());
    QVERIFY(bus.start());
    SessionBusLink link(10ms);
    QSignalSpy gone(&link, &SessionBusLink::Gone);
    QVERIFY(link.Hold(bus.address()));
    bus.stop();
    QTRY_COMPARE_WITH_TIMEOUT(gone.size(), 1, 10000);
    // Gone is emitted once: a further 200 ms, twenty of the link's seconds, brings no second
    // emission.
    QTest::qWait(200);
    QCOMPARE(gone.size(), 1);
}

void TestSessionBusLink::keptWhenTheBusComesBack()
{
    QTemporaryDir folder;
    BusAtPath bus(folder.path());
    QVERIFY(bus.start());
    // 30 seconds of 50 ms: 1.5 s to come back in, tried every 250 ms.
    SessionBusLink link(50ms);
    QSignalSpy gone(&link, &SessionBusLink::Gone);
    QVERIFY(link.Hold(bus.address()));
    bus.stop();
    // The daemon is back at the same address at once, well inside the 1.5 s the link allows.
    QVERIFY(bus.start());
    // Waiting 2.5 s, past that 1.5 s, shows the link kept without Gone.
    QTest::qWait(2500);
    QCOMPARE(gone.size(), 0);
    // Held anew: the bus's next end counts from then.
    bus.stop();
    QTRY_COMPARE_WITH_TIMEOUT(gone.size(), 1, 10000);
}

QTEST_GUILESS_MAIN(TestSessionBusLink)
#include "tst_sessionbuslink.moc"
