// The history file for real, in a temporary folder: what a fill leaves,
// what a reopened file continues, files that are not ours or are damaged,
// a folder that takes no new file, recording off, two copies at once, the
// worker's close, and a program killed while it writes.

#include "HistoryQuery.h"
#include "HistoryWorker.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>
#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <random>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace history;

namespace {

constexpr Seconds T0 = 1796936700; // 2026-12-10 21:05 UTC

Fill fillOf(Seconds time, std::vector<std::string> numbers)
{
    return Fill{time, 180, std::move(numbers)};
}

QByteArray bytesOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// One value from the file, through a connection of its own.
QString query(const QString& path, const char* sql)
{
    return queryHistoryFile(path, sql);
}

void execute(const QString& path, const char* sql)
{
    sqlite3* db = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
    QCOMPARE(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
}

// A history of 40 fills of 300 numbers, closed.
void makeHistory(const QString& path)
{
    Database db(path.toStdString());
    QVERIFY(db.Open(true));
    for (int i = 0; i < 40; ++i) {
        std::vector<std::string> numbers;
        for (int n = 0; n < 300; ++n)
            numbers.push_back(std::to_string(5000000 + (n + i * 10) % 600));
        QVERIFY(db.Record(fillOf(T0 + i * 180, numbers), 3));
    }
}

// Runs work in a child process that, as root, first becomes an unprivileged
// user, since root ignores permission bits; gives what work returned.
int asUnprivileged(const std::function<int()>& work)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(100);
        ::_exit(work());
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 101;
}

// Every file of a folder with its bytes.
QMap<QString, QByteArray> folderBytes(const QString& folder)
{
    QMap<QString, QByteArray> files;
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden))
        files.insert(name, bytesOf(folder + '/' + name));
    return files;
}

// Another program's database in WAL mode, its writer killed with writes
// still in the WAL beside it; after a checkpoint, the file itself holds the
// table too.
void makeForeignWal(const QString& path, bool checkpointed)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        sqlite3* db = nullptr;
        sqlite3_open(QFile::encodeName(path).constData(), &db);
        sqlite3_exec(db, "PRAGMA journal_mode=WAL; CREATE TABLE notes(text);", nullptr, nullptr, nullptr);
        if (checkpointed)
            sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
        sqlite3_exec(db, "INSERT INTO notes VALUES('mine')", nullptr, nullptr, nullptr);
        ::_exit(0); // no close: the WAL stays
    }
    int status = 0;
    QCOMPARE(::waitpid(pid, &status, 0), pid);
    QVERIFY(QFileInfo(path + "-wal").size() > 0);
}

QString loopProgram()
{
    return qEnvironmentVariable("QUORRIX_HISTORY_LOOP");
}

} // namespace

class TestHistoryDatabase : public QObject {
    Q_OBJECT

private slots:
    void recordsReadsAndContinuesAfterReopening();
    void sightingsBeforeTheLastWeeks();
    void cellsOfAMember_data();
    void cellsOfAMember();
    void cellsCountEveryListedFill_data();
    void cellsCountEveryListedFill();
    void recordsEveryFillWhateverTheClock_data();
    void recordsEveryFillWhateverTheClock();
    void fillsOfOneSecondAreAllKept_data();
    void fillsOfOneSecondAreAllKept();
    void onlineOnlyOnThisRunsLatestFill();
    void fileOfTheFirstVersionIsCarriedOver();
    void watchersStateIsBoundedWhenRead_data();
    void watchersStateIsBoundedWhenRead();
    void filesNotOursAreLeftUntouched_data();
    void filesNotOursAreLeftUntouched();
    void folderThatTakesNoFile();
    void recordingOffWritesNothing();
    void removesOldAndClears();
    void keepsNinetyDaysWhateverTheClock_data();
    void keepsNinetyDaysWhateverTheClock();
    void twoCopiesAtOnce();
    void twoCopiesMakeTheFileAtOnce();
    void closeDropsOnlyWhatIsLeftAtTheDeadline();
    void killedWhileRecordingOpensWhole();
};

// Many members coming and going over many fills, an hour's fills in one
// cell: each member's cells hold exactly the fills it was listed on, however
// its spans lie among the others', with fills minutes apart or several in a
// minute, and with a last fill years on (a clock set wrong).
void TestHistoryDatabase::cellsOfAMember_data()
{
    // A's fills as "time:cell", A's spans as "first-last"; the cells count
    // from 100 on. B is listed on every fill, so that each is recorded.
    QTest::addColumn<QString>("fills");
    QTest::addColumn<QString>("spans");
    QTest::addColumn<QString>("cells");
    QTest::newRow("fills inside a span are listed, those outside are not")
        << "200:5 300:5 400:5 500:6" << "300-400" << "5:2/3 6:0/1";
    QTest::newRow("the same hour of different weeks adds up")
        << "200:21 900:21 1600:21 2300:21" << "200-200 1600-2300" << "21:3/4";
    QTest::newRow("fills before the weeks counted do not count") << "50:1 99:1 100:1 150:1" << "50-150" << "1:2/2";
    QTest::newRow("a span's ends are its own fills") << "200:0 300:0 400:0" << "200-200 400-400" << "0:2/3";
    QTest::newRow("never listed: fills only") << "200:3 300:4" << "" << "3:0/1 4:0/1";
}

void TestHistoryDatabase::cellsOfAMember()
{
    QFETCH(QString, fills);
    QFETCH(QString, spans);
    QFETCH(QString, cells);
    std::vector<Span> listed;
    for (const QString& entry : spans.split(' ', Qt::SkipEmptyParts))
        listed.push_back(Span{entry.section('-', 0, 0).toLongLong(), entry.section('-', 1, 1).toLongLong()});
    QTemporaryDir dir;
    Database db(dir.filePath("History.db").toStdString());
    QVERIFY(db.Open(true));
    for (const QString& entry : fills.split(' ', Qt::SkipEmptyParts)) {
        const Seconds time = entry.section(':', 0, 0).toLongLong();
        std::vector<std::string> numbers{"B"};
        if (std::any_of(listed.begin(), listed.end(), [&](const Span& span) { return span.First <= time && time <= span.Last; }))
            numbers.push_back("A");
        QVERIFY(db.Record(Fill{time, 180, numbers}, entry.section(':', 1, 1).toInt()));
    }
    const Snapshot snapshot = db.Read(100 + CellWindow);
    const MemberHistory* a = snapshot.Find("A");
    const HourCells counts = snapshot.CellsOf(a ? *a : MemberHistory{});
    QStringList parts;
    for (int c = 0; c < CellCount; ++c) {
        if (counts[c].Fills > 0)
            parts << QString("%1:%2/%3").arg(c).arg(counts[c].Listed).arg(counts[c].Fills);
    }
    QCOMPARE(parts.join(' '), cells);
}

void TestHistoryDatabase::cellsCountEveryListedFill_data()
{
    QTest::addColumn<int>("step");
    QTest::addColumn<bool>("yearsOn");
    QTest::newRow("every 3 minutes") << 180 << false;
    QTest::newRow("every 20 seconds") << 20 << false;
    QTest::newRow("then years on") << 180 << true;
}

void TestHistoryDatabase::cellsCountEveryListedFill()
{
    QFETCH(int, step);
    QFETCH(bool, yearsOn);
    QTemporaryDir dir;
    Database db(dir.filePath("History.db").toStdString());
    QVERIFY(db.Open(true));
    constexpr int kMembers = 60;
    constexpr int kFills = 480;
    std::mt19937 random(7);
    std::vector<bool> online(kMembers);
    std::vector<std::array<int, CellCount>> expected(kMembers);
    std::array<int, CellCount> fills{};
    for (int f = 0; f < kFills; ++f) {
        const int cell = (f / 20) % CellCount;
        std::vector<std::string> numbers;
        for (int m = 0; m < kMembers; ++m) {
            // Sessions of a few fills to many, some members seldom there.
            if (random() % (online[m] ? 12u : 6u + unsigned(m)) == 0)
                online[m] = !online[m];
            if (online[m]) {
                numbers.push_back("M" + std::to_string(m));
                ++expected[std::size_t(m)][std::size_t(cell)];
            }
        }
        if (numbers.empty())
            continue;
        const Seconds time = yearsOn && f == kFills - 1 ? T0 + 3 * 365 * Day : T0 + f * step;
        QVERIFY(db.Record(Fill{time, step, numbers}, cell));
        ++fills[std::size_t(cell)];
    }
    const Snapshot snapshot = db.Read(T0 + kFills * step);
    for (int c = 0; c < CellCount; ++c)
        QCOMPARE(int(snapshot.Fills[std::size_t(c)]), fills[std::size_t(c)]);
    for (int m = 0; m < kMembers; ++m) {
        const MemberHistory* member = snapshot.Find("M" + std::to_string(m));
        const bool seen = std::any_of(expected[std::size_t(m)].begin(), expected[std::size_t(m)].end(), [](int n) { return n > 0; });
        QCOMPARE(member != nullptr, seen);
        for (int c = 0; member && c < CellCount; ++c)
            QCOMPARE(int(member->Listed[std::size_t(c)]), expected[std::size_t(m)][std::size_t(c)]);
    }
}

void TestHistoryDatabase::recordsReadsAndContinuesAfterReopening()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("History.db");
    {
        Database db(path.toStdString());
        QVERIFY(db.Open(true));
        QVERIFY(db.Record(fillOf(T0, {"A1", "x09b"}), 5));
        QVERIFY(db.Record(fillOf(T0 + 180, {"A1", "X09B"}), 5));
        QVERIFY(db.Record(fillOf(T0 + 360, {"A1"}), 6));
        QCOMPARE(db.LastFault(), Fault::None);
    }
    QCOMPARE(query(path, "PRAGMA journal_mode"), QString("wal"));
    QCOMPARE(query(path, "PRAGMA user_version"), QString::number(Database::SchemaVersion));
    QCOMPARE(query(path, "PRAGMA application_id"), QString::number(Database::ApplicationId));
    QCOMPARE(query(path, "SELECT hex(number) FROM members WHERE key=x'58303942'"), QString("78303962")); // bytes as listed

    Database db(path.toStdString());
    QVERIFY(db.Open(true));
    QVERIFY(db.Record(fillOf(T0 + 540, {"A1", "X09b"}), 6));
    const Snapshot snapshot = db.Read(T0 + 600);
    QCOMPARE(snapshot.LatestFill, T0 + 540);
    QCOMPARE(snapshot.Members.size(), std::size_t(2));
    const MemberHistory* a = snapshot.Find("a1");
    const MemberHistory* b = snapshot.Find("x09B");
    QVERIFY(a && b);
    QCOMPARE(a->Number, std::string("A1"));
    QVERIFY(a->ListedNow && b->ListedNow);
    QCOMPARE(a->LastSeen, T0 + 540);
    QCOMPARE(a->Previous, Seconds(0)); // one span since the first fill
    QCOMPARE(b->Previous, T0 + 180);
    QCOMPARE(snapshot.Fills[5], std::uint16_t(2));
    QCOMPARE(snapshot.Fills[6], std::uint16_t(2));
    QCOMPARE(a->Listed[6], std::uint16_t(2));
    QCOMPARE(b->Listed[5], std::uint16_t(2));
    QCOMPARE(b->Listed[6], std::uint16_t(1));
    QCOMPARE(query(path, "SELECT count(*) FROM spans"), QString("3"));
    QCOMPARE(query(path, "PRAGMA integrity_check"), QString("ok"));

    // A fill a while later: no longer listed, last seen stays.
    QVERIFY(db.Record(fillOf(T0 + 720, {"A1"}), 6));
    const Snapshot later = db.Read(T0 + 800);
    QVERIFY(!later.Find("x09b")->ListedNow);
    QCOMPARE(later.Find("x09b")->Previous, T0 + 540);
    QCOMPARE(later.Members.front().Key, std::string("A1")); // newest sighting first
}

// The cells count only the last 28 days, while the last sighting and the one
// before it may lie further back.
void TestHistoryDatabase::sightingsBeforeTheLastWeeks()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("History.db");
    Database db(path.toStdString());
    QVERIFY(db.Open(true));
    QVERIFY(db.Record(fillOf(T0, {"A", "B", "D"}), 1));
    QVERIFY(db.Record(fillOf(T0 + 5 * Day, {"D"}), 2));
    QVERIFY(db.Record(fillOf(T0 + 20 * Day, {"A", "D"}), 3));
    QVERIFY(db.Record(fillOf(T0 + 35 * Day, {"A", "C"}), 4));
    const Snapshot snapshot = db.Read(T0 + 36 * Day);
    struct Expected {
        const char* Number;
        Seconds LastSeen, Previous;
        bool ListedNow;
        std::array<int, 4> Listed; // cells 1 to 4
    };
    const Expected table[] = {
        {"A", T0 + 35 * Day, T0 + 20 * Day, true, {0, 0, 1, 1}}, // two spans in the last weeks
        {"B", T0, T0, false, {0, 0, 0, 0}},                      // none in the last weeks
        {"C", T0 + 35 * Day, 0, true, {0, 0, 0, 1}},             // the first
        {"D", T0 + 20 * Day, T0 + 20 * Day, false, {0, 0, 1, 0}}, // one, earlier ones before
    };
    QCOMPARE(snapshot.Members.size(), std::size(table));
    for (const Expected& row : table) {
        const MemberHistory* member = snapshot.Find(row.Number);
        QVERIFY2(member, row.Number);
        QCOMPARE(member->LastSeen, row.LastSeen);
        QCOMPARE(member->Previous, row.Previous);
        QCOMPARE(member->ListedNow, row.ListedNow);
        for (int cell = 1; cell <= 4; ++cell)
            QCOMPARE(int(member->Listed[cell]), row.Listed[cell - 1]);
    }
    QCOMPARE(snapshot.Members.back().Key, std::string("B"));
}

// Fills as "0 A B | 180 A | -3600 A B": each a time after T0 and the
// numbers listed; "@" closes the file and opens it again, as a restart. The
// clock goes back, jumps ahead and is corrected: every fill is recorded, each
// number listed on a fill has a span holding it, and no span runs backwards.
void TestHistoryDatabase::recordsEveryFillWhateverTheClock_data()
{
    QTest::addColumn<QString>("fills");
    QTest::newRow("set back an hour") << "0 A B | 180 A | -3600 A B | -3420 A | -3240 A B";
    QTest::newRow("set back onto the seconds of recorded fills") << "0 A | 180 A B | 360 A | 180 A | 360 B | 540 A B";
    QTest::newRow("ran 30 days ahead, then corrected") << "0 A B | 2592000 A | 2592180 A B | 180 A | 360 A B | 540 B";
    QTest::newRow("set back, restarted, then past the old fills again")
        << "0 A | 180 A | 360 A | -360 A B | @ | -180 A | 0 A | 180 A B | 360 A | 540 A | 720 A";
    QTest::newRow("a day ahead") << "0 A | 180 A | 86400 A B | 86580 B";
}

void TestHistoryDatabase::recordsEveryFillWhateverTheClock()
{
    QFETCH(QString, fills);
    QTemporaryDir dir;
    const QString path = dir.filePath("History.db");
    auto db = std::make_unique<Database>(path.toStdString());
    QVERIFY(db->Open(true));
    QCOMPARE(db->ReadLatestPage().Time, Seconds(0));
    QStringList recorded; // the fills' times as recorded
    std::vector<std::string> last;
    std::map<Seconds, std::vector<std::string>> listedAt;
    for (const QString& fill : fills.split('|')) {
        const QStringList words = fill.split(' ', Qt::SkipEmptyParts);
        if (words.front() == "@") {
            db = std::make_unique<Database>(path.toStdString());
            QVERIFY(db->Open(true));
            continue;
        }
        const QString timesBefore = query(path, "SELECT group_concat(time) FROM fills");
        std::vector<std::string> numbers;
        for (const QString& word : words.mid(1))
            numbers.push_back(word.toStdString());
        const Seconds time = T0 + words.front().toLongLong();
        QVERIFY2(db->Record(fillOf(time, numbers), 0), qPrintable(fill));
        const QString added = query(path, qPrintable("SELECT time FROM fills WHERE time NOT IN (" + (timesBefore.isEmpty() ? QString("0") : timesBefore) + ")"));
        QVERIFY(added.toLongLong() >= time && added.toLongLong() < time + 5); // a taken second moves it on
        for (const std::string& number : numbers) {
            const QString holding = query(path, qPrintable(QString("SELECT count(*) FROM spans JOIN members ON id=member WHERE key=CAST('%1' AS BLOB)"
                                                                  " AND first <= %2 AND %2 <= coalesce(last, (SELECT max(time) FROM fills))")
                                                              .arg(QString::fromStdString(number), added)));
            QVERIFY2(holding.toInt() >= 1, qPrintable(fill + ": " + QString::fromStdString(number)));
        }
        recorded << added;
        last = numbers;
        std::sort(numbers.begin(), numbers.end());
        listedAt[added.toLongLong()] = numbers;
    }
    // The newest fill, whichever run recorded it and whatever the clock did
    // since, with the numbers it listed.
    LatestPage latest = db->ReadLatestPage();
    std::sort(latest.Numbers.begin(), latest.Numbers.end());
    QCOMPARE(latest.Time, listedAt.rbegin()->first);
    QCOMPARE(latest.Numbers, listedAt.rbegin()->second);
    QCOMPARE(query(path, "SELECT count(*) FROM fills"), QString::number(recorded.size()));
    QCOMPARE(query(path, "SELECT count(*) FROM spans WHERE last < first"), QString("0"));
    QCOMPARE(query(path, "PRAGMA integrity_check"), QString("ok"));
    const Snapshot snapshot = db->Read(recorded.back().toLongLong());
    for (const MemberHistory& member : snapshot.Members)
        QCOMPARE(member.ListedNow, std::find(last.begin(), last.end(), member.Key) != last.end());
}

// Fills as "1:0 A B | 2:0 A": the program that records (1 or 2, each with a
// connection of its own to the one file, as the window and the background
// watcher), the clock's time after T0 and the numbers listed. A fill that
// lands on the second of one recorded before is another refresh, whoever
// recorded that one: it is kept, a second later.
void TestHistoryDatabase::fillsOfOneSecondAreAllKept_data()
{
    QTest::addColumn<QString>("fills");
    QTest::addColumn<QString>("times"); // as recorded, after T0
    QTest::addColumn<QString>("spans"); // "number:first-last", open spans to the latest fill
    QTest::newRow("the watcher's fill, then the window's in its second")
        << "1:0 A | 2:0 A B" << "0,1" << "A:0-1 B:1-1";
    QTest::newRow("the window's fill, then the watcher's in its second")
        << "2:0 A B | 1:0 B" << "0,1" << "A:0-0 B:0-1";
    QTest::newRow("three in one second") << "1:0 A | 2:0 A | 1:0 A" << "0,1,2" << "A:0-2";
    QTest::newRow("the other's fill a second on, then one on the first second")
        << "1:0 A | 2:1 A | 1:0 A" << "0,1,2" << "A:0-2";
    QTest::newRow("one program's two refreshes in one second") << "1:0 A | 1:0 B" << "0,1" << "A:0-0 B:1-1";
}

void TestHistoryDatabase::fillsOfOneSecondAreAllKept()
{
    QFETCH(QString, fills);
    QFETCH(QString, times);
    QFETCH(QString, spans);
    QTemporaryDir dir;
    const QString path = dir.filePath("History.db");
    Database one(path.toStdString());
    Database two(path.toStdString());
    QVERIFY(one.Open(true));
    QVERIFY(two.Open(true));
    for (const QString& fill : fills.split('|')) {
        const QStringList words = fill.split(' ', Qt::SkipEmptyParts);
        std::vector<std::string> numbers;
        for (const QString& word : words.mid(1))
            numbers.push_back(word.toStdString());
        Database& writer = words.front().section(':', 0, 0) == "1" ? one : two;
        QVERIFY2(writer.Record(fillOf(T0 + words.front().section(':', 1).toLongLong(), numbers), 0), qPrintable(fill));
    }
    const std::string t0 = std::to_string(T0);
    QCOMPARE(query(path, ("SELECT group_concat(time - " + t0 + ") FROM (SELECT time FROM fills ORDER BY time)").c_str()), times);
    QCOMPARE(query(path, ("SELECT group_concat(span, ' ') FROM (SELECT CAST(key AS TEXT) || ':' || (first - " + t0
                          + ") || '-' || (coalesce(last, (SELECT max(time) FROM fills)) - " + t0
                          + ") AS span FROM spans JOIN members ON id = member ORDER BY key, first)").c_str()),
             spans);
}

// Who reads as online: after a restart two days on, nobody, until a fill of
// this run lists them; with recording off, whoever the latest fill lists.
void TestHistoryDatabase::onlineOnlyOnThisRunsLatestFill()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("History.db");
    {
        Database db(path.toStdString());
        QVERIFY(db.Open(true));
        QVERIFY(db.Record(fillOf(T0, {"A", "B"}), 0));
        QVERIFY(db.Record(fillOf(T0 + 180, {"A", "B"}), 0));
        QVERIFY(db.Read(T0 + 200).Find("A")->ListedNow);
    }
    const Seconds later = T0 + 2 * Day;
    {
        Database db(path.toStdString());
        QVERIFY(db.Open(true));
        Snapshot snapshot = db.Read(later);
        for (const char* number : {"A", "B"}) {
            QVERIFY(!snapshot.Find(number)->ListedNow);
            QCOMPARE(snapshot.Find(number)->LastSeen, T0 + 180);
            QCOMPARE(snapshot.Find(number)->Previous, T0 + 180);
        }
        QVERIFY(db.Record(fillOf(later, {"B"}), 0));
        snapshot = db.Read(later);
        QVERIFY(!snapshot.Find("A")->ListedNow);
        QVERIFY(snapshot.Find("B")->ListedNow);
        QCOMPARE(snapshot.Find("B")->Previous, T0 + 180);
    }
    std::mutex lock;
    std::shared_ptr<const Snapshot> shown;
    Worker worker(path.toStdString(), false, [&](Report report) {
        std::lock_guard hold(lock);
        if (report.Data)
            shown = report.Data;
    }, [&] { return later + 360; });
    worker.Start();
    worker.Record(fillOf(later + 360, {"A"}));
    QCOMPARE(worker.Close(), 0);
    QVERIFY(shown);
    QVERIFY(shown->Find("A")->ListedNow);
    QCOMPARE(shown->Find("A")->Previous, T0 + 180); // the listing was not recorded
    QVERIFY(!shown->Find("B")->ListedNow);
}

// A file of the first version, without the index of span ends, keeps its
// history when opened for writing.
void TestHistoryDatabase::fileOfTheFirstVersionIsCarriedOver()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("History.db");
    const std::string made = "CREATE TABLE members(id INTEGER PRIMARY KEY, key BLOB NOT NULL UNIQUE, number BLOB NOT NULL);"
                             "CREATE TABLE spans(member INTEGER NOT NULL, first INTEGER NOT NULL, last INTEGER,"
                             " PRIMARY KEY(member, first)) WITHOUT ROWID;"
                             "CREATE TABLE fills(time INTEGER PRIMARY KEY, cell INTEGER NOT NULL);"
                             "INSERT INTO members VALUES(1, x'4131', x'6131');"
                             "INSERT INTO spans VALUES(1, " + std::to_string(T0) + ", " + std::to_string(T0 + 180) + ");"
                             "INSERT INTO spans VALUES(1, " + std::to_string(T0 + 3600) + ", NULL);"
                             "INSERT INTO fills VALUES(" + std::to_string(T0) + ", 7), (" + std::to_string(T0 + 180) + ", 7), ("
                             + std::to_string(T0 + 3600) + ", 8);"
                             "PRAGMA application_id=" + std::to_string(Database::ApplicationId) + "; PRAGMA user_version=1;";
    execute(path, made.c_str());
    {
        Database db(path.toStdString());
        QVERIFY(db.Open(true));
        const Snapshot snapshot = db.Read(T0 + 4000);
        const MemberHistory* a = snapshot.Find("A1");
        QVERIFY(a);
        QCOMPARE(a->Number, std::string("a1"));
        QVERIFY(!a->ListedNow); // nothing listed yet in this run
        QCOMPARE(a->LastSeen, T0 + 3600);
        QCOMPARE(int(a->Listed[7]), 2);
        QVERIFY(db.Record(fillOf(T0 + 3780, {"A1"}), 8));
    }
    QCOMPARE(query(path, "PRAGMA user_version"), QString::number(Database::SchemaVersion));
    QCOMPARE(query(path, "SELECT count(*) FROM sqlite_schema WHERE type='index' AND tbl_name='spans' AND sql IS NOT NULL"), QString("1"));
    QCOMPARE(query(path, "SELECT count(*) FROM spans"), QString("2"));
    QCOMPARE(query(path, "PRAGMA integrity_check"), QString("ok"));
    // The background watcher's row came with the later versions, empty.
    QCOMPARE(query(path, "SELECT count(*) FROM watcher"), QString("0"));
}

// What the background watcher kept is read back as kept; a row that no
// watcher wrote (another program's hand, a damaged value) is bounded.
void TestHistoryDatabase::watchersStateIsBoundedWhenRead_data()
{
    QTest::addColumn<QString>("row");
    QTest::addColumn<qint64>("refreshed");
    QTest::addColumn<qint64>("failed");
    QTest::addColumn<int>("failures");
    QTest::addColumn<int>("fault");
    QTest::newRow("as kept") << "1797199620, 1797199000, 2, 4" << qint64(1797199620) << qint64(1797199000) << 2 << int(WatcherState::TimedOut);
    QTest::newRow("negative times") << "-5, -9223372036854775808, 0, 0" << qint64(0) << qint64(0) << 0 << int(WatcherState::None);
    QTest::newRow("failures out of bounds") << "1, 2, 9223372036854775807, 1" << qint64(1) << qint64(2) << 1000000 << int(WatcherState::Connection);
    QTest::newRow("negative failures") << "1, 2, -3, 1" << qint64(1) << qint64(2) << 0 << int(WatcherState::Connection);
    QTest::newRow("a fault never written") << "1, 2, 1, 77" << qint64(1) << qint64(2) << 1 << int(WatcherState::Connection);
    QTest::newRow("a negative fault") << "1, 2, 1, -1" << qint64(1) << qint64(2) << 1 << int(WatcherState::Connection);
}

void TestHistoryDatabase::watchersStateIsBoundedWhenRead()
{
    QFETCH(QString, row);
    QFETCH(qint64, refreshed);
    QFETCH(qint64, failed);
    QFETCH(int, failures);
    QFETCH(int, fault);
    QTemporaryDir dir;
    const QString path = dir.filePath("History.db");
    {
        Database db(path.toStdString());
        QVERIFY(db.Open(true));
        QVERIFY(db.NoteWatcher(WatcherState{10, 20, 3, WatcherState::NoList}));
        QCOMPARE(db.Read(T0).Watcher, (WatcherState{10, 20, 3, WatcherState::NoList}));
    }
    execute(path, ("UPDATE watcher SET (refreshed, failed, failures, fault) = (" + row.toStdString() + ")").c_str());
    Database db(path.toStdString());
    QVERIFY(db.Open(false));
    const WatcherState read = db.Read(T0).Watcher;
    QCOMPARE(read.Refreshed, refreshed);
    QCOMPARE(read.Failed, failed);
    QCOMPARE(read.Failures, failures);
    QCOMPARE(int(read.LastFault), fault);
}

void TestHistoryDatabase::filesNotOursAreLeftUntouched_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("recording");
    QTest::addColumn<int>("fault");
    for (const bool recording : {true, false}) {
        const char* mode = recording ? ", recording" : ", reading";
        QTest::addRow("text file%s", mode) << "text" << recording << int(Fault::NotHistory);
        QTest::addRow("another program's database%s", mode) << "foreign" << recording << int(Fault::NotHistory);
        QTest::addRow("damaged history%s", mode) << "damaged" << recording << int(Fault::Damaged);
        QTest::addRow("history of a later version%s", mode) << "newer" << recording << int(Fault::Newer);
        // Our mark with a version this program never wrote.
        const std::pair<const char*, int> versions[] = {
            {"-1", int(Fault::NotHistory)},          {"-2147483648", int(Fault::NotHistory)},
            {"2147483647", int(Fault::Newer)},       {"0", int(Fault::NotHistory)}, // beside tables
        };
        for (const auto& [version, versionFault] : versions)
            QTest::addRow("our mark, version %s%s", version, mode) << QString("version:") + version << recording << versionFault;
        QTest::addRow("another program's database in WAL, its writes in the WAL%s", mode) << "foreign-wal" << recording << int(Fault::NotHistory);
        QTest::addRow("another program's database in WAL, checkpointed once%s", mode) << "foreign-wal-checkpointed" << recording << int(Fault::NotHistory);
    }
}

void TestHistoryDatabase::filesNotOursAreLeftUntouched()
{
    QFETCH(QString, kind);
    QFETCH(bool, recording);
    QFETCH(int, fault);
    QTemporaryDir dir;
    const QString path = dir.filePath("History.db");
    if (kind == "text") {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(5000, 'x'));
    } else if (kind == "foreign") {
        execute(path, "CREATE TABLE notes(text); INSERT INTO notes VALUES('mine');");
    } else if (kind.startsWith("foreign-wal")) {
        makeForeignWal(path, kind.endsWith("checkpointed"));
    } else if (kind.startsWith("version:")) {
        makeHistory(path);
        execute(path, ("PRAGMA user_version=" + kind.mid(8).toStdString()).c_str());
    } else {
        makeHistory(path);
        if (kind == "newer")
            execute(path, ("PRAGMA user_version=" + std::to_string(Database::SchemaVersion + 1)).c_str());
        if (kind == "damaged") {
            QFile file(path);
            QVERIFY(file.size() > 4 * 4096);
            QVERIFY(file.open(QIODevice::ReadWrite));
            file.seek(2 * 4096 + 8);
            file.write(QByteArray(3000, '\xA5'));
        }
    }
    const QMap<QString, QByteArray> before = folderBytes(dir.path());

    Database db(path.toStdString());
    QVERIFY(!db.Open(recording));
    QCOMPARE(int(db.LastFault()), fault);
    QVERIFY(!db.Record(fillOf(T0 + 99999, {"1"}), 0));
    db.Close();
    QCOMPARE(folderBytes(dir.path()), before);
}

void TestHistoryDatabase::folderThatTakesNoFile()
{
    QTemporaryDir dir;
    const QString folder = dir.filePath("locked");
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(::chmod(QFile::encodeName(dir.path()).constData(), 0755) == 0);
    QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0555) == 0);
    const std::string path = (folder + "/History.db").toStdString();
    const int outcome = asUnprivileged([&] {
        Database db(path);
        if (db.Open(true) || db.LastFault() != Fault::FolderTakesNoFile)
            return 1;
        if (!db.Open(false)) // reading: there is nothing, which is no fault
            return 2;
        return db.Read(T0).Members.empty() ? 0 : 3;
    });
    ::chmod(QFile::encodeName(folder).constData(), 0755);
    QCOMPARE(outcome, 0);
    QVERIFY(QDir(folder).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

void TestHistoryDatabase::recordingOffWritesNothing()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("History.db");
    makeHistory(path);
    const QByteArray before = bytesOf(path);
    const QStringList filesBefore = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
    QCOMPARE(filesBefore, QStringList{"History.db"});

    Worker worker(path.toStdString(), false, {}, [] { return T0 + 8000; });
    worker.Start();
    worker.Record(fillOf(T0 + 7200, {"1", "2"}));
    worker.RemoveOld();
    QCOMPARE(worker.Close(), 0);
    QCOMPARE(bytesOf(path), before);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), filesBefore);

    Database db(path.toStdString());
    QVERIFY(db.Open(false));
    QCOMPARE(db.Read(T0 + 8000).LatestFill, T0 + 39 * 180); // still shown
    QVERIFY(!db.Record(fillOf(T0 + 7200, {"1"}), 0));
}

void TestHistoryDatabase::removesOldAndClears()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("History.db");
    const Seconds now = T0 + 100 * Day;
    Database db(path.toStdString());
    QVERIFY(db.Open(true));
    QVERIFY(db.Record(fillOf(T0, {"old", "both"}), 0));
    QVERIFY(db.Record(fillOf(now - 89 * Day, {"both", "new"}), 0));
    QVERIFY(db.RemoveBefore(now - KeptFor));
    QCOMPARE(query(path, "SELECT count(*) FROM fills"), QString("1"));
    QCOMPARE(query(path, "SELECT group_concat(key) FROM (SELECT key FROM members ORDER BY key)"), QString("BOTH,NEW"));
    // The record continues from what is left.
    QVERIFY(db.Record(fillOf(now - 89 * Day + 180, {"both"}), 0));
    QCOMPARE(query(path, "SELECT count(*) FROM spans"), QString("2"));

    QVERIFY(db.Clear());
    QVERIFY(db.Read(now).Members.empty());
    QCOMPARE(query(path, "SELECT count(*) FROM fills"), QString("0"));
    QVERIFY(db.Record(fillOf(now, {"again"}), 0));
    QCOMPARE(db.Read(now).Members.size(), std::size_t(1));
}

namespace {

// A time as "+365d", "-90d+30m" or "0": days, hours and minutes after T0.
Seconds timeOf(const QString& text)
{
    Seconds time = T0;
    static const QRegularExpression term("([+-]\\d+)([dhm])");
    for (auto it = term.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch part = it.next();
        const Seconds unit = part.captured(2) == "d" ? Day : part.captured(2) == "h" ? 3600 : 60;
        time += part.captured(1).toLongLong() * unit;
    }
    return time;
}

} // namespace

// What is removed as the clock moves. A history of three fills, each listing
// one number of its own (A 90 days less half an hour before T0, B ten days
// before, C at T0, a Thursday 21:05), then steps: "start TIME" (the program
// starts with the clock there), "fill TIME N" (a refresh at the clock's time
// listing N), "daily TIME" (the daily removal). Records go only once they
// are more than 90 days older than the newest fill not later than the clock
// and than the newest fill of an earlier day of recording: one day of
// recording with a wrong clock removes nothing.
void TestHistoryDatabase::keepsNinetyDaysWhateverTheClock_data()
{
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QString>("left");
    QTest::newRow("a year ahead for one refresh, a start still ahead, then put right")
        << "fill +365d Y | start +365d+1h | daily +366d+1h | start +1d | fill +1d D" << "A,B,C,D,Y";
    QTest::newRow("an hour ahead") << "fill +1h H | start +1h+5m | daily +2h" << "A,B,C,H";
    QTest::newRow("a year ahead on two days of recording, taken as true")
        << "fill +365d Y | fill +366d Z" << "Y,Z";
    QTest::newRow("off for 100 days: nothing on the first day")
        << "start +100d | fill +100d E | daily +100d+2h | start +100d+3h" << "A,B,C,E";
    QTest::newRow("off for 100 days: the old records on the second")
        << "start +100d | fill +100d E | start +101d | fill +101d F" << "E,F";
    QTest::newRow("set back between the fills") << "fill -5d S | start -5d+1h | daily -4d" << "A,B,C,S";
    QTest::newRow("set back before every fill") << "start -400d | daily -399d" << "A,B,C";
    QTest::newRow("a start 91 days ahead") << "start +91d" << "A,B,C";
    QTest::newRow("a right clock, the next days") << "fill +1d D | start +1d+1h | fill +2d E" << "B,C,D,E";
}

void TestHistoryDatabase::keepsNinetyDaysWhateverTheClock()
{
    QFETCH(QString, steps);
    QFETCH(QString, left);
    const QByteArray zone = qgetenv("TZ");
    qputenv("TZ", "UTC");
    tzset();
    QTemporaryDir dir;
    const QString path = dir.filePath("History.db");
    {
        Database db(path.toStdString());
        QVERIFY(db.Open(true));
        QVERIFY(db.Record(fillOf(timeOf("-90d+30m"), {"A"}), 0));
        QVERIFY(db.Record(fillOf(timeOf("-10d"), {"B"}), 0));
        QVERIFY(db.Record(fillOf(T0, {"C"}), 0));
    }
    // The program runs from T0 on; each step is done before the clock moves.
    std::atomic<Seconds> clock{T0};
    std::atomic<int> reports{0};
    auto startAt = [&] {
        auto worker = std::make_unique<Worker>(path.toStdString(), true, [&](Report) { ++reports; }, [&] { return clock.load(); });
        worker->Start();
        return worker;
    };
    std::unique_ptr<Worker> worker = startAt();
    QTRY_COMPARE(reports.load(), 1);
    for (const QString& step : steps.split('|')) {
        const QStringList words = step.split(' ', Qt::SkipEmptyParts);
        clock = timeOf(words.value(1));
        const int before = reports;
        if (words.front() == "start") {
            QCOMPARE(worker->Close(), 0);
            worker = startAt();
        } else if (words.front() == "fill") {
            worker->Record(fillOf(clock, {words.value(2).toStdString()}));
        } else {
            worker->RemoveOld();
        }
        QTRY_COMPARE(reports.load(), before + 1);
    }
    QCOMPARE(worker->Close(), 0);
    qputenv("TZ", zone);
    tzset();
    QCOMPARE(query(path, "SELECT group_concat(key) FROM (SELECT key FROM members ORDER BY key)"), left);
    QCOMPARE(query(path, "SELECT count(*) FROM fills"), QString::number(left.count(',') + 1));
}

// Two programs started together both find no file and make it at the same
// moment: each opens it and records, however their first writes meet.
void TestHistoryDatabase::twoCopiesMakeTheFileAtOnce()
{
    for (int round = 0; round < 40; ++round) {
        QTemporaryDir dir;
        QProcess one;
        QProcess two;
        for (QProcess* copy : {&one, &two})
            copy->start(loopProgram(), {dir.path(), "count", "1"});
        for (QProcess* copy : {&one, &two}) {
            QVERIFY(copy->waitForFinished(30000));
            QVERIFY2(copy->exitCode() == 0, copy->readAllStandardError().constData());
        }
    }
}

// Two programs record into one file at once: each waits for the other's
// transaction, and neither has to skip or leave out a fill, even one stamped
// with the other's moment.
void TestHistoryDatabase::twoCopiesAtOnce()
{
    QTemporaryDir dir;
    QProcess one;
    QProcess two;
    for (QProcess* copy : {&one, &two})
        copy->start(loopProgram(), {dir.path(), "count", "150"});
    int recorded = 0;
    for (QProcess* copy : {&one, &two}) {
        QVERIFY(copy->waitForFinished(120000));
        QCOMPARE(copy->exitCode(), 0);
        const QStringList words = QString::fromLatin1(copy->readAllStandardOutput()).split(' ');
        QCOMPARE(words.value(5).trimmed(), QString("0")); // skipped
        QCOMPARE(words.value(3), QString("0"));           // left out by rule
        QCOMPARE(words.value(1).toInt(), 150);
        recorded += words.value(1).toInt();
    }
    const QString path = dir.filePath("History.db");
    QCOMPARE(query(path, "SELECT count(*) FROM fills").toInt(), recorded);
    QCOMPARE(query(path, "PRAGMA integrity_check"), QString("ok"));
}


void TestHistoryDatabase::closeDropsOnlyWhatIsLeftAtTheDeadline()
{
    for (const int milliseconds : {2000, 20}) {
        QTemporaryDir dir;
        const QString path = dir.filePath("History.db");
        constexpr int kFills = 60;
        int dropped = 0;
        {
            Worker worker(path.toStdString(), true, {}, [] { return T0; });
            worker.Start();
            for (int i = 0; i < kFills; ++i) {
                std::vector<std::string> numbers;
                for (int n = 0; n < 2000; ++n)
                    numbers.push_back(std::to_string(7000000 + (n * 3 + i) % 4000));
                worker.Record(fillOf(T0 + i * 180, std::move(numbers)));
            }
            dropped = worker.Close(std::chrono::milliseconds(milliseconds));
        }
        const int written = query(path, "SELECT count(*) FROM fills").toInt();
        qInfo("close within %d ms: %d of %d fills written, %d dropped", milliseconds, written, kFills, dropped);
        QCOMPARE(written + dropped, kFills);
        QCOMPARE(query(path, "PRAGMA integrity_check"), QString("ok"));
    }
}

void TestHistoryDatabase::killedWhileRecordingOpensWhole()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("History.db");
    QElapsedTimer elapsed;
    elapsed.start();
    int kills = 0;
    Seconds lastFill = 0;
    while (kills < 40 && elapsed.elapsed() < 90000) {
        QProcess process;
        process.start(loopProgram(), {dir.path(), "loop"});
        QVERIFY(process.waitForStarted(10000));
        QVERIFY(process.waitForReadyRead(30000));
        QThread::msleep(QRandomGenerator::global()->bounded(300));
        process.kill();
        QVERIFY(process.waitForFinished(10000));
        ++kills;
        Database db(path.toStdString());
        QVERIFY2(db.Open(true), db.Detail().c_str());
        QCOMPARE(query(path, "PRAGMA integrity_check"), QString("ok"));
        const Seconds now = db.Read(0).LatestFill;
        QVERIFY(now > lastFill); // each run recorded at least its first fill
        lastFill = now;
    }
    qInfo("%d kills in %lld ms", kills, elapsed.elapsed());
    QVERIFY(kills >= 10);
}

QTEST_MAIN(TestHistoryDatabase)
#include "tst_historydatabase.moc"
