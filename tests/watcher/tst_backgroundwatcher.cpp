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
#include <fcntl.h>
#include <optional>
#include <sched.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/wait.h>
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
    void start(QProcess& process, const QStringList& unset = {}, const char* second = kSecond,
               QProcess::ProcessChannelMode channels = QProcess::ForwardedErrorChannel) const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QUORRIX_WATCH_SECOND", second);
        for (const QString& name : unset)
            environment.remove(name);
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(channels);
        process.start(path("quorrix-watch"), {});
        process.waitForStarted(5000);
    }

    QString history() const { return path("History.db"); }
    int fills() const { return fillsIn(folder()); }
    static int fillsIn(const QString& folder)
    {
        return queryHistoryFile(QDir(folder).filePath("History.db"), "SELECT count(*) FROM fills").toInt();
    }
    QString watcher(const char* column) const
    {
        return queryHistoryFile(history(), QByteArray("SELECT ").append(column).append(" FROM watcher").constData());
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
    return (process.state() == QProcess::NotRunning || process.waitForFinished(waitMs)) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

void signal(QProcess& process, int number)
{
    ::kill(static_cast<pid_t>(process.processId()), number);
}

// Puts the calling process in a user namespace of its own, its user mapped to
// itself, whose limit of inotify instances is used up: none is left to it.
// The rest of the machine keeps its own. Only system calls: it runs between
// fork and exec.
struct NoInotifyLeft {
    std::string uidMap = std::to_string(::getuid()) + ' ' + std::to_string(::getuid()) + " 1";
    std::string gidMap = std::to_string(::getgid()) + ' ' + std::to_string(::getgid()) + " 1";

    bool enter() const
    {
        if (::unshare(CLONE_NEWUSER) != 0)
            return false;
        return put("/proc/self/setgroups", "deny", true) && put("/proc/self/uid_map", uidMap) && put("/proc/self/gid_map", gidMap) &&
               put("/proc/sys/user/max_inotify_instances", "0") && ::inotify_init1(IN_CLOEXEC) < 0 && errno == EMFILE;
    }

    static bool put(const char* file, const std::string& text, bool mayLack = false)
    {
        const int fd = ::open(file, O_WRONLY | O_CLOEXEC);
        if (fd < 0)
            return mayLack && errno == ENOENT;
        const bool written = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
        ::close(fd);
        return written;
    }

    // Whether this machine lets a process do it, tried in a child.
    bool possible() const
    {
        const pid_t child = ::fork();
        if (child == 0)
            ::_exit(enter() ? 0 : 1);
        int status = 0;
        return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
};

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
    void looksForWindowsWithoutTheirNotice();
    void followsItsProgramAndItsFolder_data();
    void followsItsProgramAndItsFolder();
    void endsSoonAfterItsSessionsBus();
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
    folder.start(watcher, {}, kSecond, QProcess::SeparateChannels);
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

// Told of no window (the kernel's notices used up), the watcher looks for
// one before every fetch, and ends beside it.
void TestBackgroundWatcher::looksForWindowsWithoutTheirNotice()
{
    const NoInotifyLeft noInotify;
    if (!noInotify.possible())
        QSKIP("no user namespace of the test's own here");
    SampleServerProcess server;
    WatchFolder folder;
    folder.writeSettings(server.port());
    QProcess watcher;
    watcher.setChildProcessModifier([noInotify] {
        if (!noInotify.enter())
            ::_exit(3);
    });
    folder.start(watcher);
    QTRY_VERIFY_WITH_TIMEOUT(folder.fills() >= 1, 20000);
    WindowPresence window(folder.folder().toStdString());
    QVERIFY(window.Held());
    QVERIFY(endsNormally(watcher, 10000));
    const int recorded = folder.fills();
    QTest::qWait(500);
    QCOMPARE(folder.fills(), recorded);
}

void TestBackgroundWatcher::followsItsProgramAndItsFolder_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("program removed while the refreshes back off") << "removed";
    QTest::newRow("program upgraded") << "upgraded";
    QTest::newRow("files folder put back from a copy") << "folder";
}

// Within an interval of the watch, whatever the wait for the next refresh:
// a removal ends the watcher, an upgrade starts the new program file in its
// place, and a folder put in the place of its own ends it.
void TestBackgroundWatcher::followsItsProgramAndItsFolder()
{
    QFETCH(QString, change);
    SampleServerProcess server;
    WatchFolder folder;
    QProcess watcher;
    if (change == "removed") {
        // Six failures: the next refresh is 480 seconds (4.8 s) away, the
        // interval 30 (0.3 s).
        folder.writeSettings(closedPort());
        folder.start(watcher);
        QTRY_VERIFY_WITH_TIMEOUT(folder.watcher("failures").toInt() >= 6, 30000);
        QVERIFY(QFile::remove(folder.path("quorrix-watch")));
        QVERIFY(endsNormally(watcher, 3000));
        return;
    }
    folder.writeSettings(server.port());
    folder.start(watcher);
    QTRY_VERIFY_WITH_TIMEOUT(folder.fills() >= 1, 20000);
    if (change == "upgraded") {
        // As a package manager replaces a file: the new one renamed over it.
        folder.write("quorrix-watch.new", "#!/bin/sh\ntouch \"$(dirname \"$0\")/started-in-place\"\n");
        QFile::setPermissions(folder.path("quorrix-watch.new"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QVERIFY(::rename(qPrintable(folder.path("quorrix-watch.new")), qPrintable(folder.path("quorrix-watch"))) == 0);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(folder.path("started-in-place")), 5000);
        QVERIFY(endsNormally(watcher));
        return;
    }
    // A backup put back: the folder moved away, a copy of it in its place.
    const QString moved = folder.folder() + ".moved";
    QVERIFY(QDir().rename(folder.folder(), moved));
    QVERIFY(QDir().mkdir(folder.folder()));
    for (const QString& name : QDir(moved).entryList(QDir::Files))
        QVERIFY(QFile::copy(QDir(moved).filePath(name), folder.path(name)));
    const bool ended = endsNormally(watcher, 3000);
    const int recorded = WatchFolder::fillsIn(moved);
    QTest::qWait(500);
    const int after = WatchFolder::fillsIn(moved);
    QDir(moved).removeRecursively();
    QVERIFY(ended);
    QCOMPARE(after, recorded);
    // The folder put back is a folder of its own, for a watcher of its own.
    QProcess next;
    folder.start(next);
    const int restored = folder.fills();
    QTRY_VERIFY_WITH_TIMEOUT(folder.fills() > restored, 20000);
    signal(next, SIGTERM);
    QVERIFY(endsNormally(next));
}

// A logout: the session's bus goes, and soon after it the session's watcher,
// which the next session's watcher waits for and takes the watch over from.
void TestBackgroundWatcher::endsSoonAfterItsSessionsBus()
{
    // 50 ms a second: 30 seconds without the bus are 1.5 s.
    constexpr const char* second = "50";
    SampleServerProcess server;
    WatchFolder folder;
    folder.writeSettings(server.port());
    std::optional<PrivateSessionBus> ended(std::in_place);
    QVERIFY(!ended->address().isEmpty());
    QProcess old;
    folder.start(old, {}, second);
    QTRY_VERIFY_WITH_TIMEOUT(folder.fills() >= 1, 20000);
    ended.reset();

    PrivateSessionBus next;
    QVERIFY(!next.address().isEmpty());
    QProcess login;
    folder.start(login, {}, second);
    QVERIFY(endsNormally(old, 20000));
    const int recorded = folder.fills();
    QTRY_VERIFY_WITH_TIMEOUT(folder.fills() > recorded, 20000);
    QCOMPARE(login.state(), QProcess::Running);
    signal(login, SIGTERM);
    QVERIFY(endsNormally(login));
}

QTEST_GUILESS_MAIN(TestBackgroundWatcher)
#include "tst_backgroundwatcher.moc"
