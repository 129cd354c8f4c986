// Stays day by day: a table of stays cut into days and read out, the local
// days themselves (also where the clock moves for the summer), and the stays
// the history file gives back after real fills, a clock set back among them.

#include "HistoryDatabase.h"
#include "Stays.h"

#include <QTemporaryDir>
#include <QtTest>
#include <ctime>

using namespace history;

namespace {

// Sets TZ and then calls tzset, because the C library reads the zone only when asked to, and
// mktime and localtime would otherwise keep the old one. Any test that changes the zone sets Tokyo
// back before it ends.
void setZone(const char* zone)
{
    qputenv("TZ", zone);
    tzset();
}

// "12/13 21:04" or "12/13 21:04:30", local time in December 2026; "12/14
// 00:00" is the end of 12/13.
Seconds at(const QString& text)
{
    // Splits on "/", space and ":", so "12/13 21:04:30" gives month 12, day 13, hour 21, minute 04
    // and second 30. A fifth part is optional and counts as 0 when absent.
    const QStringList parts = text.split(QRegularExpression("[/ :]"));
    std::tm tm{};
    tm.tm_year = 2026 - 1900;
    tm.tm_mon = parts[0].toInt() - 1;
    tm.tm_mday = parts[1].toInt();
    tm.tm_hour = parts[2].toInt();
    tm.tm_min = parts[3].toInt();
    tm.tm_sec = parts.size() > 4 ? parts[4].toInt() : 0;
    // Lets mktime decide whether summer time applies, so a local time on a day where the clock
    // moves still resolves to the right instant.
    tm.tm_isdst = -1;
    // mktime normalizes the fields, which is how "12/14 00:00" becomes the instant that ends
    // 12/13.
    return Seconds(std::mktime(&tm));
}

// "12/13 21:04-12/13 22:31, 12/13 23:00-12/14 00:10*": stays, "*" for one
// still listed.
std::vector<Stay> staysOf(const QString& text)
{
    std::vector<Stay> stays;
    // Skipping empty parts makes an empty text give no stays at all, as the "hours with a gap of
    // fills" row relies on.
    for (QString entry : text.split(',', Qt::SkipEmptyParts)) {
        entry = entry.trimmed();
        const bool listed = entry.endsWith('*');
        // remove('*') edits entry in place before the split. No time in this format contains a
        // '-', so ends always holds exactly a start and an end.
        const QStringList ends = entry.remove('*').split('-');
        stays.push_back(Stay{at(ends[0]), at(ends[1]), listed});
    }
    return stays;
}

// "12/13 20:00-12/13 23:00/180": fills every 180 s from the first time to
// the second, several such runs separated by ","; sorted.
std::vector<Seconds> fillsOf(const QString& text)
{
    std::vector<Seconds> fills;
    for (const QString& run : text.split(',', Qt::SkipEmptyParts)) {
        const QStringList parts = run.trimmed().split('-');
        // Uses the last '/' because the end time has its own month/day slash: "12/13 23:00/180"
        // splits into "12/13 23:00" and "180".
        const qsizetype step = parts[1].lastIndexOf('/');
        // The end is inclusive, so 20:00 to 23:00 every 180 s gives 61 fills. With a step of 87 s,
        // 20:00 to 22:31 gives a last fill at 22:30:48, not at 22:31.
        for (Seconds t = at(parts[0]); t <= at(parts[1].left(step)); t += parts[1].mid(step + 1).toLongLong())
            fills.push_back(t);
    }
    // Sorts because runs may be given in any order, and the fills of a read are compared in time
    // order.
    std::sort(fills.begin(), fills.end());
    return fills;
}

// "21:04-22:31" per piece, "*" after a mark, as the shares of the day show
// them to the second.
QString piecesText(const DayRow& row)
{
    QStringList texts;
    // Piece ends are shares of the day, so a share times the day's length gives seconds since the
    // day's start. For example 0.5 of 86400 is 43200, shown as "12:00", and a share of 1 shows as
    // "24:00".
    const double length = double(row.Day.End - row.Day.Start);
    auto clock = [&](double share) {
        // Adds 0.5 before truncating so that a share lying a hair under a whole second still
        // prints the intended minute.
        const auto seconds = qint64(share * length + 0.5);
        return QString("%1:%2").arg(seconds / 3600, 2, 10, QChar('0')).arg(seconds / 60 % 60, 2, 10, QChar('0'));
    };
    for (const StayPiece& piece : row.Pieces) {
        // A single piece with From after To turns the whole text into "backwards", which no
        // expected value in these tests matches.
        if (piece.From > piece.To)
            return "backwards";
        texts << clock(piece.From) + "-" + clock(piece.To) + (piece.Mark() ? "*" : "");
    }
    return texts.join(' ');
}

// The hours holding a fill: "20-23" for 20 to 23, runs separated by ",".
QString hoursText(const std::bitset<24>& filled)
{
    QStringList runs;
    for (int h = 0; h < 24; ++h) {
        // Begins a run only at a filled hour whose previous hour is empty; every other hour is
        // skipped because an earlier run covers it.
        if (!filled[std::size_t(h)] || (h > 0 && filled[std::size_t(h - 1)]))
            continue;
        int end = h;
        while (end + 1 < 24 && filled[std::size_t(end + 1)])
            ++end;
        // A run of one hour prints as a bare number, for example "0", and hours 20 through 23
        // print as "20-23".
        runs << (end == h ? QString::number(h) : QString("%1-%2").arg(h).arg(end));
    }
    return runs.join(',');
}

QString text(const std::string& utf8)
{
    return QString::fromStdString(utf8);
}

constexpr Seconds T0 = 1797163200; // 2026-12-13 21:00 in Tokyo, a Sunday

} // namespace

// Every slot runs in Tokyo, which initTestCase sets. The summer-time slot switches to Berlin and
// switches back at its end.
class TestStays : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { setZone("Asia/Tokyo"); }

    void days_data();
    void days();
    void lastDaysNewestFirst();
    void daysWhereTheClockMovesForTheSummer();
    void fileGivesStaysOfTheAskedMembers();
    void clockSetBackDrawsNothingBackwards();
};

// Each row gives one member's stays, the fills recorded, the day to draw, the expected pieces, the
// filled hours and the text DayText speaks for that day.
void TestStays::days_data()
{
    QTest::addColumn<QString>("stays");
    QTest::addColumn<QString>("fills");
    QTest::addColumn<QString>("day");
    QTest::addColumn<QString>("pieces");
    QTest::addColumn<QString>("hours");
    QTest::addColumn<QString>("spoken");
    const QString evening = "12/13 20:00-12/13 23:00/180";
    QTest::newRow("a stay within the day") << "12/13 21:04-12/13 22:31" << evening << "12/13" << "21:04-22:31" << "20-23"
                                           << "21:04–22:31（1時間27分）";
    // 21:04:50 to 22:31:10 lasts 1 h 26 min 20 s, yet the spoken length is 87 minutes, taken from
    // the shown 21:04 and 22:31.
    QTest::newRow("the length counts the minutes the times show")
        << "12/13 21:04:50-12/13 22:31:10" << evening << "12/13" << "21:04-22:31" << "20-23" << "21:04–22:31（1時間27分）";
    QTest::newRow("whole hours") << "12/13 20:00-12/13 22:00" << evening << "12/13" << "20:00-22:00" << "20-23" << "20:00–22:00（2時間）";
    QTest::newRow("under a minute") << "12/13 21:04:10-12/13 21:04:40" << evening << "12/13" << "21:04-21:04" << "20-23"
                                    << "21:04–21:04（1分未満）";
    // A stay whose start equals its end is drawn as a mark ("*") and spoken as a single time.
    QTest::newRow("one fill alone is a mark") << "12/13 21:04-12/13 21:04" << evening << "12/13" << "21:04-21:04*" << "20-23"
                                              << "21:04（1回のみ）";
    QTest::newRow("two stays in their order") << "12/13 20:03-12/13 20:30, 12/13 22:00-12/13 22:09" << evening << "12/13"
                                              << "20:03-20:30 22:00-22:09" << "20-23" << "20:03–20:30（27分）、22:00–22:09（9分）";
    const QString night = "12/12 22:00-12/13 02:00/180";
    // The stay is cut at midnight. 12/12 gets 23:10 to 24:00 and 12/13 gets 00:00 to 01:05, and
    // both days speak the whole stay with its dates.
    QTest::newRow("across midnight: the first day to midnight")
        << "12/12 23:10-12/13 01:05" << night << "12/12" << "23:10-24:00" << "22-23" << "12/12 23:10–12/13 01:05（1時間55分）";
    QTest::newRow("across midnight: the second day from midnight")
        << "12/12 23:10-12/13 01:05" << night << "12/13" << "00:00-01:05" << "0-2" << "12/12 23:10–12/13 01:05（1時間55分）";
    QTest::newRow("across two midnights") << "12/11 23:00-12/13 01:00" << "12/11 22:00-12/13 02:00/180" << "12/12" << "00:00-24:00"
                                          << "0-23" << "12/11 23:00–12/13 01:00（26時間）";
    QTest::newRow("still listed ends at the latest fill") << "12/13 21:04-12/13 22:31*" << "12/13 20:00-12/13 22:31/87" << "12/13"
                                                          << "21:04-22:31" << "20-22" << "21:04–（オンライン）";
    QTest::newRow("still listed since the day before") << "12/12 23:10-12/13 00:40*" << "12/12 23:00-12/13 00:40/60" << "12/13"
                                                       << "00:00-00:40" << "0" << "12/12 23:10–（オンライン）";
    QTest::newRow("listed by the latest fill alone") << "12/13 22:31-12/13 22:31*" << evening << "12/13" << "22:31-22:31*" << "20-23"
                                                     << "22:31–（オンライン）";
    // Together with the next row this sets "記録なし" (no fill on the day) apart from "来ていません" (fills,
    // but no stay).
    QTest::newRow("a day without any fill") << "12/12 21:00-12/12 22:00" << "12/12 20:00-12/12 23:00/180" << "12/13" << ""
                                            << "" << "記録なし";
    QTest::newRow("a recorded day without stays") << "12/12 21:00-12/12 22:00" << "12/12 20:00-12/13 05:00/180" << "12/13" << ""
                                                  << "0-5" << "来ていません";
    // Fills at 01:00, 01:10 through 02:30 fill hours 1 and 2. The fills 07:59 and 08:00 fill hours
    // 7 and 8.
    QTest::newRow("hours with a gap of fills") << "" << "12/13 01:00-12/13 02:30/600, 12/13 07:59-12/13 08:00/60" << "12/13" << ""
                                               << "1-2,7-8" << "来ていません";
    // The start wins, and the stay becomes a mark there.
    QTest::newRow("an end before its start is a mark at the start")
        << "12/13 21:04-12/13 20:00" << evening << "12/13" << "21:04-21:04*" << "20-23" << "21:04（1回のみ）";
}

void TestStays::days()
{
    QFETCH(QString, stays);
    QFETCH(QString, fills);
    QFETCH(QString, day);
    QFETCH(QString, pieces);
    QFETCH(QString, hours);
    QFETCH(QString, spoken);
    StaysRead read;
    read.Fills = fillsOf(fills);
    read.Stays = {staysOf(stays)};
    // Asks for the day holding noon, well away from the day's edges. Member index 0 is the only
    // member read.
    const DayRow row = RowOn(read, 0, DayOf(at(day + " 12:00")));
    // In Tokyo, with no summer time, each day is exactly Day seconds long.
    QCOMPARE(row.Day.End - row.Day.Start, Day);
    QCOMPARE(piecesText(row), pieces);
    QCOMPARE(hoursText(row.Filled), hours);
    QCOMPARE(text(DayText(row)), spoken);
}

void TestStays::lastDaysNewestFirst()
{
    StaysRead read;
    read.Stays = {staysOf("11/30 10:00-11/30 11:00")};
    read.Fills = fillsOf("11/29 00:00-12/13 21:00/3600");
    // Hourly fills up to 21:00 with "now" at 21:30, which is why the newest day's filled hours end
    // at 21.
    const std::vector<DayRow> rows = LastDays(read, 0, at("12/13 21:30"));
    QCOMPARE(rows.size(), std::size_t(StayDays));
    QCOMPARE(text(DayLabel(rows.front().Day)), QString("12/13 (日)"));
    QCOMPARE(text(DayLabel(rows[1].Day)), QString("12/12 (土)"));
    QCOMPARE(text(DayLabel(rows.back().Day)), QString("11/30 (月)"));
    QCOMPARE(rows.front().Day.Start, at("12/13 00:00"));
    QCOMPARE(text(DayText(rows.back())), QString("10:00–11:00（1時間）"));
    QCOMPARE(text(DayText(rows.front())), QString("来ていません"));
    QCOMPARE(hoursText(rows.front().Filled), QString("0-21"));
    // A member asked for but not read (no such number) has no stays.
    QCOMPARE(text(DayText(RowOn(read, 5, rows.back().Day))), QString("来ていません"));
}

void TestStays::daysWhereTheClockMovesForTheSummer()
{
    setZone("Europe/Berlin");
    // 2026-03-29 02:00 becomes 03:00: the day has 23 hours.
    const LocalDay spring = DayOf(1774771200); // 2026-03-29 10:00 CEST
    QCOMPARE(spring.End - spring.Start, 23 * 3600);
    // The neighbouring days share their edges with this one, with no gap or overlap even though
    // its length is 23 hours.
    QCOMPARE(DayAfter(spring, -1).End, spring.Start);
    QCOMPARE(DayAfter(spring, 1).Start, spring.End);
    QCOMPARE(DayAfter(DayAfter(spring, 1), -1), spring);
    QCOMPARE(text(DayLabel(spring)), QString("03/29 (日)"));
    // A stay from 01:30 to 03:30 covers one hour of the clock's time.
    const std::vector<StayPiece> pieces = PiecesOn({Stay{spring.Start + 5400, spring.Start + 9000, false}}, spring);
    QCOMPARE(pieces.size(), std::size_t(1));
    // One elapsed hour out of 23 hours of the day is a share of 1/23.
    QVERIFY(qAbs(pieces[0].To - pieces[0].From - 1.0 / 23) < 1e-9);
    QCOMPARE(text(StayText(pieces[0].Whole)), QString("01:30–03:30（1時間）"));
    // Back to Tokyo, so that later slots see the zone initTestCase set.
    setZone("Asia/Tokyo");
}

void TestStays::fileGivesStaysOfTheAskedMembers()
{
    QTemporaryDir dir;
    Database db(dir.filePath("History.db").toStdString());
    QVERIFY(db.Open(true));
    // Each fill is recorded with a 180 s interval and the local cell of its own time.
    auto fill = [&](Seconds time, std::vector<std::string> numbers) { QVERIFY(db.Record(Fill{time, 180, std::move(numbers)}, LocalCell(time))); };
    // Lies two days back, outside the range read below, yet it still sets FirstFill.
    fill(T0 - 2 * Day, {"a1", "B2"});
    fill(T0, {"A1", "b2"});
    fill(T0 + 180, {"a1", "b2"});
    fill(T0 + 360, {"a1"});
    const LocalDay today = DayOf(T0);
    // The read holds yesterday and today. "A1" finds the stays recorded as "a1", so keys ignore
    // letter case. "zz" was never listed.
    StaysRead read = db.ReadStays({"A1", "b2", "zz"}, DayAfter(today, -1).Start, today.End);
    QCOMPARE(read.FirstFill, T0 - 2 * Day);
    // Fills holds only the fills inside the range, while FirstFill is the earliest fill of all.
    QCOMPARE(read.Fills, (std::vector<Seconds>{T0, T0 + 180, T0 + 360}));
    // Numbers keeps the spelling asked for, not the spelling recorded.
    QCOMPARE(read.Numbers, (std::vector<std::string>{"A1", "b2", "zz"}));
    QCOMPARE(read.Stays.size(), std::size_t(3));
    // a1's open span ends at the latest fill, which listed it; b2's ended before.
    QCOMPARE(read.Stays[0], (std::vector<Stay>{Stay{T0, T0 + 360, true}}));
    QCOMPARE(read.Stays[1], (std::vector<Stay>{Stay{T0, T0 + 180, false}}));
    QVERIFY(read.Stays[2].empty());
    QCOMPARE(text(DayText(RowOn(read, 0, today))), QString("21:00–（オンライン）"));
    QCOMPARE(text(DayText(RowOn(read, 1, today))), QString("21:00–21:03（3分）"));
    // Yesterday has no fill inside the range, so it speaks "記録なし" rather than "来ていません".
    QCOMPARE(text(DayText(RowOn(read, 1, DayAfter(today, -1)))), QString("記録なし"));

    // A fill that lists nobody is not recorded and leaves the listing as it was.
    QVERIFY(!db.Record(Fill{T0 + 540, 180, {}}, 0));
    QCOMPARE(db.ReadStays({"a1"}, today.Start, today.End).Stays[0].back().Listed, true);
    // A fill with the first member gone: its stay ends where it was last listed.
    fill(T0 + 540, {"b2"});
    read = db.ReadStays({"a1", "b2"}, today.Start, today.End);
    QCOMPARE(read.Stays[0], (std::vector<Stay>{Stay{T0, T0 + 360, false}}));
    QCOMPARE(read.Stays[1], (std::vector<Stay>{Stay{T0, T0 + 180, false}, Stay{T0 + 540, T0 + 540, true}}));
    // A range that ends before a stay starts leaves it out.
    QVERIFY(db.ReadStays({"a1"}, today.Start, T0).Stays[0].empty());

    // Another copy's connection, which has recorded none of this run's fills.
    Database other(dir.filePath("History.db").toStdString());
    // This connection has recorded nothing, and as asserted below it reports b2's last span as not
    // listed, even though the file's latest fill lists b2.
    QVERIFY(other.Open(false));
    read = other.ReadStays({"b2"}, today.Start, today.End);
    QCOMPARE(read.Stays[0].back(), (Stay{T0 + 540, T0 + 540, false}));
}

void TestStays::clockSetBackDrawsNothingBackwards()
{
    QTemporaryDir dir;
    Database db(dir.filePath("History.db").toStdString());
    QVERIFY(db.Open(true));
    // Two fills at 21:00, then the clock is set back an hour and a half.
    for (const Seconds time : {T0, T0 + 180, T0 - 5400, T0 - 5220, T0 - 5040})
        QVERIFY(db.Record(Fill{time, 180, {"A"}}, LocalCell(time)));
    const LocalDay today = DayOf(T0);
    const StaysRead read = db.ReadStays({"A"}, today.Start, today.End);
    // Stays come back sorted by start. The span holding the last recorded fill is the one still
    // listed, even though it lies earlier in time.
    QCOMPARE(read.Stays[0], (std::vector<Stay>{Stay{T0 - 5400, T0 - 5040, true}, Stay{T0, T0 + 180, false}}));
    const DayRow row = RowOn(read, 0, today);
    QCOMPARE(piecesText(row), QString("19:30-19:36 21:00-21:03"));
    QCOMPARE(text(DayText(row)), QString("19:30–（オンライン）、21:00–21:03（3分）"));
    // The fills fall at 19:30 to 19:36 and 21:00 to 21:03 only, so hour 20 holds none.
    QCOMPARE(hoursText(row.Filled), QString("19,21"));
}

QTEST_APPLESS_MAIN(TestStays)
#include "tst_stays.moc"
