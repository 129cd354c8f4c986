// Notices over the program's own bus connection: against a real dbus-daemon
// with a recording stand-in for the notification service, and against
// sockets that are not a working bus.

#include "BusNotice.h"
#include "PrivateSessionBus.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QtTest>
#include <memory>

namespace {

constexpr int kWait = 10000;

// Points the process's session bus at address for one test.
class SessionAddress {
public:
    explicit SessionAddress(const QByteArray& address) : m_saved(qgetenv("DBUS_SESSION_BUS_ADDRESS"))
    {
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);
    }
    ~SessionAddress() { qputenv("DBUS_SESSION_BUS_ADDRESS", m_saved); }

private:
    QByteArray m_saved;
};

} // namespace

class TestBusNotice : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void noticesBeforeTheHandshakeAllArrive();
    void textTheBusWouldRejectIsMended();
    void noBusRefusesAtOnce_data();
    void noBusRefusesAtOnce();
    void brokenBusRefuses_data();
    void brokenBusRefuses();
    void busGoneAndBackReconnects();

private:
    PrivateSessionBus m_bus;
};

void TestBusNotice::initTestCase()
{
    QVERIFY2(!m_bus.address().isEmpty(), "dbus-daemon did not start");
}

void TestBusNotice::noticesBeforeTheHandshakeAllArrive()
{
    NotificationRecorder recorder(m_bus.address());
    QVERIFY(recorder.start());
    BusNotice notice(QStringLiteral("Quorrix"), QStringLiteral("quorrix"));
    QSignalSpy refused(&notice, &BusNotice::Refused);
    for (int i = 1; i <= 3; ++i)
        notice.Show(QStringLiteral("友好の人がオンラインです"), QString::number(i));
    QTRY_COMPARE_WITH_TIMEOUT(recorder.notices().size(), 3, kWait);
    for (int i = 0; i < 3; ++i)
        QCOMPARE(recorder.notices()[i].body, QString::number(i + 1));
    QCOMPARE(refused.size(), 0);
}

// A member's place may hold anything the page did: a zero byte or an unpaired
// surrogate would make the bus drop the connection, and every notice after.
void TestBusNotice::textTheBusWouldRejectIsMended()
{
    NotificationRecorder recorder(m_bus.address());
    QVERIFY(recorder.start());
    BusNotice notice(QStringLiteral("Quorrix"), QStringLiteral("quorrix"));
    QSignalSpy refused(&notice, &BusNotice::Refused);
    const QString broken = QStringLiteral("a") + QChar(0) + QChar(0xD800) + QStringLiteral("b");
    notice.Show(broken, broken);
    notice.Show(QStringLiteral("next"), QStringLiteral("after"));
    QTRY_COMPARE_WITH_TIMEOUT(recorder.notices().size(), 2, kWait);
    QCOMPARE(recorder.notices()[0].summary.front(), QLatin1Char('a'));
    QCOMPARE(recorder.notices()[0].summary.back(), QLatin1Char('b'));
    QVERIFY(!recorder.notices()[0].summary.contains(QChar(0)));
    QCOMPARE(recorder.notices()[1].summary, QStringLiteral("next"));
    QCOMPARE(refused.size(), 0);
}

void TestBusNotice::noBusRefusesAtOnce_data()
{
    QTest::addColumn<QByteArray>("address");
    QTest::newRow("no socket at the path") << QByteArray("unix:path=/nonexistent/quorrix-bus");
    QTest::newRow("only a transport we do not speak") << QByteArray("tcp:host=127.0.0.1,port=1");
    QTest::newRow("not an address") << QByteArray("garbage");
}

void TestBusNotice::noBusRefusesAtOnce()
{
    QFETCH(QByteArray, address);
    const SessionAddress session(address);
    BusNotice notice(QStringLiteral("Quorrix"), QStringLiteral("quorrix"));
    QSignalSpy refused(&notice, &BusNotice::Refused);
    notice.Show(QStringLiteral("title"), QStringLiteral("body"));
    QCOMPARE(refused.size(), 1);
    QCOMPARE(refused.first().at(0).toString(), QStringLiteral("title"));
    QCOMPARE(refused.first().at(1).toString(), QStringLiteral("body"));
}

// A socket where the bus should be that refuses the handshake, never
// answers, hangs up, or sends what is no message: every notice comes back,
// within the answer time at the latest.
void TestBusNotice::brokenBusRefuses_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("hangUp");
    QTest::newRow("handshake refused") << QByteArray("REJECTED EXTERNAL\r\n") << false;
    QTest::newRow("no answer") << QByteArray() << false;
    QTest::newRow("hangs up") << QByteArray() << true;
    QTest::newRow("no message after the handshake") << QByteArray("OK 0123456789abcdef0123456789abcdef\r\nXXXXXXXXXXXXXXXXXXXX") << false;
    QTest::newRow("accepted, then silence") << QByteArray("OK 0123456789abcdef0123456789abcdef\r\n") << false;
}

void TestBusNotice::brokenBusRefuses()
{
    QFETCH(QByteArray, answer);
    QFETCH(bool, hangUp);
    QTemporaryDir folder;
    QLocalServer server;
    QVERIFY(server.listen(folder.filePath(QStringLiteral("bus"))));
    std::unique_ptr<QLocalSocket> client;
    connect(&server, &QLocalServer::newConnection, this, [&] {
        client.reset(server.nextPendingConnection());
        connect(client.get(), &QLocalSocket::readyRead, client.get(), [&] {
            client->readAll();
            if (hangUp)
                client->disconnectFromServer();
            else if (!answer.isEmpty())
                client->write(std::exchange(answer, {}));
        });
    });
    const SessionAddress session("unix:path=" + server.fullServerName().toUtf8());
    BusNotice notice(QStringLiteral("Quorrix"), QStringLiteral("quorrix"), nullptr, 500);
    QSignalSpy refused(&notice, &BusNotice::Refused);
    notice.Show(QStringLiteral("first"), QStringLiteral("1"));
    notice.Show(QStringLiteral("second"), QStringLiteral("2"));
    QTRY_COMPARE_WITH_TIMEOUT(refused.size(), 2, kWait);
    QCOMPARE(refused[0].at(0).toString(), QStringLiteral("first"));
    QCOMPARE(refused[1].at(0).toString(), QStringLiteral("second"));
}

// The desktop's bus restarted between two notices: the first after it has
// gone comes back, the next goes to the new bus.
void TestBusNotice::busGoneAndBackReconnects()
{
    const SessionAddress restored(qgetenv("DBUS_SESSION_BUS_ADDRESS"));
    auto first = std::make_unique<PrivateSessionBus>();
    QVERIFY(!first->address().isEmpty());
    auto recorder = std::make_unique<NotificationRecorder>(first->address());
    QVERIFY(recorder->start());
    BusNotice notice(QStringLiteral("Quorrix"), QStringLiteral("quorrix"));
    QSignalSpy refused(&notice, &BusNotice::Refused);
    notice.Show(QStringLiteral("before"), {});
    QTRY_COMPARE_WITH_TIMEOUT(recorder->notices().size(), 1, kWait);
    recorder.reset();
    first.reset();
    // The hang-up is heard when it comes, or at the next notice at the latest.
    QTest::qWait(100);
    notice.Show(QStringLiteral("while gone"), {});
    QTRY_COMPARE_WITH_TIMEOUT(refused.size(), 1, kWait);
    QCOMPARE(refused[0].at(0).toString(), QStringLiteral("while gone"));

    PrivateSessionBus second;
    QVERIFY(!second.address().isEmpty());
    NotificationRecorder again(second.address());
    QVERIFY(again.start());
    notice.Show(QStringLiteral("after"), {});
    QTRY_COMPARE_WITH_TIMEOUT(again.notices().size(), 1, kWait);
    QCOMPARE(again.notices()[0].summary, QStringLiteral("after"));
    QCOMPARE(refused.size(), 1);
}

QTEST_GUILESS_MAIN(TestBusNotice)
#include "tst_busnotice.moc"
