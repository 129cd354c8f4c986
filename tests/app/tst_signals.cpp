// The signals that ask the program to end, sent to the program file run as a
// user's desktop or shell runs it: while it starts, while its window runs,
// twice in a row, while the box of a failed start or of a failed read of the
// profile cache stands, and under a starter that ignores SIGHUP.

#include "ProcessIdle.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <csignal>
#include <sys/types.h>

namespace {

// Whether the process has the signal set to be ignored.
bool ignores(qint64 pid, int signal)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("SigIgn:"))
            return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (signal - 1)) & 1;
    }
    return false;
}

} // namespace

class TestSignals : public QObject {
    Q_OBJECT

private slots:
    void endsAsTheCloseBoxWould_data();
    void endsAsTheCloseBoxWould();
};

void TestSignals::endsAsTheCloseBoxWould_data()
{
    QTest::addColumn<QString>("start");  // normal, nohup (SIGHUP ignored), broken (start-up fails: "Prof.txt" is a folder)
    QTest::addColumn<QString>("when");   // starting, running (or its error box up), twice (the second while closing)
    QTest::addColumn<int>("signal");
    QTest::addColumn<bool>("ends");

    QTest::newRow("SIGTERM while running") << "normal" << "running" << SIGTERM << true;
    QTest::newRow("SIGINT while running") << "normal" << "running" << SIGINT << true;
    QTest::newRow("SIGHUP while running") << "normal" << "running" << SIGHUP << true;
    QTest::newRow("SIGTERM while starting waits for the window") << "normal" << "starting" << SIGTERM << true;
    QTest::newRow("a second signal while closing") << "normal" << "twice" << SIGTERM << true;
    QTest::newRow("SIGHUP under nohup is ignored") << "nohup" << "running" << SIGHUP << false;
    QTest::newRow("SIGTERM under nohup still closes") << "nohup" << "running" << SIGTERM << true;
    QTest::newRow("SIGTERM dismisses the start-up error box") << "broken" << "running" << SIGTERM << true;
    QTest::newRow("SIGHUP dismisses the start-up error box") << "broken" << "running" << SIGHUP << true;
    QTest::newRow("SIGINT while a start that fails is starting") << "broken" << "starting" << SIGINT << true;
    // The cache passes the check at the start, and its read after the first
    // frame fails: the box stands, and the signal ends the program as the
    // box's OK would, writing nothing.
    QTest::newRow("SIGTERM dismisses the box of a cache that failed to read") << "failing-cache" << "running" << SIGTERM << true;
}

void TestSignals::endsAsTheCloseBoxWould()
{
    QFETCH(QString, start);
    QFETCH(QString, when);
    QFETCH(int, signal);
    QFETCH(bool, ends);
    const QString built = qEnvironmentVariable("QUORRIX_PROGRAM");
    QVERIFY2(!built.isEmpty(), "QUORRIX_PROGRAM names the program file");
    QTemporaryDir folder;
    QTemporaryDir home;
    QVERIFY(QFile::copy(built, folder.filePath(QStringLiteral("quorrix"))));
    const bool failingCache = start == QStringLiteral("failing-cache");
    if (start == QStringLiteral("broken"))
        QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("Prof.txt")));
    if (failingCache) // opens, and fails with an I/O error at the first read
        QVERIFY(QFile::link(QStringLiteral("/proc/self/mem"), folder.filePath(QStringLiteral("Prof.TXT"))));
    // The user's settings, which the Setting page shows only once it is made
    // after the first frame: a close before then still writes them back.
    // The watch asked to go on in the background, which no close at the
    // session's end starts: a stand-in for the watcher says if it was.
    const QByteArray settings = "[Proxy]\r\nUSE=1\r\nADDR=proxy.example\r\nPORT=3128\r\n"
                                "[WATCH]\r\nUSE=1\r\nINTERVAL=45\r\nNOTIFY=0\r\nBACKGROUND=1\r\n";
    {
        QFile ini(folder.filePath(QStringLiteral("quorrix.INI")));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write(settings);
        QFile watcher(folder.filePath(QStringLiteral("quorrix-watch")));
        QVERIFY(watcher.open(QIODevice::WriteOnly));
        watcher.write("#!/bin/sh\ntouch \"$(dirname \"$0\")/watcher-started\"\n");
        watcher.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    QProcess run;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home.path());
    run.setProcessEnvironment(environment);
    const bool nohup = start == QStringLiteral("nohup");
    const bool early = when == QStringLiteral("starting");
    // As a shell starts a program, or nohup one; a signal sent while it
    // starts is held until it can take signals, as if it came a moment later.
    run.setChildProcessModifier([nohup, early] {
        for (const int each : {SIGTERM, SIGINT, SIGHUP})
            std::signal(each, SIG_DFL);
        if (nohup)
            std::signal(SIGHUP, SIG_IGN);
        sigset_t set;
        sigemptyset(&set);
        if (early) {
            for (const int each : {SIGTERM, SIGINT, SIGHUP})
                sigaddset(&set, each);
        }
        sigprocmask(SIG_SETMASK, &set, nullptr);
    });
    run.start(folder.filePath(QStringLiteral("quorrix")), {});
    QVERIFY(run.waitForStarted());
    const auto pid = static_cast<pid_t>(run.processId());
    if (!early)
        QVERIFY(waitUntilIdle(pid));
    if (failingCache) { // the read, and its box, come a moment after the window
        QThread::msleep(1500);
        QVERIFY(waitUntilIdle(pid));
    }
    ::kill(pid, signal);
    if (when == QStringLiteral("twice"))
        ::kill(pid, SIGINT);

    if (!ends) {
        QVERIFY(!run.waitForFinished(1500));
        QCOMPARE(run.state(), QProcess::Running);
        QVERIFY(ignores(pid, signal));
        ::kill(pid, SIGTERM); // the window still closes at a request it takes
    }
    QVERIFY(run.waitForFinished(20000));
    QCOMPARE(run.exitStatus(), QProcess::NormalExit);
    QCOMPARE(run.exitCode(), 0);

    // A window that ran was closed as its close box closes it, saving its
    // files; a start that failed saves nothing.
    const QStringList expected = start == QStringLiteral("broken") ? QStringList{"quorrix", "quorrix-watch"}
                                 : failingCache                    ? QStringList{"Prof.TXT", "quorrix", "quorrix-watch", "quorrix.INI"}
                                                                   : QStringList{"Flag.TXT", "Prof.TXT", "quorrix", "quorrix-watch", "quorrix.INI"};
    QThread::msleep(300); // a watcher started at the close would have said so by now
    if (failingCache) {
        QCOMPARE(QFileInfo(folder.filePath(QStringLiteral("Prof.TXT"))).symLinkTarget(), QStringLiteral("/proc/self/mem"));
        QVERIFY(!QFile::exists(folder.filePath(QStringLiteral("History.db"))));
    }
    // The history file is made after the first frame, which a signal during
    // the start may come before.
    QStringList left = QDir(folder.path()).entryList(QDir::Files, QDir::Name);
    left.removeOne(QStringLiteral("History.db"));
    if (start == QStringLiteral("broken"))
        left.removeOne(QStringLiteral("quorrix.INI"));
    QCOMPARE(left, expected);
    QFile ini(folder.filePath(QStringLiteral("quorrix.INI")));
    QVERIFY(ini.open(QIODevice::ReadOnly));
    const QByteArray written = ini.readAll();
    QVERIFY2(written.startsWith(settings), written.constData());
}

QTEST_GUILESS_MAIN(TestSignals)
#include "tst_signals.moc"
