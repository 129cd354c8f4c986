// The background watcher's schedule and the program pair's names.

#include "ProgramPair.h"
#include "Schedule.h"

#include <QtTest>

// Checks the refresh wait after failures, and the names by which the window program and its
// watcher find each other.
class TestSchedule : public QObject {
    Q_OBJECT
private slots:
    void waitAfterRefresh_data();
    void waitAfterRefresh();
    void programPair_data();
    void programPair();
};

void TestSchedule::waitAfterRefresh_data()
{
    QTest::addColumn<int>("interval");
    QTest::addColumn<int>("failures");
    QTest::addColumn<int>("seconds");
    // Up to two failures keep the interval; each one from the third doubles it, 180 × 2^(failures
    // − 2): three give 360, six give 2880, and seven would give 5760 but are held to 3600.
    QTest::newRow("success keeps the interval") << 180 << 0 << 180;
    QTest::newRow("one failure keeps it") << 180 << 1 << 180;
    QTest::newRow("two failures keep it") << 180 << 2 << 180;
    QTest::newRow("the third doubles it") << 180 << 3 << 360;
    QTest::newRow("the fourth doubles again") << 180 << 4 << 720;
    QTest::newRow("the fifth") << 180 << 5 << 1440;
    QTest::newRow("the sixth") << 180 << 6 << 2880;
    QTest::newRow("an hour at most") << 180 << 7 << 3600;
    QTest::newRow("a night of failures") << 180 << 1000 << 3600;
    // Even the largest int count of failures must give the one-hour cap, so the doubling may not
    // overflow before the cap applies.
    QTest::newRow("no overflow however many") << 30 << std::numeric_limits<int>::max() << 3600;
    QTest::newRow("shortest interval") << 30 << 3 << 60;
    QTest::newRow("an hour's interval stays an hour") << 3600 << 5 << 3600;
    // The cap only limits growth: an interval already above an hour is returned unchanged.
    QTest::newRow("a longer interval is kept") << 5000 << 4 << 5000;
    // A zero interval is raised to one second.
    QTest::newRow("an interval below a second") << 0 << 0 << 1;
}

void TestSchedule::waitAfterRefresh()
{
    QFETCH(int, interval);
    QFETCH(int, failures);
    QFETCH(int, seconds);
    QCOMPARE(SecondsUntilNextRefresh(interval, failures), seconds);
}

void TestSchedule::programPair_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("watcher");
    QTest::addColumn<QString>("windowFromWatcher");
    // The watcher's path is the window's with -watch appended, in the same folder;
    // WindowProgramBeside strips it again.
    QTest::newRow("installed") << "/usr/bin/quorrix" << "/usr/bin/quorrix-watch" << "/usr/bin/quorrix";
    QTest::newRow("renamed copy") << "/home/u/qx/webphone" << "/home/u/qx/webphone-watch" << "/home/u/qx/webphone";
    QTest::newRow("in the root") << "/quorrix" << "/quorrix-watch" << "/quorrix";
    QTest::newRow("folder with blanks") << "/home/u/my tools/quorrix" << "/home/u/my tools/quorrix-watch" << "/home/u/my tools/quorrix";
}

void TestSchedule::programPair()
{
    QFETCH(QString, window);
    QFETCH(QString, watcher);
    QFETCH(QString, windowFromWatcher);
    QCOMPARE(QString::fromStdString(WatcherProgramBeside(window.toStdString())), watcher);
    QCOMPARE(QString::fromStdString(WindowProgramBeside(watcher.toStdString())), windowFromWatcher);
    // A watcher file without the -watch ending still maps to quorrix in its own folder.
    QCOMPARE(QString::fromStdString(WindowProgramBeside("/opt/q/watcher")), QString("/opt/q/quorrix"));
}

QTEST_APPLESS_MAIN(TestSchedule)
#include "tst_schedule.moc"
