// The client connection component on real loopback connections: the order of
// its events, the error numbers it reports, the endpoint rules while active,
// and closing at awkward moments.

#include "Application.h"
#include "ClientSocket.h"
#include "Error.h"
#include "TestRun.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>
#include <cerrno>
#include <sys/socket.h>

using namespace qx;

namespace {

// Records every event of a component as one line.
struct Recorder {
    // One entry per handler call, in call order: "connect", "read", "disconnect", or "error N",
    // where N is the code the handler received before it zeroed it.
    QStringList events;
    // Every ReceiveText result appended in order, so tests can compare the whole stream however
    // the reads were split.
    std::string received;

    // Replaces all four handlers of the component. A test that needs more in one event overwrites
    // that single handler after this call, as exchangeAndPeerClose does with OnConnect.
    void attach(TClientSocket& socket)
    {
        socket.OnConnect = [this](QObject*, TCustomWinSocket*) { events << "connect"; };
        socket.OnRead = [this](QObject*, TCustomWinSocket* s) {
            events << "read";
            received += s->ReceiveText();
        };
        socket.OnDisconnect = [this](QObject*, TCustomWinSocket*) { events << "disconnect"; };
        socket.OnError = [this](QObject*, TCustomWinSocket*, ErrorEvent, int& code) {
            events << QStringLiteral("error %1").arg(code);
            // Zeroing the code marks the error as handled. unresolvableName shows that a code left
            // nonzero leads to one error box.
            code = 0;
        };
    }
    // A run counts as over once a disconnect was recorded or the latest event is an error.
    // resetByPeer shows that an error can end a connection with no disconnect after it.
    bool ended() const { return events.contains("disconnect") || (!events.isEmpty() && events.last().startsWith("error")); }
};

// Takes a free loopback port from a listener that is destroyed on return. Nothing listens there
// afterwards, so refusedGivesErrorOnly expects the refusal code 10061.
quint16 closedPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    return server.serverPort();
}

// Milliseconds for each QTRY wait and for waitForNewConnection on loopback traffic.
constexpr int kWait = 10000;
// Name lookups go through the system's resolver, which may wait for servers.
constexpr int kLookupWait = 60000;

} // namespace

class TestClientSocket : public QObject {
    Q_OBJECT

private slots:
    void winsockNumbers_data();
    void winsockNumbers();
    void exchangeAndPeerClose();
    void hostNameIsResolved();
    void refusedGivesErrorOnly();
    void resetByPeer();
    void failedWriteReportsInsideTheCall();
    void refusedOnTheSpotClosesThenRaises();
    void noEndpointRaisesAtOnce();
    void endpointFixedWhileActive();
    void unresolvableName_data();
    void unresolvableName();
    void handlersCopiedToAnotherComponent();
    void destroyingOpenComponentCallsNothing();
    void abandonedLookup_data();
    void abandonedLookup();
    void closingInsideHandlerIsSafe_data();
    void closingInsideHandlerIsSafe();
};

// Pairs each errno value with the number WinsockError must return for it. Two system values share
// one result: both ECONNRESET and EPIPE give 10054.
void TestClientSocket::winsockNumbers_data()
{
    QTest::addColumn<int>("system");
    QTest::addColumn<int>("winsock");
    QTest::newRow("refused") << ECONNREFUSED << 10061;
    QTest::newRow("timed out") << ETIMEDOUT << 10060;
    QTest::newRow("reset") << ECONNRESET << 10054;
    QTest::newRow("broken pipe counts as reset") << EPIPE << 10054;
    QTest::newRow("network unreachable") << ENETUNREACH << 10051;
    QTest::newRow("host unreachable") << EHOSTUNREACH << 10065;
    QTest::newRow("aborted") << ECONNABORTED << 10053;
    QTest::newRow("address not available") << EADDRNOTAVAIL << 10049;
    QTest::newRow("not connected") << ENOTCONN << 10057;
    QTest::newRow("address family not supported") << EAFNOSUPPORT << 10047;
    QTest::newRow("blocked by a firewall rule is access denied") << EPERM << 10013;
    QTest::newRow("out of memory is out of buffers") << ENOMEM << 10055;
}

void TestClientSocket::winsockNumbers()
{
    QFETCH(int, system);
    QFETCH(int, winsock);
    QCOMPARE(WinsockError(system), winsock);
}

void TestClientSocket::exchangeAndPeerClose()
{
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    TClientSocket socket(nullptr);
    Recorder recorder;
    recorder.attach(socket);
    // Overrides the recorder's connect handler so that it sends from inside the event; SendText
    // must report all 5 bytes of "hello" as written.
    socket.OnConnect = [&](QObject*, TCustomWinSocket* s) {
        recorder.events << "connect";
        QCOMPARE(s->SendText("hello"), 5);
    };
    socket.SetAddress("127.0.0.1");
    // For a server on port 5000, 5000 + 65536 = 70536, whose low 16 bits are 5000 again, so the
    // connection still reaches the server.
    socket.SetPort(server.serverPort() + 65536); // only the low 16 bits count
    socket.SetActive(true);
    // The component is active as soon as SetActive returns, before the server has accepted.
    QVERIFY(socket.Active());
    QVERIFY(server.waitForNewConnection(kWait));
    QTcpSocket* peer = server.nextPendingConnection();
    QByteArray request;
    // readAll can deliver the request in several pieces, so each retry appends to request until
    // the whole text has arrived.
    QTRY_VERIFY_WITH_TIMEOUT((request += peer->readAll()) == "hello", kWait);
    std::string sent;
    // Each part is awaited before the next one is sent, which keeps parts from merging into one
    // read; that is why at least five read events are expected below.
    for (int i = 0; i < 5; ++i) {
        const QByteArray part = "part" + QByteArray::number(i) + ";";
        sent += part.toStdString();
        peer->write(part);
        peer->flush();
        QTRY_COMPARE_WITH_TIMEOUT(recorder.received, sent, kWait); // one read event per part at least
    }
    peer->disconnectFromHost();
    QTRY_VERIFY_WITH_TIMEOUT(recorder.ended(), kWait);
    QCOMPARE(recorder.received, std::string("part0;part1;part2;part3;part4;"));
    // Not exactly five, since a single part may also arrive split over two reads.
    QVERIFY(recorder.events.count("read") >= 5);
    QCOMPARE(recorder.events.first(), QStringLiteral("connect"));
    QCOMPARE(recorder.events.last(), QStringLiteral("disconnect"));
    QCOMPARE(recorder.events.count("disconnect"), 1);
    QVERIFY(!socket.Active());

    // The same component opens again.
    socket.SetActive(true);
    // Reopening uses the stored endpoint and handlers. The second disconnect shows that the
    // recorder stays attached across the first close.
    QVERIFY(server.waitForNewConnection(kWait));
    server.nextPendingConnection()->disconnectFromHost();
    QTRY_COMPARE_WITH_TIMEOUT(recorder.events.count("disconnect"), 2, kWait);
}

void TestClientSocket::hostNameIsResolved()
{
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    TClientSocket socket(nullptr);
    Recorder recorder;
    recorder.attach(socket);
    socket.SetHost("localhost");
    socket.SetAddress("255.255.255.255"); // disregarded when there is a host
    socket.SetPort(server.serverPort());
    socket.SetActive(true);
    // Only the connect is awaited: the name must resolve to the loopback address the server
    // listens on, and the address set above must not be used.
    QTRY_VERIFY_WITH_TIMEOUT(recorder.events.contains("connect"), kWait);
}

void TestClientSocket::refusedGivesErrorOnly()
{
    TClientSocket socket(nullptr);
    Recorder recorder;
    recorder.attach(socket);
    socket.SetAddress("127.0.0.1");
    socket.SetPort(closedPort());
    socket.SetActive(true);
    QTRY_VERIFY_WITH_TIMEOUT(recorder.ended(), kWait);
    // The pause after the end gives a late disconnect or a second error time to arrive, so the
    // exact comparison shows that a refusal raises one error and nothing else.
    QTest::qWait(100);
    QCOMPARE(recorder.events, QStringList{"error 10061"});
    QVERIFY(!socket.Active());
}

void TestClientSocket::resetByPeer()
{
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    TClientSocket socket(nullptr);
    Recorder recorder;
    recorder.attach(socket);
    socket.SetAddress("127.0.0.1");
    socket.SetPort(server.serverPort());
    socket.SetActive(true);
    QVERIFY(server.waitForNewConnection(kWait));
    QTcpSocket* peer = server.nextPendingConnection();
    QTRY_VERIFY_WITH_TIMEOUT(recorder.events.contains("connect"), kWait);
    peer->write("some bytes");
    peer->flush();
    QTRY_COMPARE_WITH_TIMEOUT(recorder.received, std::string("some bytes"), kWait);
    // Linger on with time 0 makes the peer's abort send a reset instead of a normal close, and the
    // reset produces error 10054 here.
    linger hard{1, 0};
    ::setsockopt(static_cast<int>(peer->socketDescriptor()), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    peer->abort();
    QTRY_VERIFY_WITH_TIMEOUT(recorder.ended(), kWait);
    QCOMPARE(recorder.events.last(), QStringLiteral("error 10054"));
    // The handler returned code 0 without closing, so the error ends the run and no disconnect
    // follows.
    QVERIFY(!recorder.events.contains("disconnect"));
    QVERIFY(socket.Active()); // broken, not closed: closing is up to the handlers
    // An explicit Close is still needed to leave the active state after a reset.
    socket.Close();
    QVERIFY(!socket.Active());
}

void TestClientSocket::failedWriteReportsInsideTheCall()
{
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    TClientSocket socket(nullptr);
    Recorder recorder;
    recorder.attach(socket);
    // Answers from inside the read event; by then the connection has been reset, so this write
    // fails.
    socket.OnRead = [&](QObject*, TCustomWinSocket* s) {
        recorder.events << "read";
        const int sent = s->SendText("answer");
        recorder.events << QStringLiteral("sent %1").arg(sent);
    };
    socket.SetAddress("127.0.0.1");
    socket.SetPort(server.serverPort());
    socket.SetActive(true);
    QVERIFY(server.waitForNewConnection(kWait));
    QTcpSocket* peer = server.nextPendingConnection();
    QTRY_VERIFY_WITH_TIMEOUT(recorder.events.contains("connect"), kWait);
    // The bytes and the reset are both there before the component looks.
    peer->write("x");
    peer->flush();
    linger hard{1, 0};
    ::setsockopt(static_cast<int>(peer->socketDescriptor()), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    peer->abort();
    // Five events are expected. Their order shows that the failing SendText raises the error event
    // and the disconnect before it returns -1 to the read handler that called it.
    QTRY_VERIFY_WITH_TIMEOUT(recorder.events.size() >= 5, kWait);
    QCOMPARE(recorder.events, (QStringList{"connect", "read", "error 10054", "disconnect", "sent -1"}));
    QVERIFY(!socket.Active());
}

void TestClientSocket::refusedOnTheSpotClosesThenRaises()
{
    // No route takes a stream to a multicast group: the attempt fails at once.
    TClientSocket socket(nullptr);
    Recorder recorder;
    recorder.attach(socket);
    socket.SetAddress("224.0.0.1");
    socket.SetPort(80);
    // The attempt fails inside SetActive: the disconnect handler runs before the exception leaves
    // the call, and no error event is raised.
    QVERIFY_THROWS_EXCEPTION(Error, socket.SetActive(true));
    QCOMPARE(recorder.events, QStringList{"disconnect"});
    QVERIFY(!socket.Active());
}

void TestClientSocket::noEndpointRaisesAtOnce()
{
    TClientSocket socket(nullptr);
    Recorder recorder;
    recorder.attach(socket);
    socket.SetPort(80);
    // Neither host nor address is set, so SetActive throws without calling any handler.
    QVERIFY_THROWS_EXCEPTION(Error, socket.SetActive(true));
    socket.SetAddress("not an address");
    // An address that is not numeric also throws at once; no lookup is started and no event
    // follows.
    QVERIFY_THROWS_EXCEPTION(Error, socket.SetActive(true));
    QVERIFY(!socket.Active());
    QVERIFY(recorder.events.isEmpty());
}

void TestClientSocket::endpointFixedWhileActive()
{
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    TClientSocket socket(nullptr);
    socket.SetHost("LocalHost");
    socket.SetPort(server.serverPort());
    socket.SetActive(true);
    // While active, setting the same host in another letter case or the same port is accepted.
    // Only a different value throws, as the next three lines check.
    socket.SetHost("localhost"); // the same name in another case
    socket.SetPort(server.serverPort());
    QVERIFY_THROWS_EXCEPTION(Error, socket.SetPort(server.serverPort() + 1));
    QVERIFY_THROWS_EXCEPTION(Error, socket.SetHost("elsewhere"));
    QVERIFY_THROWS_EXCEPTION(Error, socket.SetAddress("127.0.0.2"));
    socket.SetActive(true); // already active: nothing happens
    socket.Close();
    // After Close the endpoint can be changed again, and Port reads back the stored value.
    socket.SetPort(1);
    QCOMPARE(socket.Port(), 1);
}

void TestClientSocket::unresolvableName_data()
{
    // Whether the error handler zeroes the code, that is, marks the lookup error as handled.
    QTest::addColumn<bool>("handled");
    QTest::newRow("handled: the error event alone") << true;
    QTest::newRow("left unhandled: the error box names the lookup") << false;
}

// A name that cannot be resolved fails the connection as a refused one does:
// through the error event, with nothing opened.
void TestClientSocket::unresolvableName()
{
    QFETCH(bool, handled);
    std::vector<std::string> shown;
    // Every error box text is captured into shown, so the test counts the boxes instead of
    // displaying them.
    testrun::useErrorBox([&](const std::string& text) { shown.push_back(text); });
    TClientSocket socket(nullptr);
    Recorder recorder;
    recorder.attach(socket);
    // Starts as General, so the check below shows that the handler really received Lookup.
    ErrorEvent reported = ErrorEvent::General;
    socket.OnError = [&](QObject*, TCustomWinSocket*, ErrorEvent event, int& code) {
        recorder.events << QStringLiteral("error %1").arg(code);
        reported = event;
        if (handled)
            code = 0;
    };
    socket.SetHost("nowhere.invalid");
    socket.SetPort(80);
    socket.SetActive(true);
    // Uses the long wait because the failure comes from the system resolver.
    QTRY_VERIFY_WITH_TIMEOUT(recorder.ended(), kLookupWait);
    // One more event pass delivers anything queued behind the error, such as an error box, before
    // the capture is removed.
    QCoreApplication::processEvents();
    // Ends the capture before shown, which the capture refers to, goes out of scope.
    testrun::useErrorBox({});
    QCOMPARE(recorder.events.size(), 1);
    // Only the leading 1100 of the code is fixed here. QVERIFY2 prints every event on failure.
    QVERIFY2(recorder.events[0].startsWith("error 1100"), qPrintable(recorder.events.join(' ')));
    QCOMPARE(reported, ErrorEvent::Lookup);
    QVERIFY(!socket.Active());
    if (handled) {
        QCOMPARE(shown.size(), std::size_t(0));
    } else {
        QCOMPARE(shown.size(), std::size_t(1));
        // An unhandled lookup error's box names the asynchronous lookup and carries the code.
        QVERIFY(shown[0].find("ASync Lookup") != std::string::npos);
        QVERIFY(shown[0].find("1100") != std::string::npos);
    }
}

void TestClientSocket::handlersCopiedToAnotherComponent()
{
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    TClientSocket pattern(nullptr);
    Recorder recorder;
    recorder.attach(pattern);
    TClientSocket copy(nullptr);
    // The handlers are copied as functions. The copies still refer to the same recorder, so the
    // copy's connect lands in recorder.events.
    copy.OnConnect = pattern.OnConnect;
    copy.OnRead = pattern.OnRead;
    copy.OnDisconnect = pattern.OnDisconnect;
    copy.OnError = pattern.OnError;
    copy.SetAddress("127.0.0.1");
    copy.SetPort(server.serverPort());
    copy.SetActive(true);
    QTRY_VERIFY_WITH_TIMEOUT(recorder.events.contains("connect"), kWait);
}

void TestClientSocket::destroyingOpenComponentCallsNothing()
{
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    Recorder recorder;
    {
        TClientSocket socket(nullptr);
        recorder.attach(socket);
        socket.SetAddress("127.0.0.1");
        socket.SetPort(server.serverPort());
        socket.SetActive(true);
        QTRY_VERIFY_WITH_TIMEOUT(recorder.events.contains("connect"), kWait);
        // Clearing the events after connect lets the check below catch any handler that the
        // destructor calls.
        recorder.events.clear();
    }
    // The connection may already be queued from before the component was destroyed; the test waits
    // only if it is not.
    QVERIFY(server.hasPendingConnections() || server.waitForNewConnection(kWait));
    QTcpSocket* peer = server.nextPendingConnection();
    // The peer reaching the unconnected state shows that destroying the component closed the
    // connection.
    QTRY_COMPARE_WITH_TIMEOUT(peer->state(), QAbstractSocket::UnconnectedState, kWait);
    QVERIFY(recorder.events.isEmpty());
}

void TestClientSocket::abandonedLookup_data()
{
    QTest::addColumn<bool>("destroy");
    QTest::addColumn<QStringList>("events");
    QTest::newRow("closed: the socket it had is reported closed") << false << QStringList{"disconnect"};
    QTest::newRow("destroyed: nothing is reported") << true << QStringList{};
}

void TestClientSocket::abandonedLookup()
{
    QFETCH(bool, destroy);
    QFETCH(QStringList, events);
    // Each row looks up its own name, so a failure from one row's lookup cannot be counted in the
    // other row.
    const std::string name = destroy ? "destroyed-lookup.invalid" : "closed-lookup.invalid";
    std::vector<std::string> shown;
    testrun::useErrorBox([&](const std::string& text) { shown.push_back(text); });
    Recorder recorder;
    // Kept on the heap so that the row can delete it while its lookup is still outstanding.
    auto* abandoned = new TClientSocket(nullptr);
    recorder.attach(*abandoned);
    abandoned->SetHost(name);
    abandoned->SetPort(80);
    abandoned->SetActive(true);
    if (destroy)
        delete abandoned;
    else
        abandoned->Close();
    // A second lookup of the same name: once its failure is shown, the first
    // one's would have been too.
    TClientSocket witness(nullptr);
    // Unlike the abandoned component, the witness has no recorder. Its failure makes the only box
    // shown, and it has no handler that could mark the error as handled.
    witness.SetHost(name);
    witness.SetPort(80);
    witness.SetActive(true);
    // One box only: the witness's. A box from the abandoned lookup would make the count 2.
    QTRY_COMPARE_WITH_TIMEOUT(shown.size(), std::size_t(1), kLookupWait);
    QCoreApplication::processEvents();
    testrun::useErrorBox({});
    // Checked again after the extra event pass, so that a late box from the abandoned lookup is
    // also counted.
    QCOMPARE(shown.size(), std::size_t(1));
    // A closed component reports a disconnect for the socket its lookup held; a destroyed one
    // reports nothing.
    QCOMPARE(recorder.events, events);
    if (!destroy) {
        QVERIFY(!abandoned->Active());
        delete abandoned;
    }
}

void TestClientSocket::closingInsideHandlerIsSafe_data()
{
    QTest::addColumn<QString>("closingIn");
    QTest::addColumn<QStringList>("events");
    // Closing in connect ends the connection before the peer writes, so no read appears. Closing
    // in disconnect lets the read happen first.
    QTest::newRow("connect") << "connect" << QStringList{"connect", "disconnect"};
    QTest::newRow("read") << "read" << QStringList{"connect", "read", "disconnect"};
    QTest::newRow("disconnect") << "disconnect" << QStringList{"connect", "read", "disconnect"};
}

// The handler closes its own connection and lets its component go, as a
// profile connection does.
void TestClientSocket::closingInsideHandlerIsSafe()
{
    QFETCH(QString, closingIn);
    QFETCH(QStringList, events);
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    auto* socket = new TClientSocket(nullptr);
    // Becomes null once the deferred delete has run, so the test can see that the component is
    // gone without touching it.
    QPointer<TClientSocket> alive(socket);
    QStringList seen;
    auto event = [&](const QString& name, QObject* sender, TCustomWinSocket* s) {
        seen << name;
        if (name == "read")
            s->ReceiveText();
        if (name == closingIn) {
            s->Close();
            // deleteLater defers the destruction until control is back in the event loop, so the
            // component is not destroyed while its own handler is still running.
            sender->deleteLater();
        }
    };
    socket->OnConnect = [&](QObject* sender, TCustomWinSocket* s) { event("connect", sender, s); };
    socket->OnRead = [&](QObject* sender, TCustomWinSocket* s) { event("read", sender, s); };
    socket->OnDisconnect = [&](QObject* sender, TCustomWinSocket* s) { event("disconnect", sender, s); };
    socket->SetAddress("127.0.0.1");
    socket->SetPort(server.serverPort());
    socket->SetActive(true);
    QVERIFY(server.waitForNewConnection(kWait));
    QTcpSocket* peer = server.nextPendingConnection();
    QTRY_VERIFY_WITH_TIMEOUT(seen.contains("connect"), kWait);
    // In the connect row the component may already be deleted here, and then nothing more is sent.
    if (alive) {
        peer->write("x");
        peer->flush();
        // The wait also ends when the component is gone, since a deleted component raises no read.
        QTRY_VERIFY_WITH_TIMEOUT(!alive || seen.contains("read"), kWait);
        // The peer's close triggers the disconnect event that the disconnect row closes in.
        peer->disconnectFromHost();
    }
    // Every row must end with the component deleted through the handler's deleteLater.
    QTRY_VERIFY_WITH_TIMEOUT(alive.isNull(), kWait);
    // Events such as read may repeat; only the first occurrence of each name is compared.
    seen.removeDuplicates();
    QCOMPARE(seen, events);
}

QTEST_MAIN(TestClientSocket)
#include "tst_clientsocket.moc"
