// One fetch's steps over real loopback connections, without a window: the
// request written once the connection is up, the response handed over whole
// when the peer closes, nothing handed over after an error or past the size
// bound, and the endpoint a connection is aimed at.

#include "Fetch.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>
#include <optional>
#include <sys/socket.h>

namespace {

// A client connection wired to FetchSteps as the window wires its list
// connection, recording each status text (repeats shown once) and what was
// handed over.
struct Fetcher {
    // Each status text FetchSteps reports, with a text equal to the one before it dropped.
    QStringList statuses;
    // Stays empty until the disconnect callback hands text over, which tells "nothing handed over"
    // apart from an empty response.
    std::optional<std::string> handedOver;
    // Counts hand-overs, so the tests can check that none happens twice.
    int handOvers = 0;
    FetchSteps steps{[this](const std::string& text) {
        const QString status = QString::fromStdString(text);
        if (statuses.isEmpty() || statuses.last() != status)
            statuses << status;
    }};
    // Has no parent. The Fetcher owns it for its whole life.
    qx::TClientSocket socket{nullptr};

    Fetcher()
    {
        // Each socket event is passed on to the matching FetchSteps step. The same steps object
        // serves every fetch opened on this socket.
        socket.OnConnect = [this](QObject*, qx::TCustomWinSocket* s) { steps.Connected(s); };
        socket.OnRead = [this](QObject*, qx::TCustomWinSocket* s) {
            // A false Read is answered by closing the socket. In the "past the bound" row the peer
            // stays open, so this close is what ends that fetch.
            if (!steps.Read(s))
                socket.Close();
        };
        socket.OnDisconnect = [this](QObject*, qx::TCustomWinSocket* s) {
            // The response is handed over through this callback only. The test keeps a copy and
            // counts the call.
            steps.Disconnected(s, [this](std::string& text) {
                handedOver = text;
                ++handOvers;
            });
        };
        socket.OnError = [this](QObject*, qx::TCustomWinSocket* s, qx::ErrorEvent, int& code) {
            // Keeps the number before code is cleared, so that the status text carries the
            // original error code.
            const int number = code;
            code = 0;
            if (steps.Failed(s, ErrorCodeText(number)))
                socket.Close();
        };
    }
    // FetchSteps keeps state per underlying socket, as the static Running(Socket()) checks show.
    // It is released here before the socket goes.
    ~Fetcher() { FetchSteps::Release(socket.Socket()); }

    bool open(quint16 port, const std::string& request)
    {
        socket.SetAddress("127.0.0.1");
        socket.SetPort(port);
        // Returns false when the fetch cannot even start, as in
        // openingRefusedAtOnceLeavesNoBuffer.
        return steps.Open(socket, request);
    }
};

quint16 closedPort()
{
    // Takes a free loopback port and stops listening when the server goes out of scope. A connect
    // to it is then expected to be refused, giving code 10061.
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    return server.serverPort();
}

void resetConnection(QTcpSocket* peer)
{
    // Linger on with a zero timeout makes the close below send a reset instead of a normal close,
    // which the fetcher reports as code 10054.
    linger hard{1, 0};
    ::setsockopt(static_cast<int>(peer->socketDescriptor()), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    peer->abort();
}

const std::string kRequest = "GET /people-l.html HTTP/1.0\r\nHost:example\r\n\r\n";
// Milliseconds that each QTRY wait and waitForNewConnection allow before failing.
constexpr int kWait = 20000;

} // namespace

class TestFetchSteps : public QObject {
    Q_OBJECT

private slots:
    void exchange_data();
    void exchange();
    void refusedConnectionHandsOverNothing();
    void openingRefusedAtOnceLeavesNoBuffer();
    void endingARunningFetchParsesNothingAndAllowsTheNext();
    void aimAt_data();
    void aimAt();
};

void TestFetchSteps::exchange_data()
{
    QTest::addColumn<QByteArrayList>("pieces");
    QTest::addColumn<QString>("end"); // how the peer ends: close, reset, or not at all
    QTest::addColumn<QStringList>("statuses");
    QTest::addColumn<std::optional<std::string>>("handedOver");

    // A clean close ends with an empty status text after "Reading". A close with no bytes skips
    // "Reading" entirely.
    const QStringList done{"Connected", "Reading", ""};
    QTest::newRow("one piece") << QByteArrayList{"HTTP/1.0 200 OK\r\n\r\n<table>"} << "close" << done
                               << std::optional<std::string>("HTTP/1.0 200 OK\r\n\r\n<table>");
    QTest::newRow("pieces joined in arrival order") << QByteArrayList{"HTTP/1.0 200", " OK\r\n", "\r\n", "<table>"} << "close" << done
                                                    << std::optional<std::string>("HTTP/1.0 200 OK\r\n\r\n<table>");
    QTest::newRow("NUL and high bytes kept") << QByteArrayList{QByteArray("a\0\x82\xa0z", 5)} << "close" << done
                                             << std::optional<std::string>(std::string("a\0\x82\xa0z", 5));
    QTest::newRow("closed without a byte") << QByteArrayList{} << "close" << QStringList{"Connected", ""} << std::optional<std::string>("");
    QTest::newRow("reset after part of the page") << QByteArrayList{"HTTP/1.0 200 OK\r\n"} << "reset"
                                                  << QStringList{"Connected", "Reading", "Error(ErrorCode=10054)"} << std::optional<std::string>();
    // The peer never closes, so only the size bound can end this fetch, and nothing is handed
    // over.
    QTest::newRow("one byte past the bound") << QByteArrayList{QByteArray(static_cast<qsizetype>(qx::MaxResponseBytes) + 1, 'x')} << "open"
                                             << QStringList{"Connected", "Reading", "Error"} << std::optional<std::string>();
}

void TestFetchSteps::exchange()
{
    QFETCH(QByteArrayList, pieces);
    QFETCH(QString, end);
    QFETCH(QStringList, statuses);
    QFETCH(std::optional<std::string>, handedOver);

    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    Fetcher fetcher;
    QVERIFY(fetcher.open(server.serverPort(), kRequest));
    // The fetch counts as running straight after Open, before the peer has even accepted.
    QVERIFY(FetchSteps::Running(fetcher.socket.Socket()));
    QVERIFY(server.waitForNewConnection(kWait));
    QTcpSocket* peer = server.nextPendingConnection();
    QByteArray request;
    // Gathers reads until the whole request has arrived, since it may come in more than one piece.
    QTRY_VERIFY_WITH_TIMEOUT((request += peer->readAll()).size() >= static_cast<qsizetype>(kRequest.size()), kWait);
    QCOMPARE(request.toStdString(), kRequest);

    for (const QByteArray& piece : pieces) {
        peer->write(piece);
        peer->flush();
        QTest::qWait(10); // apart, so that they arrive in reads of their own
    }
    // Waits until the data has been read, or the fetch has already ended, so that a reset cannot
    // overtake the bytes and change the statuses seen.
    if (!pieces.isEmpty())
        QTRY_VERIFY_WITH_TIMEOUT(fetcher.statuses.contains("Reading") || !FetchSteps::Running(fetcher.socket.Socket()), kWait);
    if (end == "close")
        peer->disconnectFromHost();
    else if (end == "reset")
        resetConnection(peer);
    // Waits until the fetch has ended for any reason. The "open" row ends only through the size
    // bound.
    QTRY_VERIFY_WITH_TIMEOUT(!FetchSteps::Running(fetcher.socket.Socket()), kWait);
    QTest::qWait(50); // whatever the connection still reports changes nothing

    QCOMPARE(fetcher.statuses, statuses);
    QCOMPARE(fetcher.handedOver, handedOver);
    // At most one hand-over in every row, including those that end with an error.
    QVERIFY(fetcher.handOvers <= 1);
    QVERIFY(!fetcher.socket.Active());
}

void TestFetchSteps::refusedConnectionHandsOverNothing()
{
    Fetcher fetcher;
    QVERIFY(fetcher.open(closedPort(), kRequest));
    QTRY_VERIFY_WITH_TIMEOUT(!FetchSteps::Running(fetcher.socket.Socket()), kWait);
    // A refused connect reports only its error. It never reaches "Connected".
    QCOMPARE(fetcher.statuses, QStringList{"Error(ErrorCode=10061)"});
    QCOMPARE(fetcher.handOvers, 0);
}

void TestFetchSteps::openingRefusedAtOnceLeavesNoBuffer()
{
    Fetcher fetcher; // neither host nor address
    // With no host or address set, Open fails at once. Nothing runs and no status "Connected" is
    // reported.
    QVERIFY(!fetcher.steps.Open(fetcher.socket, kRequest));
    QVERIFY(!FetchSteps::Running(fetcher.socket.Socket()));
    QVERIFY(!fetcher.statuses.contains("Connected"));
    QCOMPARE(fetcher.handOvers, 0);
}

void TestFetchSteps::endingARunningFetchParsesNothingAndAllowsTheNext()
{
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    Fetcher fetcher;
    QVERIFY(fetcher.open(server.serverPort(), kRequest));
    QVERIFY(server.waitForNewConnection(kWait));
    QTRY_COMPARE_WITH_TIMEOUT(fetcher.statuses, QStringList{"Connected"}, kWait);
    QTcpSocket* first = server.nextPendingConnection();
    first->write("HTTP/1.0 200 OK\r\n");
    QTRY_COMPARE_WITH_TIMEOUT(fetcher.statuses.last(), QStringLiteral("Reading"), kWait);

    // Ending from outside adds no status and hands nothing over, as the comparison below shows.
    FetchSteps::End(fetcher.socket);
    QVERIFY(!fetcher.socket.Active());
    QVERIFY(!FetchSteps::Running(fetcher.socket.Socket()));
    QCOMPARE(fetcher.statuses, (QStringList{"Connected", "Reading"}));

    // The next fetch on the same connection sends its own request and gets
    // its own response, with nothing of the first in it.
    QVERIFY(fetcher.steps.Open(fetcher.socket, "second"));
    QVERIFY(server.waitForNewConnection(kWait));
    QTcpSocket* second = server.nextPendingConnection();
    QByteArray request;
    QTRY_COMPARE_WITH_TIMEOUT(request += second->readAll(), QByteArray("second"), kWait);
    second->write("page");
    second->disconnectFromHost();
    QTRY_COMPARE_WITH_TIMEOUT(fetcher.handOvers, 1, kWait);
    // Only the second response is handed over, with nothing left from the first fetch's partial
    // read.
    QCOMPARE(fetcher.handedOver, std::optional<std::string>("page"));
}

void TestFetchSteps::aimAt_data()
{
    QTest::addColumn<bool>("proxy");
    QTest::addColumn<QString>("proxyAddr");
    QTest::addColumn<QString>("proxyPort");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("port");

    const QString direct = QString::fromStdString(qx::DirectHost);
    // A direct route leaves an address set before as it was: a host is set,
    // which makes the address count for nothing.
    QTest::newRow("direct") << false << "10.0.0.9" << "3128" << direct << "10.1.1.1" << 80;
    QTest::newRow("proxy by number") << true << "127.0.0.1" << "3128" << "" << "127.0.0.1" << 3128;
    // A port that is not a number gives 8080. A name as the proxy sets the host and leaves the
    // address empty.
    QTest::newRow("proxy by name, port not a number") << true << "proxy.example" << "x" << "proxy.example" << "" << 8080;
    // With no proxy address, host and address both end up empty and the port falls back to 8080.
    QTest::newRow("proxy without address") << true << "" << "" << "" << "" << 8080;
}

void TestFetchSteps::aimAt()
{
    QFETCH(bool, proxy);
    QFETCH(QString, proxyAddr);
    QFETCH(QString, proxyPort);
    QFETCH(QString, host);
    QFETCH(QString, address);
    QFETCH(int, port);

    qx::TClientSocket socket(nullptr);
    // These start values show which fields AimAt overwrites and which it leaves alone.
    socket.SetHost("before.example");
    socket.SetAddress("10.1.1.1");
    socket.SetPort(1);
    const FetchRoute route = ChooseRoute(proxy, proxyAddr.toStdString(), proxyPort.toStdString());
    // In every row the route's Proxy follows the flag, even when the proxy address is empty.
    QCOMPARE(route.Proxy, proxy);
    AimAt(socket, route);
    QCOMPARE(QString::fromStdString(socket.Host()), host);
    QCOMPARE(QString::fromStdString(socket.Address()), address);
    QCOMPARE(socket.Port(), port);
}

QTEST_MAIN(TestFetchSteps)
#include "tst_fetchsteps.moc"
