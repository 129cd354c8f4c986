// The background watcher program run as the login or the window's close runs
// it: in a folder of its own beside a window's settings, against the sample
// directory server, with its second shortened to a few milliseconds so that
// a night of refreshes takes moments.

#include "FolderPresence.h"
#include "HistoryQuery.h"
#include "MemberStore.h"
#include "OnlineFill.h"
#include "PrivateSessionBus.h"
#include "Requests.h"
#include "SampleServerProcess.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// One watch second in milliseconds: a 30-second interval is 0.3 s.
constexpr const char* kSecond = "10";

// A loopback port that nothing listens on.
quint16 closedPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    return server.serverPort();
}

// A folder holding the watcher program beside a window's files.
class WatchFolder {
public:
    WatchFolder()
    {
        QFile::copy(qEnvironmentVariable("QUORRIX_WATCHER"), path("quorrix-watch"));
    }

    QString path(const QString& name) const { return m_dir.filePath(name); }
    QString folder() const { return m_dir.path(); }

    void write(const QString& name, const QByteArray& bytes) const
    {
        QFile file(path(name));
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(bytes);
    }
    QByteArray read(const QString& name) const
    {
        QFile file(path(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<none>");
    }

    // The window's settings: the watch and its going on in the background
    // asked for, the list fetched through the proxy at proxy:port.
    void writeSettings(quint16 port, const QByteArray& address = "http://www.webphone.example/people-l.html",
                       const QByteArray& watch = "USE=1\r\nINTERVAL=30\r\nNOTIFY=1\r\nBACKGROUND=1\r\n",
                       const QByteArray& proxy = "127.0.0.1") const
    {
        write("quorrix.INI", "[Proxy]\r\nUSE=1\r\nADDR=" + proxy + "\r\nPORT=" + QByteArray::number(port) + "\r\n[URLLIST]\r\nURL0=" + address +
                                  "\r\n[WATCH]\r\n" + watch);
    }

    // Starts the watcher; environment changes go over the test's own. Its
    // standard error goes to the test's unless channels says otherwise.
    void start(QProcess& process, const QStringList& unset = {},
               QProcess::ProcessChannelMode channels = QProcess::ForwardedErrorChannel) const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QUORRIX_WATCH_SECOND", kSecond);
        for (const QString& name : unset)
            environment.remove(name);
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(channels);
        process.start(path("quorrix-watch"), {});
        process.waitForStarted(5000);
    }

    QString history() const { return path("History.db"); }
    int fills() const { return queryHistoryFile(history(), "SELECT count(*) FROM fills").toInt(); }
    QString watcher(const char* column) const
    {
        return queryHistoryFile(history(), (std::string("SELECT ") + column + " FROM watcher").c_str());
    }

    // Every file of the folder with its bytes, the history's own aside.
    QMap<QString, QByteArray> othersThanHistory() const
    {
        QMap<QString, QByteArray> files;
        for (const QString& name : QDir(folder()).entryList(QDir::Files | QDir::Hidden))
            if (!name.startsWith("History.db"))
                files.insert(name, read(name));
        return files;
    }

private:
    QTemporaryDir m_dir;
};

bool endsNormally(QProcess& process, int waitMs = 5000)
{
    return process.waitForFinished(waitMs) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

void signal(QProcess& process, int number)
{
    ::kill(static_cast<pid_t>(process.processId()), number);
}

} // namespace

class TestBackgroundWatcher : public QObject {
    Q_OBJECT
private slots:
    void recordsAndWritesNothingElse();
    void endsOnTheSessionsSignals_data();
    void endsOnTheSessionsSignals();
    void startsOnlyWhenAsked_data();
    void startsOnlyWhenAsked();
    void oneWatcherPerFolder();
    void windowTakesTheWatchOver();
    void keepsRunningThroughFailures_data();
    void keepsRunningThroughFailures();
    void backsOffAndComesBack();
    void historyNotOursIsLeftAlone();
    void keepsRunningOnAFullDisk_data();
    void keepsRunningOnAFullDisk();
    void killedAtAnyMoment();
    void friendsNoticedAndClickOpensTheWindow();
    void firstPageAfterFailuresOnlySetsTheStart();
    void unresolvableProxyFailsAtOnceAndQuietly();
    void runsWithoutSessionBus();
};

void TestBackgroundWatcher::recordsAndWritesNothingElse()
{
    SampleServerProcess server;
    WatchFolder folder;
    folder.writeSettings(server.port());
    folder.write("Flag.TXT", "0001=1\r\n");
    folder.write("Prof.TXT", "0001=\x95\x5c\x83\x5c\r\n"); // 表ソ
    const QMap<QString, QByteArray> before = folder.othersThanHistory();

    QProcess watcher;
    folder.start(watcher);
    QTRY_VERIFY_WITH_TIMEOUT(folder.fills() >= 3, 20000);
    QVERIFY(queryHistoryFile(folder.history(), "SELECT count(*) FROM members").toInt() > 0);
    QCOMPARE(folder.watcher("failures"), QString("0"));
    QVERIFY(folder.watcher("refreshed").toLongLong() > 0);
    // The same request bytes as the window's refresh through the proxy.
    const std::string request = qx::BuildListRequest("http://www.webphone.example/people-l.html", true);
    QCOMPARE(server.recorded().value(0), QByteArray::fromStdString(request));

    signal(watcher, SIGTERM);
    QVERIFY(endsNormally(watcher));
    // The last connection closed writes the WAL back and removes it.
    QVERIFY(!QFile::exists(folder.history() + "-wal"));
    QCOMPARE(folder.othersThanHistory(), before);
    QCOMPARE(queryHistoryFile(folder.history(), "PRAGMA integrity_check"), QString("ok"));
}

void TestBackgroundWatcher::endsOnTheSessionsSignals_data()
{
    QTest::addColumn<int>("number");
    QTest::newRow("SIGTERM at logout") << int(SIGTERM);
    QTest::newRow("SIGINT from a terminal") << int(SIGINT);
    QTest::newRow("SIGHUP when the session's terminal goes") << int(SIGHUP);
}

void TestBackgroundWatcher::endsOnTheSessionsSignals()
{
    QFETCH(int, number);
    SampleServerProcess server;
    WatchFolder folder;
    folder.writeSettings(server.port());
    QProcess watcher;
    folder.start(watcher);
    QTRY_VERIFY_WITH_TIMEOUT(folder.fills() >= 1, 20000);
    signal(watcher, number);
    QVERIFY(endsNormally(watcher));
    QVERIFY(!QFile::exists(folder.history() + "-wal"));
    QCOMPARE(queryHistoryFile(folder.history(), "PRAGMA integrity_check"), QString("ok"));
}

void TestBackgroundWatcher::startsOnlyWhenAsked_data()
{
    QTest::addColumn<QByteArray>("watch");
    QTest::addColumn<bool>("settingsFile");
    QTest::newRow("no settings file") << QByteArray() << false;
    QTest::newRow("watch off") << QByteArray("USE=0\r\nBACKGROUND=1\r\n") << true;
    QTest::newRow("background off") << QByteArray("USE=1\r\nBACKGROUND=0\r\n") << true;
    QTest::newRow("background never chosen") << QByteArray("USE=1\r\n") << true;
    QTest::newRow("background not a number") << QByteArray("USE=1\r\nBACKGROUND=yes\r\n") << true;
}

void TestBackgroundWatcher::startsOnlyWhenAsked()
{
    QFETCH(QByteArray, watch);
    QFETCH(bool, settingsFile);
    WatchFolder folder;
    if (settingsFile)
        folder.writeSettings(closedPort(), "http://www.webphone.example/people-l.html", watch);
    QProcess watcher;
    folder.start(watcher);
    QVERIFY(endsNormally(watcher));
    QVERIFY(!QFile::exists(folder.history()));
}

void TestBackgroundWatcher::oneWatcherPerFolder()
{
    SampleServerProcess server;
    WatchFolder folder;
    folder.writeSettings(server.port());
    QProcess first;
    folder.start(first);
    QTRY_VERIFY_WITH_TIMEOUT(folder.fills() >= 1, 20000);

    QProcess second;
    folder.start(second);
    QVERIFY(endsNormally(second));
    QCOMPARE(first.state(), QProcess::Running);

    // A crash lets go of the folder: the next watcher takes it.
    first.kill();
    first.waitForFinished(5000);
    QProcess third;
    folder.start(third);
    const int recorded = folder.fills();
    QTRY_VERIFY_WITH_TIMEOUT(folder.fills() > recorded, 20000);
    QCOMPARE(third.state(), QProcess::Running);
    signal(third, SIGTERM);
    QVERIFY(endsNormally(third));
}

void TestBackgroundWatcher::windowTakesTheWatchOver()
{
    SampleServerProcess server;
    WatchFolder folder;
    folder.writeSettings(server.port());
    QProcess watcher;
    folder.start(watcher);
    QTRY_VERIFY_WITH_TIMEOUT(folder.fills() >= 1, 20000);

    auto window = std::make_unique<WindowPresence>(folder.folder().toStdString());
    QVERIFY(window->Held());
    QVERIFY(endsNormally(watcher));
    const int recorded = folder.fills();
    const qsizetype asked = server.recorded().size();

    // While a window is open, a watcher started (at login, say) ends at once.
    QProcess early;
    folder.start(early);
    QVERIFY(endsNormally(early));
    QCOMPARE(server.recorded().size(), asked);
    QCOMPARE(folder.fills(), recorded);

    // Closed, the window hands the watch back.
    window.reset();
    QProcess after;
    folder.start(after);
    QTRY_VERIFY_WITH_TIMEOUT(folder.fills() > recorded, 20000);
    signal(after, SIGTERM);
    QVERIFY(endsNormally(after));
}

void TestBackgroundWatcher::keepsRunningThroughFailures_data()
{
    QTest::addColumn<QByteArray>("mode");
    QTest::addColumn<bool>("proxyDown");
    QTest::addColumn<QString>("fault");
    QTest::newRow("proxy down") << QByteArray() << true << "1";
    QTest::newRow("connection closed unanswered") << QByteArray("close") << false << "2";
    QTest::newRow("connection reset") << QByteArray("reset") << false << "1";
    QTest::newRow("hostile bytes") << QByteArray("noise") << false << "2";
    QTest::newRow("server stalls") << QByteArray("stall") << false << "4";
}

void TestBackgroundWatcher::keepsRunningThroughFailures()
{
    QFETCH(QByteArray, mode);
    QFETCH(bool, proxyDown);
    QFETCH(QString, fault);
    SampleServerProcess server;
    WatchFolder folder;
    const QByteArray address = "http://www.webphone.example/people-l.html" + (mode.isEmpty() ? QByteArray() : "?mode=" + mode);
    folder.writeSettings(proxyDown ? closedPort() : server.port(), address);
    QProcess watcher;
    folder.start(watcher);
    QTRY_VERIFY_WITH_TIMEOUT(folder.watcher("failures").toInt() >= 2, 30000);
    QCOMPARE(folder.watcher("fault"), fault);
    QCOMPARE(folder.fills(), 0);
    QCOMPARE(watcher.state(), QProcess::Running);
    signal(watcher, SIGTERM);
    QVERIFY(endsNormally(watcher));
}

void TestBackgroundWatcher::backsOffAndComesBack()
{
    SampleServerProcess server;
    WatchFolder folder;
    // Down at first: after three failures the waits grow (0.6 s, 1.2 s, ...).
    folder.writeSettings(closedPort());
    QProcess watcher;
    folder.start(watcher);
    QTRY_VERIFY_WITH_TIMEOUT(folder.watcher("failures").toInt() >= 5, 30000);
    // Growing waits: in a second and a half the fifth failure has no
    // successor, where the interval alone would have brought five more.
    const int failed = folder.watcher("failures").toInt();
    QTest::qWait(1500);
    QVERIFY2(folder.watcher("failures").toInt() <= failed + 1, qPrintable(folder.watcher("failures")));

    // The proxy saved by the window counts from the next refresh on.
    folder.writeSettings(server.port());
    QTRY_VERIFY_WITH_TIMEOUT(folder.fills() >= 1, 30000);
    QCOMPARE(folder.watcher("failures"), QString("0"));
    const int recorded = folder.fills();
    QTRY_VERIFY_WITH_TIMEOUT(folder.fills() >= recorded + 2, 10000);
    signal(watcher, SIGTERM);
    QVERIFY(endsNormally(watcher));
}

void TestBackgroundWatcher::historyNotOursIsLeftAlone()
{
    SampleServerProcess server;
    WatchFolder folder;
    folder.writeSettings(server.port());
    const QByteArray foreign = "SQLite format 3" + QByteArray(2000, '\x5c');
    folder.write("History.db", foreign);
    QProcess watcher;
    folder.start(watcher);
    QTRY_VERIFY_WITH_TIMEOUT(server.recorded().size() >= 3, 20000);
    QCOMPARE(watcher.state(), QProcess::Running);
    signal(watcher, SIGTERM);
    QVERIFY(endsNormally(watcher));
    QCOMPARE(folder.read("History.db"), foreign);
    QVERIFY(!QFile::exists(folder.history() + "-wal"));
}

void TestBackgroundWatcher::keepsRunningOnAFullDisk_data()
{
    QTest::addColumn<int>("bytes");
    QTest::newRow("no room for a new file") << 0;
    QTest::newRow("room for the file, not for the records") << 8192;
}

// A file size limit stands for the full disk: writes fail as they would.
void TestBackgroundWatcher::keepsRunningOnAFullDisk()
{
    QFETCH(int, bytes);
    SampleServerProcess server;
    WatchFolder folder;
    folder.writeSettings(server.port());
    QProcess watcher;
    watcher.setChildProcessModifier([bytes] {
        const rlimit limit{rlim_t(bytes), rlim_t(bytes)};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        ::signal(SIGXFSZ, SIG_IGN);
    });
    folder.start(watcher);
    QTRY_VERIFY_WITH_TIMEOUT(server.recorded().size() >= 4, 20000);
    QCOMPARE(watcher.state(), QProcess::Running);
    signal(watcher, SIGTERM);
    QVERIFY(endsNormally(watcher));
    if (QFileInfo(folder.history()).size() > 0)
        QCOMPARE(queryHistoryFile(folder.history(), "PRAGMA integrity_check"), QString("ok"));
}

void TestBackgroundWatcher::killedAtAnyMoment()
{
    SampleServerProcess server;
    WatchFolder folder;
    folder.writeSettings(server.port());
    int recorded = 0;
    for (int kill = 0; kill < 8; ++kill) {
        QProcess watcher;
        folder.start(watcher);
        QTest::qWait(200 + QRandomGenerator::global()->bounded(600));
        // Every fill another reader saw before the kill stays.
        const int seen = folder.fills();
        watcher.kill();
        watcher.waitForFinished(5000);
        QCOMPARE(queryHistoryFile(folder.history(), "PRAGMA integrity_check"), QString("ok"));
        QVERIFY(folder.fills() >= seen);
        QVERIFY(folder.fills() >= recorded);
        recorded = folder.fills();
    }
    QVERIFY(recorded > 0);
}

void TestBackgroundWatcher::friendsNoticedAndClickOpensTheWindow()
{
    PrivateSessionBus bus;
    QVERIFY(!bus.address().isEmpty());
    NotificationRecorder recorder(bus.address());
    QVERIFY(recorder.start());
    // Everyone is away from every other page.
    SampleServerProcess server({"--mode", "rotate:2"});
    WatchFolder folder;
    folder.writeSettings(server.port());
    // A stand-in for the window's program, beside the watcher.
    folder.write("quorrix", "#!/bin/sh\ntouch \"$(dirname \"$0\")/window-opened\"\n");
    QFile::setPermissions(folder.path("quorrix"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    // The friends: everyone the first page listed.
    QProcess watcher;
    folder.start(watcher);
    QTRY_VERIFY_WITH_TIMEOUT(folder.fills() >= 1, 20000);
    signal(watcher, SIGTERM);
    QVERIFY(endsNormally(watcher));
    QByteArray faces;
    const int members = queryHistoryFile(folder.history(), "SELECT count(*) FROM members").toInt();
    for (int i = 0; i < members; ++i)
        faces += queryHistoryFile(folder.history(), ("SELECT number FROM members LIMIT 1 OFFSET " + std::to_string(i)).c_str()).toLatin1() + "=1\r\n";
    folder.write("Flag.TXT", faces);

    folder.start(watcher);
    QTRY_VERIFY_WITH_TIMEOUT(!recorder.notices().isEmpty(), 20000);
    const NotificationRecorder::Notice notice = recorder.notices().first();
    QCOMPARE(notice.appName, QString("Quorrix"));
    QCOMPARE(notice.summary, QString("友好の人がオンラインです"));
    QVERIFY(notice.actions.contains("default"));
    recorder.click(notice.id);
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(folder.path("window-opened")), 10000);
    signal(watcher, SIGTERM);
    QVERIFY(endsNormally(watcher));
}

// A login before the network is up: the refreshes fail until the proxy comes
// up, and the first page that arrives is where the watch starts from.
void TestBackgroundWatcher::firstPageAfterFailuresOnlySetsTheStart()
{
    PrivateSessionBus bus;
    QVERIFY(!bus.address().isEmpty());
    NotificationRecorder recorder(bus.address());
    QVERIFY(recorder.start());
    // Six members, each away from one page in three: the first page lists
    // members 1 2 4 5, the next 0 1 3 4, the third 0 2 3 5.
    const QStringList directory{"--members", "5", "--mode", "rotate:3"};
    std::vector<std::string> friends; // 1 2 4 5
    {
        SampleServerProcess another(directory);
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, another.port());
        QVERIFY(socket.waitForConnected(5000));
        socket.write(QByteArray::fromStdString(qx::BuildListRequest("http://www.webphone.example/people-l.html", true)));
        QByteArray page;
        while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(5000))
            page += socket.readAll();
        page += socket.readAll();
        MemberStore none;
        MemberStore seen;
        const std::optional<OnlineFill> fill = FillOnlineList(page.toStdString(), none, none, seen, 0);
        QVERIFY(fill);
        friends = NumbersOf(fill->Listed);
    }
    QCOMPARE(friends.size(), std::size_t(4));
    QByteArray faces;
    for (const std::string& number : friends)
        faces += QByteArray::fromStdString(number) + "=1\r\n";

    const quint16 port = closedPort();
    WatchFolder folder;
    folder.writeSettings(port);
    folder.write("Flag.TXT", faces);
    QProcess watcher;
    folder.start(watcher);
    QTRY_VERIFY_WITH_TIMEOUT(folder.watcher("failures").toInt() >= 2, 30000);
    SampleServerProcess server(directory + QStringList{"--port", QString::number(port)});
    QCOMPARE(server.port(), port);

    // The third page is the first to bring friends whom the page before did
    // not list: 2 and 5.
    QTRY_VERIFY_WITH_TIMEOUT(!recorder.notices().isEmpty(), 30000);
    QCOMPARE(recorder.notices().first().body, QString::fromStdString(friends[1] + "\n" + friends[3]));
    signal(watcher, SIGTERM);
    QVERIFY(endsNormally(watcher));
}

// A proxy whose name cannot be found fails each refresh at once, as a proxy
// that refuses does, and says nothing on standard error (the session's log).
void TestBackgroundWatcher::unresolvableProxyFailsAtOnceAndQuietly()
{
    WatchFolder folder;
    folder.writeSettings(8080, "http://www.webphone.example/people-l.html", "USE=1\r\nINTERVAL=30\r\nNOTIFY=1\r\nBACKGROUND=1\r\n",
                         "nonexistent.invalid");
    QProcess watcher;
    folder.start(watcher, {}, QProcess::SeparateChannels);
    QTRY_VERIFY_WITH_TIMEOUT(folder.watcher("failures").toInt() >= 3, 30000);
    QCOMPARE(folder.watcher("fault"), QString("1"));
    QCOMPARE(folder.fills(), 0);
    signal(watcher, SIGTERM);
    QVERIFY(endsNormally(watcher));
    QCOMPARE(watcher.readAllStandardError(), QByteArray());
}

void TestBackgroundWatcher::runsWithoutSessionBus()
{
    SampleServerProcess server({"--mode", "rotate:2"});
    WatchFolder folder;
    folder.writeSettings(server.port());
    QProcess watcher;
    folder.start(watcher, {"DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR", "DISPLAY"});
    QTRY_VERIFY_WITH_TIMEOUT(folder.fills() >= 1, 20000);
    QByteArray faces;
    faces += queryHistoryFile(folder.history(), "SELECT number FROM members LIMIT 1").toLatin1() + "=1\r\n";
    folder.write("Flag.TXT", faces);
    const int recorded = folder.fills();
    QTRY_VERIFY_WITH_TIMEOUT(folder.fills() >= recorded + 3, 20000);
    QCOMPARE(watcher.state(), QProcess::Running);
    signal(watcher, SIGTERM);
    QVERIFY(endsNormally(watcher));
}

QTEST_GUILESS_MAIN(TestBackgroundWatcher)
#include "tst_backgroundwatcher.moc"
