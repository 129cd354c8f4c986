// The online history's record on its own: fill sequences to spans, spans and
// fills to hour cells, the usual hour, and the texts the pages show.

#include "History.h"
#include "HistoryRows.h"

#include <QtTest>
#include <cstdlib>
#include <map>

using namespace history;

namespace {

// "1000 A B | 1180/3600 A | 1360 -": fills separated by "|", each a time, an
// optional "/interval" (180 when missing) and the numbers listed, "-" for none.
// A QByteArray, so that numbers may hold any byte but "|" and blank.
std::string spansAfter(const QByteArray& script)
{
    // One record serves the whole script, so each fill is judged against the fills recorded before
    // it, as the window's own record would judge a refresh.
    HistoryRecord record;
    // Keyed by the key each change names, which folds letter case; std::map orders keys by their
    // bytes, so "X\x83\x41" is printed before "X\x83\x61".
    std::map<std::string, std::vector<Span>> spans;
    // Each piece between "|" is one fill.
    for (const QByteArray& fill : script.split('|')) {
        // simplified trims and collapses blanks, so " 1180 A " gives the words "1180" and "A";
        // words[0] always holds the time and optional interval.
        const QList<QByteArray> words = fill.simplified().split(' ');
        // "1000/3600" splits into 1000 and 3600; "1000" alone gives one part, and the interval
        // falls back to 180.
        const QList<QByteArray> when = words[0].split('/');
        // The views point into the QByteArrays of words, which live until the end of this
        // iteration, past the Record call that reads them.
        std::vector<std::string_view> numbers;
        for (qsizetype i = 1; i < words.size(); ++i) {
            // "-" adds nothing, so "1180 -" hands Record an empty list of numbers.
            if (words[i] != "-")
                numbers.emplace_back(words[i].constData(), std::size_t(words[i].size()));
        }
        // Record gives no value for a fill it does not record; value_or turns that into no
        // changes, so such a fill leaves the spans as they were.
        const auto changes = record.Record(when[0].toLongLong(), when.size() > 1 ? when[1].toInt() : 180, numbers);
        for (const SpanChange& change : changes.value_or(std::vector<SpanChange>{})) {
            // operator[] starts an empty list the first time a key appears.
            auto& list = spans[change.Key];
            // Opened appends a span, Extended replaces the newest with the span as it now stands,
            // and any other change closes the newest; a mismatch returns a text that matches no
            // expected row, so the test fails showing the key and time.
            if (change.What == SpanChange::Opened)
                list.push_back(change.Now);
            else if (change.What == SpanChange::Extended)
                list.back() = change.Now;
            else if (list.back() != change.Now) // a closing names the span as it stands
                return "closed " + change.Key + " at " + std::to_string(change.Now.Last);
            else
                list.back().Last = -list.back().Last; // closed: shown as "first-last."
        }
    }
    // Built as "A:1000-1360 B:1000-1000.,1360-1360": keys apart by a blank, spans by a comma.
    std::string text;
    for (const auto& [key, list] : spans) {
        // The first key gets no leading blank, since text is still empty then.
        text += (text.empty() ? "" : " ") + key + ":";
        // A closed span was stored with a negative Last: abs prints 1000 for -1000, and the sign
        // adds the trailing ".".
        for (std::size_t i = 0; i < list.size(); ++i)
            text += (i ? "," : "") + std::to_string(list[i].First) + "-" + std::to_string(std::abs(list[i].Last)) + (list[i].Last < 0 ? "." : "");
    }
    return text;
}

// "3:9/12 10:0/4" as cells, the rest empty.
HourCells cellsOf(const QString& text)
{
    // Value-initialised, so every cell not named in the text has zero fills and zero listings.
    HourCells cells{};
    // Entries are "cell:listed/fills", apart by blanks; SkipEmptyParts lets an empty text give
    // all-empty cells.
    for (const QString& entry : text.split(' ', Qt::SkipEmptyParts)) {
        // "3:9/12" splits on either mark into "3", "9", "12".
        const QStringList parts = entry.split(QRegularExpression("[:/]"));
        // The braces take the number after "/" first and the one after ":" second.
        cells[parts[0].toInt()] = HourCell{parts[2].toInt(), parts[1].toInt()};
    }
    return cells;
}

// tzset makes the C library read TZ again, so local-time conversions after this call use the new
// zone.
void setZone(const char* zone)
{
    qputenv("TZ", zone);
    tzset();
}

} // namespace

// Each _data slot supplies the rows for the test slot of the same name.
class TestHistory : public QObject {
    Q_OBJECT

private slots:
    void spans_data();
    void spans();
    void usualCell_data();
    void usualCell();
    void cellsFollowLocalTimeAtEachFill();
    void texts_data();
    void texts();
    void watcherLine_data();
    void watcherLine();
};

void TestHistory::spans_data()
{
    QTest::addColumn<QByteArray>("fills");
    QTest::addColumn<QByteArray>("spans"); // "first-last." for a closed span
    // B is listed at 1000, missing at 1180, so its span closes at 1000; listed again at 1360, it
    // opens a second span.
    QTest::newRow("listed on consecutive fills extends, absence opens anew")
        << QByteArray("1000 A B | 1180 A | 1360 A B") << QByteArray("A:1000-1360 B:1000-1000.,1360-1360");
    // These rows pin the gap limits: at interval 180 a gap of 600 continues and 601 does not; at
    // 3600, 7200 continues and 7201 does not.
    QTest::newRow("a previous fill 600 s back still continues at a short interval")
        << QByteArray("1000 A | 1600 A") << QByteArray("A:1000-1600");
    QTest::newRow("601 s back it does not") << QByteArray("1000 A | 1601 A") << QByteArray("A:1000-1000.,1601-1601");
    QTest::newRow("twice a long interval continues") << QByteArray("1000/3600 A | 8200/3600 A") << QByteArray("A:1000-8200");
    QTest::newRow("beyond twice the interval does not") << QByteArray("1000/3600 A | 8201/3600 A")
                                                       << QByteArray("A:1000-1000.,8201-8201");
    // The same 7200 s gap breaks when the new fill's interval is 180, so the new fill's interval
    // is the one compared.
    QTest::newRow("the interval in force at the new fill decides")
        << QByteArray("1000/3600 A | 8200/180 A") << QByteArray("A:1000-1000.,8200-8200");
    QTest::newRow("a fill that lists nobody is not recorded and ends no span")
        << QByteArray("1000 A | 1180 - | 1360 A") << QByteArray("A:1000-1360");
    // The fill at 1000 that lists B is dropped, so B never appears and A runs on from 1000 to
    // 1180.
    QTest::newRow("a fill at the moment of the last is not recorded")
        << QByteArray("1000 A | 1000 B | 1180 A") << QByteArray("A:1000-1180");
    // The clock set back: the open spans end at the last fill, new ones open.
    QTest::newRow("an earlier fill ends the open spans, then opens its own")
        << QByteArray("5000 A B | 5180 A | 1000 A B | 1180 A | 1360 A")
        << QByteArray("A:5000-5180.,1000-1360 B:5000-5000.,1000-1000.");
    // Traced: 90000 is too far after 1000, so 1000 closes; 1180 lies before 90180, so 90000-90180
    // closes; 90300 is far after 1180, so 1180 closes and 90300 stays open.
    QTest::newRow("a clock that ran ahead, corrected, then past its fills again")
        << QByteArray("1000 A | 90000 A | 90180 A | 1180 A | 90300 A")
        << QByteArray("A:1000-1000.,90000-90180.,1180-1180.,90300-90300");
    // Keys fold letter case to upper case, so "09a" and "09A" land on the one key "09A".
    QTest::newRow("letter case makes no other number") << QByteArray("1000 09a | 1180 09A") << QByteArray("09A:1000-1180");
    QTest::newRow("a number twice in one fill counts once") << QByteArray("1000 A A | 1180 A") << QByteArray("A:1000-1180");
    // 0x83 0x61 is a katakana letter whose trail byte is a small "a"; it
    // must stay apart from 0x83 0x41.
    QTest::newRow("a trail byte is never folded")
        << QByteArray("1000 x\x83\x61 | 1180 x\x83\x41") << QByteArray("X\x83\x41:1180-1180 X\x83\x61:1000-1000.");
    // A missing on two fills in a row ends its span while B's goes on.
    QTest::newRow("a long absence in a busy directory")
        << QByteArray("1000 A B | 1180 B | 1360 B | 1540 A B") << QByteArray("A:1000-1000.,1540-1540 B:1000-1540");
}

void TestHistory::spans()
{
    QFETCH(QByteArray, fills);
    QFETCH(QByteArray, spans);
    QCOMPARE(QByteArray::fromStdString(spansAfter(fills)), spans);
}

// Cells are given as "cell:listed/fills"; best3 is what BestCells returns for at most three cells,
// in order.
void TestHistory::usualCell_data()
{
    QTest::addColumn<QString>("cells");
    QTest::addColumn<int>("usual"); // -1 for none
    QTest::addColumn<QString>("best3");
    // A share of 3/3 beats 9/10 although cell 2 has more fills.
    QTest::newRow("the highest share wins over more fills") << "2:9/10 30:3/3" << 30 << "30 2";
    // 2/4 and 3/6 share 0.5, so the 6 fills of cell 5 put it first.
    QTest::newRow("the same share: more fills first") << "2:2/4 5:3/6" << 5 << "5 2";
    QTest::newRow("the same share and fills: earliest in the week") << "40:3/3 10:3/3 167:3/3" << 10 << "10 40 167";
    // Cell 0 has only 2 fills, so it is neither the usual cell nor among the best.
    QTest::newRow("a cell of fewer than three fills is passed over") << "0:2/2 5:2/3" << 5 << "5";
    // Cell 0 has 5 fills and stays among the best, but 2 listings in all give no usual cell.
    QTest::newRow("listed on fewer than three fills in all") << "0:2/5" << -1 << "0";
    // Cells of one fill are dropped, and cell 3 is never listed, so nothing remains.
    QTest::newRow("listed only in thin cells") << "0:1/1 1:1/1 2:1/1 3:0/5" << -1 << "";
    QTest::newRow("never listed") << "0:0/9" << -1 << "";
}

void TestHistory::usualCell()
{
    QFETCH(QString, cells);
    QFETCH(int, usual);
    QFETCH(QString, best3);
    const HourCells counts = cellsOf(cells);
    // -1 stands for no usual cell, matching the column's marker.
    QCOMPARE(UsualCell(counts).value_or(-1), usual);
    QStringList best;
    // BestCells returns at most the number asked for, here 3.
    for (const int c : BestCells(counts, 3))
        best << QString::number(c);
    QCOMPARE(best.join(' '), best3);
}

// Saves TZ first so the zone of the machine running the tests is put back at the end.
void TestHistory::cellsFollowLocalTimeAtEachFill()
{
    const QByteArray zone = qgetenv("TZ");
    setZone("Asia/Tokyo");
    // The cell is day * 24 + hour, with the days counted from Monday as 0, as the rows show.
    QCOMPARE(LocalCell(1797337800), 1 * 24 + 21); // Tuesday 2026-12-15 21:30 in Tokyo
    // Berlin moves to summer time at 2026-03-29 01:00 UTC; the hour of a
    // fill is the clock's hour at that fill.
    setZone("Europe/Berlin");
    // These two fills lie exactly 86400 s apart, yet their hours differ by one, because summer
    // time began between them.
    QCOMPARE(LocalCell(1774661400), 5 * 24 + 2); // Saturday 02:30 winter time
    QCOMPARE(LocalCell(1774747800), 6 * 24 + 3); // Sunday 03:30 summer time
    // Restores the saved zone; an empty name stands in until TZ is unset below.
    setZone(zone.isNull() ? "" : zone.constData());
    if (zone.isNull())
        qunsetenv("TZ");
}

// The zone is set here, so the texts of the rows, made in this data slot, format times in UTC.
void TestHistory::texts_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("expected");
    const Seconds then = 1796936700; // 2026-12-10 21:05 UTC
    setZone("UTC");
    // asked is set, no watcher runs, the window has no refresh, and it knew of no failures.
    const WatcherScene asked{true, false, 0, {}};
    // 59 s is below a minute, and the row before minutes start.
    QTest::newRow("just now") << QByteArray::fromStdString(AgoText(then + 59, then)) << QByteArray("\x82\xbd\x82\xc1\x82\xbd\x8d\xa1");
    // 3599 s counts down to 59 whole minutes, not up to an hour.
    QTest::newRow("minutes") << QByteArray::fromStdString(AgoText(then + 3599, then)) << QByteArray("59 \x95\xaa\x91\x4f");
    // 3 hours and 5 s give 3 hours; the seconds are dropped.
    QTest::newRow("hours") << QByteArray::fromStdString(AgoText(then + 3 * 3600 + 5, then))
                           << QByteArray("3 \x8e\x9e\x8a\xd4\x91\x4f");
    QTest::newRow("days") << QByteArray::fromStdString(AgoText(then + 2 * Day + 7000, then)) << QByteArray("2 \x93\xfa\x91\x4f");
    // A time 500 s before the sighting reads as no time at all, not a negative age.
    QTest::newRow("a clock set back is no time ago") << QByteArray::fromStdString(AgoText(then - 500, then))
                                                     << QByteArray("\x82\xbd\x82\xc1\x82\xbd\x8d\xa1");
    // Listed now overrides the sighting time and its age.
    QTest::newRow("online while listed") << QByteArray::fromStdString(LastSeenText(then, then, true))
                                         << QByteArray("\x83\x49\x83\x93\x83\x89\x83\x43\x83\x93");
    QTest::newRow("last seen with its age")
        << QByteArray::fromStdString(LastSeenText(then + 2 * Day, then, false))
        << QByteArray("2026-12-10 21:05\x81\x69" "2 \x93\xfa\x91\x4f\x81\x6a");
    // Nobody seen gives an empty text.
    QTest::newRow("never seen") << QByteArray::fromStdString(LastSeenText(then, std::nullopt, false)) << QByteArray();
    QTest::newRow("previous sighting") << QByteArray::fromStdString(PreviousSightingText(then + 2 * Day, then))
                                       << QByteArray("\x91\x4f\x89\xf1: 2026-12-10 21:05\x81\x69" "2 \x93\xfa\x91\x4f\x81\x6a");
    QTest::newRow("first time") << QByteArray::fromStdString(PreviousSightingText(then, std::nullopt))
                                << QByteArray("\x8f\x89\x82\xdf\x82\xc4");
    // Cell 45 is day 1, hour 21.
    QTest::newRow("cell tip") << QByteArray::fromStdString(CellTip(24 + 21, HourCell{12, 9}))
                              << QByteArray("\x89\xce 21\x8e\x9e: 12 \x89\xf1\x92\x86 9 \x89\xf1");
    // Cell 167 is the last of the week, day 6, hour 23.
    QTest::newRow("tip of a cell without a fill") << QByteArray::fromStdString(CellTip(167, HourCell{}))
                                                  << QByteArray("\x93\xfa 23\x8e\x9e: \x8b\x4c\x98\x5e\x82\xc8\x82\xb5");
    QTest::newRow("the watcher recorded") << QByteArray::fromStdString(WatcherText(WatcherState{then, 0, 0, WatcherState::None}, asked))
        << QByteArray("\x83\x45\x83\x42\x83\x93\x83\x68\x83\x45\x82\xf0\x95\xc2\x82\xb6\x82\xc4\x82\xa2\x82\xe9\x8a\xd4\x82\xe0\x8b\x4c\x98\x5e\x82\xb5\x82\xc4\x82\xa2\x82\xdc\x82\xb7\x81\x69\x8d\xc5\x8c\xe3\x82\xcc\x8d\x58\x90\x56\x3a\x20\x31\x32\x2f\x31\x30\x20\x32\x31\x3a\x30\x35\x81\x6a");
    // A refresh 600 s after the last failure makes this the recorded line, despite the earlier
    // failures.
    QTest::newRow("recorded after failures before") << QByteArray::fromStdString(WatcherText(WatcherState{then + 600, then, 0, WatcherState::TimedOut}, asked))
        << QByteArray("\x83\x45\x83\x42\x83\x93\x83\x68\x83\x45\x82\xf0\x95\xc2\x82\xb6\x82\xc4\x82\xa2\x82\xe9\x8a\xd4\x82\xe0\x8b\x4c\x98\x5e\x82\xb5\x82\xc4\x82\xa2\x82\xdc\x82\xb7\x81\x69\x8d\xc5\x8c\xe3\x82\xcc\x8d\x58\x90\x56\x3a\x20\x31\x32\x2f\x31\x30\x20\x32\x31\x3a\x31\x35\x81\x6a");
    QTest::newRow("one failure, never recorded") << QByteArray::fromStdString(WatcherText(WatcherState{0, then, 1, WatcherState::Connection}, asked))
        << QByteArray("\x83\x45\x83\x42\x83\x93\x83\x68\x83\x45\x82\xf0\x95\xc2\x82\xb6\x82\xc4\x82\xa2\x82\xe9\x8a\xd4\x82\xcc\x8d\x58\x90\x56\x82\xc9\x8e\xb8\x94\x73\x82\xb5\x82\xc4\x82\xa2\x82\xdc\x82\xb7\x81\x69\x31\x32\x2f\x31\x30\x20\x32\x31\x3a\x30\x35\x81\x41\x82\xc2\x82\xc8\x82\xaa\x82\xe8\x82\xdc\x82\xb9\x82\xf1\x81\x6a");
    // Four failures in a row, the last recorded refresh an hour before the latest failure.
    QTest::newRow("failures in a row after a recorded refresh") << QByteArray::fromStdString(WatcherText(WatcherState{then - 3600, then, 4, WatcherState::NoList}, asked))
        << QByteArray("\x83\x45\x83\x42\x83\x93\x83\x68\x83\x45\x82\xf0\x95\xc2\x82\xb6\x82\xc4\x82\xa2\x82\xe9\x8a\xd4\x82\xcc\x8d\x58\x90\x56\x82\xc9\x8e\xb8\x94\x73\x82\xb5\x82\xc4\x82\xa2\x82\xdc\x82\xb7\x81\x69\x31\x32\x2f\x31\x30\x20\x32\x31\x3a\x30\x35\x81\x41\x88\xea\x97\x97\x82\xcc\x82\xc8\x82\xa2\x83\x79\x81\x5b\x83\x57\x82\xc5\x82\xb5\x82\xbd\x81\x41\x34\x20\x89\xf1\x91\xb1\x82\xaf\x82\xc4\x81\x41\x8d\xc5\x8c\xe3\x82\xc9\x8b\x4c\x98\x5e\x82\xc5\x82\xab\x82\xbd\x8d\x58\x90\x56\x3a\x20\x31\x32\x2f\x31\x30\x20\x32\x30\x3a\x30\x35\x81\x6a");
    QTest::newRow("an answer too large") << QByteArray::fromStdString(WatcherText(WatcherState{0, then, 1, WatcherState::TooLarge}, asked))
        << QByteArray("\x83\x45\x83\x42\x83\x93\x83\x68\x83\x45\x82\xf0\x95\xc2\x82\xb6\x82\xc4\x82\xa2\x82\xe9\x8a\xd4\x82\xcc\x8d\x58\x90\x56\x82\xc9\x8e\xb8\x94\x73\x82\xb5\x82\xc4\x82\xa2\x82\xdc\x82\xb7\x81\x69\x31\x32\x2f\x31\x30\x20\x32\x31\x3a\x30\x35\x81\x41\x89\x9e\x93\x9a\x82\xaa\x91\xe5\x82\xab\x82\xb7\x82\xac\x82\xdc\x82\xb5\x82\xbd\x81\x6a");
    QTest::newRow("a stalled server") << QByteArray::fromStdString(WatcherText(WatcherState{0, then, 2, WatcherState::TimedOut}, asked))
        << QByteArray("\x83\x45\x83\x42\x83\x93\x83\x68\x83\x45\x82\xf0\x95\xc2\x82\xb6\x82\xc4\x82\xa2\x82\xe9\x8a\xd4\x82\xcc\x8d\x58\x90\x56\x82\xc9\x8e\xb8\x94\x73\x82\xb5\x82\xc4\x82\xa2\x82\xdc\x82\xb7\x81\x69\x31\x32\x2f\x31\x30\x20\x32\x31\x3a\x30\x35\x81\x41\x89\x9e\x93\x9a\x82\xaa\x82\xa0\x82\xe8\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5\x82\xbd\x81\x41\x32\x20\x89\xf1\x91\xb1\x82\xaf\x82\xc4\x81\x6a");
    // The window refreshed 60 s after the failure, so the same failures are told in the past
    // tense.
    QTest::newRow("failures in a row, then the window refreshed")
        << QByteArray::fromStdString(WatcherText(WatcherState{then - 3600, then, 4, WatcherState::NoList}, WatcherScene{true, false, then + 60, {}}))
        << QByteArray("\x83\x45\x83\x42\x83\x93\x83\x68\x83\x45\x82\xf0\x95\xc2\x82\xb6\x82\xc4\x82\xa2\x82\xbd\x8a\xd4\x82\xcc\x8d\x58\x90\x56\x82\xc9\x8e\xb8\x94\x73\x82\xb5\x82\xdc\x82\xb5\x82\xbd\x81\x69\x31\x32\x2f\x31\x30\x20\x32\x31\x3a\x30\x35\x81\x41\x88\xea\x97\x97\x82\xcc\x82\xc8\x82\xa2\x83\x79\x81\x5b\x83\x57\x82\xc5\x82\xb5\x82\xbd\x81\x41\x34\x20\x89\xf1\x91\xb1\x82\xaf\x82\xc4\x81\x41\x8d\xc5\x8c\xe3\x82\xc9\x8b\x4c\x98\x5e\x82\xc5\x82\xab\x82\xbd\x8d\x58\x90\x56\x3a\x20\x31\x32\x2f\x31\x30\x20\x32\x30\x3a\x30\x35\x81\x6a");
    // A watcher that never ran leaves an empty state and an empty line.
    QTest::newRow("the watcher never ran") << QByteArray::fromStdString(WatcherText(WatcherState{}, asked)) << QByteArray();
}

// Which line the page shows of the watcher, from what it kept and what the
// window knows: whether the watch is asked to go on, whether a watcher runs,
// and the window's own latest refresh with a list.
void TestHistory::watcherLine_data()
{
    // A negative count means the watcher never ran at all.
    QTest::addColumn<int>("failures");  // kept by the watcher, whose last failure is at 10000
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("running");
    QTest::addColumn<QString>("refreshed"); // the window's, after 10000; empty for none
    QTest::addColumn<bool>("knew");     // the window knew of the failures at its refresh
    QTest::addColumn<QString>("line");
    QTest::newRow("recording") << 0 << true << false << "" << false << "recording";
    QTest::newRow("failing, the window not refreshed") << 3 << true << false << "" << false << "failing";
    QTest::newRow("failing, the window refreshed after") << 3 << true << false << "60" << false << "failed";
    QTest::newRow("failing, the window's refresh before the last failure") << 3 << true << false << "-60" << false << "failing";
    QTest::newRow("the clock set back since, the window knew of the failures") << 3 << true << false << "-3600" << true << "failed";
    QTest::newRow("recording, the watch not asked, no watcher") << 0 << false << false << "" << false << "";
    QTest::newRow("failing, the watch not asked, no watcher") << 3 << false << false << "" << false << "";
    QTest::newRow("failed, the watch not asked, no watcher") << 3 << false << false << "60" << false << "";
    QTest::newRow("failing, the watch not asked, a watcher still running") << 3 << false << true << "" << false << "failing";
    QTest::newRow("failed, the watch not asked, a watcher still running") << 3 << false << true << "60" << false << "failed";
    // Even with a watcher running and a refresh, a watcher that never wrote a state shows nothing.
    QTest::newRow("never ran") << -1 << true << true << "60" << false << "";
}

void TestHistory::watcherLine()
{
    QFETCH(int, failures);
    QFETCH(bool, asked);
    QFETCH(bool, running);
    QFETCH(QString, refreshed);
    QFETCH(bool, knew);
    QFETCH(QString, line);
    const Seconds failed = 10000;
    // Traced for 3 failures: Refreshed 9400, Failed 10000, Failures 3; with 0 failures Failed
    // stays 0.
    const WatcherState state = failures < 0 ? WatcherState{} : WatcherState{failed - 600, failures ? failed : 0, failures, WatcherState::TimedOut};
    // "60" gives a window refresh at 10060, "" gives 0; knew passes the watcher's own state as
    // what the window knew.
    const WatcherScene scene{asked, running, refreshed.isEmpty() ? 0 : failed + refreshed.toLongLong(), knew ? state : WatcherState{}};
    const std::string text = WatcherText(state, scene);
    // Only the start of each line is compared, so the details after it may vary without changing
    // the kind shown.
    const std::string_view starts[][2] = {
        {"recording", "\x83\x45\x83\x42\x83\x93\x83\x68\x83\x45\x82\xf0\x95\xc2\x82\xb6\x82\xc4\x82\xa2\x82\xe9\x8a\xd4\x82\xe0"},   // ...閉じている間も
        {"failing", "\x83\x45\x83\x42\x83\x93\x83\x68\x83\x45\x82\xf0\x95\xc2\x82\xb6\x82\xc4\x82\xa2\x82\xe9\x8a\xd4\x82\xcc"},     // ...閉じている間の
        {"failed", "\x83\x45\x83\x42\x83\x93\x83\x68\x83\x45\x82\xf0\x95\xc2\x82\xb6\x82\xc4\x82\xa2\x82\xbd\x8a\xd4\x82\xcc"},      // ...閉じていた間の
    };
    // A non-empty text matching no start stays "other", which no row expects.
    QString shown = text.empty() ? QString("") : QString("other");
    // The three starts differ in their last bytes, so at most one matches.
    for (const auto& [name, start] : starts) {
        if (text.starts_with(start))
            shown = QString::fromLatin1(name.data(), qsizetype(name.size()));
    }
    QCOMPARE(shown, line);
    // Told as past, the details stay as they were.
    if (line == "failed") {
        // The present-tense text of the same state, made by a window without a refresh.
        const std::string failing = WatcherText(state, WatcherScene{true, false, 0, {}});
        // Everything from this two-byte mark on is the detail part compared below.
        const std::size_t open = text.find("\x81\x69");
        QCOMPARE(text.substr(open), failing.substr(failing.find("\x81\x69")));
    }
}

void TestHistory::texts()
{
    // Each text was made in texts_data, under the zone set there.
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, expected);
    QCOMPARE(text, expected);
}

// No application object is made, since these tests need no widgets or event loop.
QTEST_APPLESS_MAIN(TestHistory)
#include "tst_history.moc"
