// The watch on its own: the countdown with its skipped ticks, the friends a
// fill newly lists, and the notice's text.

#include "Watch.h"

#include <QtTest>

namespace {

// "A:1 B:0" as the numbers and faces of one fill.
std::vector<ListedFace> fillOf(const QString& text)
{
    // Each space-separated entry is split at ':', and the part after it becomes the face via
    // toInt, so "A:1 B:0" gives {A,1}, {B,0}. Blank text gives an empty fill, which the empty-fill
    // cases use.
    std::vector<ListedFace> fill;
    for (const QString& entry : text.split(' ', Qt::SkipEmptyParts)) {
        const QStringList parts = entry.split(':');
        fill.push_back(ListedFace{parts[0].toStdString(), parts[1].toInt()});
    }
    return fill;
}

} // namespace

class TestWatch : public QObject {
    Q_OBJECT

private slots:
    void countdown_data();
    void countdown();
    void friendsNewlyListed_data();
    void friendsNewlyListed();
    void startFromRecordedPage_data();
    void startFromRecordedPage();
    void noticeBody_data();
    void noticeBody();
};

void TestWatch::countdown_data()
{
    // Script: s start, x stop, h refresh by hand, i interval 5, w a wait of 5
    // after a refresh ended, t a tick with no fetch running, f a tick while
    // the list fetch runs, m a tick while a menu or a modal box is open.
    // Expected: one character per tick, 1 where a refresh is due.
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("refreshes");
    QTest::addColumn<int>("secondsLeft");
    // With interval 3, ticks 1 to 8 count 2, 1, due, 2, 1, due, 2, 1, leaving 1 second.
    QTest::newRow("refreshes every interval") << "stttttttt" << "..1..1.." << 1;
    QTest::newRow("never refreshes before it is started") << "tttttt" << "......" << 0;
    // The third tick falls during a fetch and is skipped; counting restarts at 3, so tick 6 is due
    // and tick 7 leaves 2.
    QTest::newRow("due tick during a fetch is skipped and the count starts anew") << "sttftttt" << ".....1." << 2;
    QTest::newRow("a fetch before the due tick changes nothing") << "sfft" << "..1" << 3;
    QTest::newRow("refresh by hand starts the count anew") << "stththttt" << ".....1" << 3;
    QTest::newRow("stop halts the count, start begins it afresh") << "sttxttsttt" << "......1" << 3;
    QTest::newRow("refresh by hand leaves a stopped watch stopped") << "htttt" << "...." << 0;
    QTest::newRow("a new interval counts from now") << "sttittttt" << "......1" << 5;
    QTest::newRow("start while running starts the count anew") << "sttsttt" << "....1" << 3;
    // The first menu tick is due but waits through the three menu ticks. The next plain tick
    // refreshes, and two more ticks leave 1.
    QTest::newRow("due while a menu is open waits for the first tick after")
        << "sttmmmttt" << ".....1.." << 1;
    QTest::newRow("a menu open before the due tick changes nothing") << "smmt" << "..1" << 3;
    QTest::newRow("a refresh by hand takes the place of the one waiting") << "sttmhtt" << "....." << 1;
    QTest::newRow("waiting, then a fetch runs: skipped as any during a fetch")
        << "sttmfttt" << "......1" << 3;
    QTest::newRow("a stopped watch has nothing waiting") << "sttmxsttt" << ".....1" << 3;
    // After one tick, the wait of 5 makes the fifth tick after it due; the interval of 3 then
    // makes the third tick after that due, leaving 3.
    QTest::newRow("a wait after a refresh, then the interval again") << "stwtttttttt" << ".....1..1" << 3;
    QTest::newRow("a wait leaves a stopped watch stopped") << "wttt" << "..." << 0;
}

void TestWatch::countdown()
{
    QFETCH(QString, script);
    QFETCH(QString, refreshes);
    QFETCH(int, secondsLeft);
    Watch watch;
    // Every script counts in intervals of 3 seconds unless its 'i' step switches to 5.
    watch.SetInterval(3);
    QString seen;
    for (const QChar step : script) {
        switch (step.toLatin1()) {
        case 's': watch.Start(); break;
        case 'x': watch.Stop(); break;
        case 'h': watch.Restart(); break;
        case 'i': watch.SetInterval(5); break;
        case 'w': watch.CountFrom(5); break;
        // Tick's first argument says whether the list fetch runs, its optional second argument
        // whether a menu or modal box is open; true means a refresh is due on this tick.
        case 't': seen += watch.Tick(false) ? '1' : '.'; break;
        case 'f': seen += watch.Tick(true) ? '1' : '.'; break;
        case 'm': seen += watch.Tick(false, true) ? '1' : '.'; break;
        }
    }
    QCOMPARE(seen, refreshes);
    // A watch that was never started reports 0 seconds left.
    QCOMPARE(watch.SecondsLeft(), secondsLeft);
}

void TestWatch::friendsNewlyListed_data()
{
    // Fills are separated by "|", and so are the friends each should give.
    QTest::addColumn<QString>("fills");
    QTest::addColumn<QString>("arrivals");
    // Only entries with face 1 come out as friends, so C (0), D (2) and E (3) are left out, and B
    // precedes A as in the list.
    QTest::newRow("first fill counts every friend, in list order")
        << "C:0 B:1 A:1 D:2 E:3" << "B A";
    QTest::newRow("the same friends again give nothing") << "A:1 B:1 | A:1 B:1" << "A B |";
    QTest::newRow("a friend absent for one fill counts again")
        << "A:1 B:1 | B:1 | A:1 B:1" << "A B | | A";
    // A was listed before with face 0, and becoming a friend does not make it new: the baseline
    // keeps numbers whatever their face.
    QTest::newRow("listed before under another face does not count")
        << "A:0 | A:1" << "|";
    QTest::newRow("letter case does not make a number new") << "09a:1 | 09A:1" << "09a |";
    QTest::newRow("a number twice in one fill counts once") << "A:1 A:1" << "A";
    // A page that lists nobody (an error page, say) is not compared with.
    QTest::newRow("an empty fill is no baseline") << "A:1 | | A:1" << "A | |";
    QTest::newRow("after an empty fill, compared with the one before it")
        << "A:1 | | | A:1 B:1" << "A | | | B";
    QTest::newRow("empty first fill, then every friend counts") << " | A:1 C:0" << "| A";
}

void TestWatch::friendsNewlyListed()
{
    QFETCH(QString, fills);
    QFETCH(QString, arrivals);
    Watch watch;
    QStringList seen;
    // Every '|' part, empty ones included, goes to the same watch in order. Joining with " | " and
    // simplifying both sides makes runs of blanks compare equal.
    for (const QString& fill : fills.split('|')) {
        QStringList numbers;
        for (const std::string& number : watch.FriendsNewlyListed(fillOf(fill)))
            numbers << QString::fromStdString(number);
        seen << numbers.join(' ');
    }
    QCOMPARE(seen.join(" | ").simplified(), arrivals.simplified());
}

void TestWatch::startFromRecordedPage_data()
{
    // The interval is 180 seconds. In the script, "*" hands the recorded page
    // to the watch; every other step, separated by "|", is a fill, and gives
    // the friends it should give.
    constexpr qint64 now = 1'000'000'000;
    QTest::addColumn<qint64>("recorded");
    QTest::addColumn<QString>("numbers");
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("arrivals");
    QTest::newRow("friends a recent page listed are no news") << now - 300 << "A B" << "* | C:0 A:1 B:1 D:1" << "D";
    QTest::newRow("two intervals ago is still recent") << now - 360 << "A B" << "* | C:0 A:1 B:1 D:1" << "D";
    QTest::newRow("an older page tells nothing") << now - 361 << "A B" << "* | C:0 A:1 B:1 D:1" << "A B D";
    QTest::newRow("no page recorded") << qint64(0) << "" << "* | A:1" << "A";
    QTest::newRow("a page a little ahead of the clock is recent") << now + 60 << "A B" << "* | A:1 B:1 D:1" << "D";
    QTest::newRow("a page a year ahead of the clock tells nothing") << now + 365 * 86400 << "A B" << "* | A:1 B:1" << "A B";
    QTest::newRow("letter case does not make a number new") << now - 10 << "09a" << "* | 09A:1" << "";
    QTest::newRow("a friend away since then counts when back") << now - 10 << "A" << "* | B:1 | A:1 B:1" << "B | A";
    QTest::newRow("after a page listing nobody, still before the first")
        << now - 10 << "A" << "* | | * | A:1 B:1" << "| B";
    // A fill comes before the recorded page, so the page listing B is not used, and B still
    // arrives in the next fill.
    QTest::newRow("once a page is noted it changes nothing") << now - 10 << "B" << "A:1 | * | A:1 B:1" << "A | B";
}

void TestWatch::startFromRecordedPage()
{
    QFETCH(qint64, recorded);
    QFETCH(QString, numbers);
    QFETCH(QString, script);
    QFETCH(QString, arrivals);
    constexpr qint64 now = 1'000'000'000;
    std::vector<std::string> page;
    for (const QString& number : numbers.split(' ', Qt::SkipEmptyParts))
        page.push_back(number.toStdString());
    Watch watch;
    // A fresh watch has noted no page; each script contains a "*" step and must end with PageNoted
    // true.
    QVERIFY(!watch.PageNoted());
    QStringList seen;
    for (const QString& step : script.split('|')) {
        if (step.trimmed() == "*") {
            // StartFrom gets the recorded time, that page's numbers and the fixed now, so results
            // never depend on the real clock.
            watch.StartFrom(recorded, page, now);
            continue;
        }
        QStringList arrived;
        for (const std::string& number : watch.FriendsNewlyListed(fillOf(step)))
            arrived << QString::fromStdString(number);
        seen << arrived.join(' ');
    }
    QCOMPARE(seen.join(" | ").simplified(), arrivals.simplified());
    QVERIFY(watch.PageNoted());
}

void TestWatch::noticeBody_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("one number") << 1 << QByteArray("n1");
    QTest::newRow("five numbers, one a line") << 5 << QByteArray("n1\nn2\nn3\nn4\nn5");
    // Seven numbers: the first five take a line each, and a sixth line gives the remaining count,
    // 7 − 5 = 2.
    QTest::newRow("beyond five the rest is counted")
        << 7 << QByteArray("n1\nn2\nn3\nn4\nn5\n\x82\xd9\x82\xa9 2 \x90\x6c"); // ほか 2 人
}

void TestWatch::noticeBody()
{
    QFETCH(int, count);
    QFETCH(QByteArray, body);
    std::vector<std::string> numbers;
    for (int i = 1; i <= count; ++i)
        numbers.push_back("n" + std::to_string(i));
    QCOMPARE(QByteArray::fromStdString(FriendsNoticeBody(numbers)), body);
}

QTEST_APPLESS_MAIN(TestWatch)
#include "tst_watch.moc"
