// Notices over the program's own bus connection: against a real dbus-daemon
// with a recording stand-in for the notification service, and against
// sockets that are not a working bus.

#include "BusNotice.h"
#include "PrivateSessionBus.h"
#include "SessionBus.h"

#include <QDBusConnectionInterface>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QtTest>
#include <memory>

namespace {

constexpr int kWait = 10000;
// For the cases that wait for an answer that never comes.
constexpr int kShortAnswer = 500;

// Points the process's session bus at address for one test; an empty
// address leaves only the runtime folder, which holds no bus.
class SessionAddress {
public:
    explicit SessionAddress(const QByteArray& address)
        : m_address(qgetenv("DBUS_SESSION_BUS_ADDRESS")), m_runtime(qgetenv("XDG_RUNTIME_DIR"))
    {
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_emptyRuntime.path()));
    }
    ~SessionAddress()
    {
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_address);
        qputenv("XDG_RUNTIME_DIR", m_runtime);
    }

private:
    QByteArray m_address;
    QByteArray m_runtime;
    QTemporaryDir m_emptyRuntime;
};

// A socket where the bus should be, that answers what a client sends first
// as told, then nothing; or hangs up; or refuses every way in.
class FakeBus {
public:
    FakeBus(QByteArray answer, bool hangUp) : m_answer(std::move(answer)), m_hangUp(hangUp)
    {
        m_server.listen(m_folder.filePath(QStringLiteral("bus")));
        QObject::connect(&m_server, &QLocalServer::newConnection, &m_server, [this] {
            m_client.reset(m_server.nextPendingConnection());
            ++m_connections;
            QObject::connect(m_client.get(), &QLocalSocket::readyRead, m_client.get(), [this] {
                m_client->readAll();
                if (m_hangUp)
                    m_client->disconnectFromServer();
                else if (m_answer == kRefused)
                    m_client->write(m_answer);
                else if (!m_answer.isEmpty())
                    m_client->write(std::exchange(m_answer, {}));
            });
        });
    }
    static constexpr char kRefused[] = "REJECTED EXTERNAL\r\n";

    QByteArray address() const { return "unix:path=" + m_server.fullServerName().toUtf8(); }
    int connections() const { return m_connections; }

private:
    QTemporaryDir m_folder;
    QLocalServer m_server;
    std::unique_ptr<QLocalSocket> m_client;
    QByteArray m_answer;
    bool m_hangUp;
    int m_connections = 0;
};

// How many clicks the spy has seen once at least wanted have come and
// whatever came with them has been taken in too.
int settledClicks(QSignalSpy& clicks, int wanted)
{
    static_cast<void>(QTest::qWaitFor([&] { return clicks.size() >= wanted; }, kWait));
    QTest::qWait(200);
    return clicks.size();
}

} // namespace

class TestBusNotice : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void nothingTouchesTheBusBeforeTheFirstNotice();
    void noticesWhileConnectingAllArrive();
    void textTheBusWouldRejectIsMended_data();
    void textTheBusWouldRejectIsMended();
    void serviceAnswers_data();
    void serviceAnswers();
    void noBusRefuses_data();
    void noBusRefuses();
    void brokenBusRefuses_data();
    void brokenBusRefuses();
    void busThatNeverAnswersHoldsAnOpening();
    void busGoneAndBackReconnects();
    void clickFromTheOwnerOnItsNoticeOnly_data();
    void clickFromTheOwnerOnItsNoticeOnly();
    void formerOwnerIsNotHeard();

private:
    PrivateSessionBus m_bus;
};

void TestBusNotice::initTestCase()
{
    QVERIFY2(!m_bus.address().isEmpty(), "dbus-daemon did not start");
}

void TestBusNotice::nothingTouchesTheBusBeforeTheFirstNotice()
{
    FakeBus bus(FakeBus::kRefused, false);
    const SessionAddress session(bus.address());
    BusNotice notice(QStringLiteral("Quorrix"), QStringLiteral("quorrix"));
    QSignalSpy refused(&notice, &BusNotice::Refused);
    QTest::qWait(200);
    QCOMPARE(bus.connections(), 0);
    notice.Show(QStringLiteral("title"), QStringLiteral("body"));
    QTRY_COMPARE_WITH_TIMEOUT(refused.size(), 1, kWait);
    QCOMPARE(bus.connections(), 1);
}

// Notices shown while the connection is being opened are all sent once it
// is, in order, each with the program's name, icon, default action and
// desktop entry, the body's markup escaped.
void TestBusNotice::noticesWhileConnectingAllArrive()
{
    NotificationRecorder recorder(m_bus.address());
    QVERIFY(recorder.start());
    BusNotice notice(QStringLiteral("Quorrix"), QStringLiteral("example.quorrix.Quorrix"));
    QSignalSpy refused(&notice, &BusNotice::Refused);
    notice.Show(QStringLiteral("友好の人がオンラインです"), QStringLiteral("0901234567\n<b>09&0</b>"));
    notice.Show(QStringLiteral("2"), QStringLiteral("2"));
    notice.Show(QStringLiteral("3"), QStringLiteral("3"));
    QTRY_COMPARE_WITH_TIMEOUT(recorder.notices().size(), 3, kWait);
    const NotificationRecorder::Notice sent = recorder.notices().first();
    QCOMPARE(sent.appName, QStringLiteral("Quorrix"));
    QCOMPARE(sent.replacesId, 0u);
    QCOMPARE(sent.appIcon, QStringLiteral("example.quorrix.Quorrix"));
    QCOMPARE(sent.summary, QStringLiteral("友好の人がオンラインです"));
    QCOMPARE(sent.body, QStringLiteral("0901234567\n&lt;b&gt;09&amp;0&lt;/b&gt;"));
    QCOMPARE(sent.actions, (QStringList{QStringLiteral("default"), QStringLiteral("表示")}));
    QCOMPARE(sent.hints, (QVariantMap{{QStringLiteral("desktop-entry"), QStringLiteral("example.quorrix.Quorrix")}}));
    QCOMPARE(sent.timeout, -1);
    QCOMPARE(recorder.notices()[1].summary, QStringLiteral("2"));
    QCOMPARE(recorder.notices()[2].summary, QStringLiteral("3"));
    QCOMPARE(refused.size(), 0);
}

// A member's place may hold anything the page did: a zero or an unpaired
// surrogate would make the bus drop the connection, and every notice after.
void TestBusNotice::textTheBusWouldRejectIsMended_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("sent");
    const QString r(QChar(0xFFFD));
    const QString high(QChar(0xD842)), low(QChar(0xDFB7)); // 𠮷 as a pair
    QTest::newRow("zero") << (QStringLiteral("a") + QChar(0) + QStringLiteral("b")) << QStringLiteral("a") + r + QStringLiteral("b");
    QTest::newRow("lone first half") << QStringLiteral("a") + high + QStringLiteral("b") << QStringLiteral("a") + r + QStringLiteral("b");
    QTest::newRow("lone second half") << QStringLiteral("a") + low << QStringLiteral("a") + r;
    QTest::newRow("halves reversed") << low + high << r + r;
    QTest::newRow("first half at the end") << QStringLiteral("表") + high << QStringLiteral("表") + r;
    QTest::newRow("pair kept") << high + low + QStringLiteral("ソ") << high + low + QStringLiteral("ソ");
}

void TestBusNotice::textTheBusWouldRejectIsMended()
{
    QFETCH(QString, text);
    QFETCH(QString, sent);
    NotificationRecorder recorder(m_bus.address());
    QVERIFY(recorder.start());
    BusNotice notice(QStringLiteral("Quorrix"), QStringLiteral("quorrix"));
    QSignalSpy refused(&notice, &BusNotice::Refused);
    notice.Show(text, text);
    notice.Show(QStringLiteral("next"), QStringLiteral("after"));
    QTRY_COMPARE_WITH_TIMEOUT(recorder.notices().size(), 2, kWait);
    QCOMPARE(recorder.notices()[0].summary, sent);
    QCOMPARE(recorder.notices()[0].body, sent);
    QCOMPARE(recorder.notices()[1].summary, QStringLiteral("next"));
    QCOMPARE(refused.size(), 0);
}

// A notice the service does not take, however it does not, comes back;
// one it takes does not.
void TestBusNotice::serviceAnswers_data()
{
    QTest::addColumn<bool>("serviceUp");
    QTest::addColumn<NotificationRecorder::Answer>("answer");
    QTest::addColumn<bool>("refused");
    QTest::newRow("takes it") << true << NotificationRecorder::Answer::Id << false;
    QTest::newRow("answers with an error") << true << NotificationRecorder::Answer::Error << true;
    QTest::newRow("never answers") << true << NotificationRecorder::Answer::None << true;
    QTest::newRow("no one has the service's name") << false << NotificationRecorder::Answer::Id << true;
}

void TestBusNotice::serviceAnswers()
{
    QFETCH(bool, serviceUp);
    QFETCH(NotificationRecorder::Answer, answer);
    QFETCH(bool, refused);
    NotificationRecorder recorder(m_bus.address());
    recorder.answer(answer);
    if (serviceUp)
        QVERIFY(recorder.start());
    BusNotice notice(QStringLiteral("Quorrix"), QStringLiteral("quorrix"), nullptr, kShortAnswer);
    QSignalSpy refusals(&notice, &BusNotice::Refused);
    notice.Show(QStringLiteral("title"), QStringLiteral("body"));
    if (refused) {
        QTRY_COMPARE_WITH_TIMEOUT(refusals.size(), 1, kWait);
        QCOMPARE(refusals[0], (QList<QVariant>{QStringLiteral("title"), QStringLiteral("body")}));
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(recorder.notices().size(), 1, kWait);
        // Past the answer time: a notice taken is not refused later.
        QTest::qWait(2 * kShortAnswer);
        QCOMPARE(refusals.size(), 0);
    }
}

void TestBusNotice::noBusRefuses_data()
{
    QTest::addColumn<QByteArray>("address");
    QTest::newRow("no address, no bus in the runtime folder") << QByteArray();
    QTest::newRow("no socket at the path") << QByteArray("unix:path=/nonexistent/quorrix-bus");
    QTest::newRow("nothing behind a tcp address") << QByteArray("tcp:host=127.0.0.1,port=1");
    QTest::newRow("not an address") << QByteArray("garbage");
}

void TestBusNotice::noBusRefuses()
{
    QFETCH(QByteArray, address);
    const SessionAddress session(address);
    BusNotice notice(QStringLiteral("Quorrix"), QStringLiteral("quorrix"));
    QSignalSpy refused(&notice, &BusNotice::Refused);
    notice.Show(QStringLiteral("title"), QStringLiteral("body"));
    QTRY_COMPARE_WITH_TIMEOUT(refused.size(), 1, kWait);
    QCOMPARE(refused[0], (QList<QVariant>{QStringLiteral("title"), QStringLiteral("body")}));
}

// A socket where the bus should be that refuses the handshake, never
// answers, hangs up, or sends what is no message: every notice comes back,
// within the answer time at the latest.
void TestBusNotice::brokenBusRefuses_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("hangUp");
    QTest::newRow("handshake refused") << QByteArray(FakeBus::kRefused) << false;
    QTest::newRow("no answer") << QByteArray() << false;
    QTest::newRow("hangs up") << QByteArray() << true;
    QTest::newRow("no message after the handshake") << QByteArray("OK 0123456789abcdef0123456789abcdef\r\nXXXXXXXXXXXXXXXXXXXX") << false;
    QTest::newRow("accepted, then silence") << QByteArray("OK 0123456789abcdef0123456789abcdef\r\n") << false;
}

void TestBusNotice::brokenBusRefuses()
{
    QFETCH(QByteArray, answer);
    QFETCH(bool, hangUp);
    FakeBus bus(answer, hangUp);
    const SessionAddress session(bus.address());
    BusNotice notice(QStringLiteral("Quorrix"), QStringLiteral("quorrix"), nullptr, kShortAnswer);
    QSignalSpy refused(&notice, &BusNotice::Refused);
    notice.Show(QStringLiteral("first"), QStringLiteral("1"));
    notice.Show(QStringLiteral("second"), QStringLiteral("2"));
    QTRY_COMPARE_WITH_TIMEOUT(refused.size(), 2, kWait);
    QCOMPARE(refused[0].at(0).toString(), QStringLiteral("first"));
    QCOMPARE(refused[1].at(0).toString(), QStringLiteral("second"));
}

// Opening a connection to a bus that takes the connection and says nothing
// goes on until the bus hangs up; a notice meanwhile is refused at once.
void TestBusNotice::busThatNeverAnswersHoldsAnOpening()
{
    // An opening to a silent bus of a test before ends on its thread once
    // that bus has gone, which a loaded machine may take a while to run.
    QTRY_COMPARE_WITH_TIMEOUT(sessionbus::OpeningsUnderWay(), 0, kWait);
    auto bus = std::make_unique<FakeBus>(QByteArray(), false);
    const SessionAddress session(bus->address());
    BusNotice notice(QStringLiteral("Quorrix"), QStringLiteral("quorrix"), nullptr, kShortAnswer);
    QSignalSpy refused(&notice, &BusNotice::Refused);
    notice.Show(QStringLiteral("first"), {});
    QTRY_COMPARE_WITH_TIMEOUT(refused.size(), 1, kWait);
    QCOMPARE(sessionbus::OpeningsUnderWay(), 1);
    notice.Show(QStringLiteral("second"), {});
    QCOMPARE(refused.size(), 2);
    QCOMPARE(sessionbus::OpeningsUnderWay(), 1);
    bus.reset();
    QTRY_COMPARE_WITH_TIMEOUT(sessionbus::OpeningsUnderWay(), 0, kWait);
}

// The desktop's bus restarted between two notices: the first after it has
// gone comes back, the next goes to the new bus, and its click counts.
void TestBusNotice::busGoneAndBackReconnects()
{
    const SessionAddress restored(qgetenv("DBUS_SESSION_BUS_ADDRESS"));
    auto first = std::make_unique<PrivateSessionBus>();
    QVERIFY(!first->address().isEmpty());
    auto recorder = std::make_unique<NotificationRecorder>(first->address());
    QVERIFY(recorder->start());
    BusNotice notice(QStringLiteral("Quorrix"), QStringLiteral("quorrix"));
    QSignalSpy refused(&notice, &BusNotice::Refused);
    QSignalSpy clicked(&notice, &BusNotice::Clicked);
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
    again.click(again.notices()[0].id);
    QTRY_COMPARE_WITH_TIMEOUT(clicked.size(), 1, kWait);
    QCOMPARE(refused.size(), 1);
}

// Two notices up; something names the first, then the service's own click
// on the second comes after it.
void TestBusNotice::clickFromTheOwnerOnItsNoticeOnly_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<int>("clicks");
    QTest::newRow("the service's click") << "click" << 1;
    QTest::newRow("another action") << "other action" << 0;
    QTest::newRow("an id the service did not give us") << "other id" << 0;
    QTest::newRow("a notice the service has closed") << "closed" << 0;
    QTest::newRow("another connection's signal to all") << "impostor" << 0;
    QTest::newRow("another connection's signal to us alone") << "impostor to us" << 0;
}

void TestBusNotice::clickFromTheOwnerOnItsNoticeOnly()
{
    QFETCH(QString, what);
    QFETCH(int, clicks);
    NotificationRecorder recorder(m_bus.address());
    QVERIFY(recorder.start());
    BusNotice notice(QStringLiteral("Quorrix"), QStringLiteral("quorrix"));
    QSignalSpy clicked(&notice, &BusNotice::Clicked);
    notice.Show(QStringLiteral("first"), {});
    notice.Show(QStringLiteral("second"), {});
    QTRY_COMPARE_WITH_TIMEOUT(recorder.notices().size(), 2, kWait);
    const NotificationRecorder::Notice first = recorder.notices()[0];
    if (what == "click") {
        recorder.click(first.id);
    } else if (what == "other action") {
        recorder.click(first.id, QStringLiteral("other"));
    } else if (what == "other id") {
        recorder.click(first.id + 7);
    } else if (what == "closed") {
        recorder.close(first.id);
        recorder.click(first.id);
    } else {
        const QString name = QStringLiteral("impostor");
        QDBusConnection impostor = QDBusConnection::connectToBus(m_bus.address(), name);
        QDBusMessage signal = what == "impostor" ? QDBusMessage::createSignal(NotificationRecorder::path(), NotificationRecorder::service(),
                                                                             QStringLiteral("ActionInvoked"))
                                                 : QDBusMessage::createTargetedSignal(first.sender, NotificationRecorder::path(),
                                                                                      NotificationRecorder::service(), QStringLiteral("ActionInvoked"));
        signal << first.id << QStringLiteral("default");
        QVERIFY(impostor.send(signal));
        // Once the bus has answered this, it has passed the signal on.
        QVERIFY(impostor.interface()->isServiceRegistered(NotificationRecorder::service()));
        QDBusConnection::disconnectFromBus(name);
    }
    recorder.click(recorder.notices()[1].id);
    QCOMPARE(settledClicks(clicked, clicks + 1), clicks + 1);
}

// The service restarted: the one that gave the first notice its id no
// longer has the name, and its word on that id no longer counts.
void TestBusNotice::formerOwnerIsNotHeard()
{
    NotificationRecorder former(m_bus.address());
    QVERIFY(former.start());
    BusNotice notice(QStringLiteral("Quorrix"), QStringLiteral("quorrix"));
    QSignalSpy clicked(&notice, &BusNotice::Clicked);
    notice.Show(QStringLiteral("first"), {});
    QTRY_COMPARE_WITH_TIMEOUT(former.notices().size(), 1, kWait);
    former.stop();
    NotificationRecorder current(m_bus.address());
    QVERIFY(current.start());
    former.click(former.notices()[0].id);
    notice.Show(QStringLiteral("second"), {});
    QTRY_COMPARE_WITH_TIMEOUT(current.notices().size(), 1, kWait);
    current.click(current.notices()[0].id);
    QCOMPARE(settledClicks(clicked, 1), 1);
    QCOMPARE(current.notices()[0].id, former.notices()[0].id); // the same id, from another owner
}

QTEST_GUILESS_MAIN(TestBusNotice)
#include "tst_busnotice.moc"
