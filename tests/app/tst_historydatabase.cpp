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
#include <random>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace history;

namespace {

// Fill times in these tests are offsets from this fixed second, so the expected LastSeen, Previous
// and LatestFill values can be written as exact sums.
constexpr Seconds T0 = 1796936700; // 2026-12-10 21:05 UTC

Fill fillOf(Seconds time, std::vector<std::string> numbers)
{
    // The 180 goes in the place where cellsCountEveryListedFill passes its own step, the seconds
    // between fills, so these fills read as three minutes apart.
    return Fill{time, 180, std::move(numbers)};
}

QByteArray bytesOf(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened gives a marker instead of empty bytes, so a file that vanished
    // is not taken for an empty one.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// One value from the file, through a connection of its own.
QString query(const QString& path, const char* sql)
{
    return queryHistoryFile(path, sql);
}

// Builds files through SQLite directly, not through Database, to make old, foreign or altered
// files. A failed QCOMPARE returns only from this helper, so the calling test goes on and Qt
// reports the failure at its end.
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
        // Fill i lists the 300 values from 5000000 + 10i, wrapping at 600. For example, fill 1
        // lists 5000010 to 5000309, so consecutive fills share 290 numbers and some spans close
        // while others open. The file grows past the four pages that the damaged case needs.
        for (int n = 0; n < 300; ++n)
            numbers.push_back(std::to_string(5000000 + (n + i * 10) % 600));
        // Times run from T0 to T0 + 39 * 180, the LatestFill that recordingOffWritesNothing
        // expects, and all fills go to cell 3.
        QVERIFY(db.Record(fillOf(T0 + i * 180, numbers), 3));
    }
}

// Runs work in a child process that, as root, first becomes an unprivileged
// user, since root ignores permission bits; gives what work returned.
int asUnprivileged(const std::function<int()>& work)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Groups are dropped first, then the group id, then the user id. After setuid the child
        // could no longer change its groups. Exit code 100 marks a failed drop, apart from the
        // small codes that work returns.
        if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(100);
        ::_exit(work());
    }
    int status = 0;
    // The wait is retried when a signal breaks it, so the child's status is always collected.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // 101 stands for a child that ended by a signal instead of exiting.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 101;
}

QString loopProgram()
{
    // The helper program that the process tests start with a folder and a mode ("count" with a
    // number, or "loop"). It is named by the environment, so the build decides where it lives.
    return qEnvironmentVariable("QUORRIX_HISTORY_LOOP");
}

} // namespace

class TestHistoryDatabase : public QObject {
    Q_OBJECT

private slots:
    void recordsReadsAndContinuesAfterReopening();
    void sightingsBeforeTheLastWeeks();
    void cellsCountEveryListedFill_data();
    void cellsCountEveryListedFill();
    void fileOfTheFirstVersionIsCarriedOver();
    void filesNotOursAreLeftUntouched_data();
    void filesNotOursAreLeftUntouched();
    void folderThatTakesNoFile();
    void recordingOffWritesNothing();
    void removesOldAndClears();
    void twoCopiesAtOnce();
    void twoCopiesMakeTheFileAtOnce();
    void closeDropsOnlyWhatIsLeftAtTheDeadline();
    void killedWhileRecordingOpensWhole();
};

// Many members coming and going over many fills, an hour's fills in one
// cell: each member's cells hold exactly the fills it was listed on, however
// its spans lie among the others', with fills minutes apart or several in a
// minute, and with a last fill years on (a clock set wrong).
void TestHistoryDatabase::cellsCountEveryListedFill_data()
{
    QTest::addColumn<int>("step");
    QTest::addColumn<bool>("yearsOn");
    // At 180 seconds 20 fills make an hour. At 20 seconds three fills fall in one minute.
    QTest::newRow("every 3 minutes") << 180 << false;
    QTest::newRow("every 20 seconds") << 20 << false;
    // Only the last fill jumps three years ahead. The fills before it keep the 180-second step.
    QTest::newRow("then years on") << 180 << true;
}

void TestHistoryDatabase::cellsCountEveryListedFill()
{
    QFETCH(int, step);
    QFETCH(bool, yearsOn);
    QTemporaryDir dir;
    Database db(dir.filePath("History.db").toStdString());
    QVERIFY(db.Open(true));
    // kMembers numbers are named "M0" to "M59". The fixed seed makes every run produce the same
    // sessions.
    constexpr int kMembers = 60;
    constexpr int kFills = 480;
    std::mt19937 random(7);
    std::vector<bool> online(kMembers);
    std::vector<std::array<int, CellCount>> expected(kMembers);
    std::array<int, CellCount> fills{};
    for (int f = 0; f < kFills; ++f) {
        // Twenty consecutive fills share a cell, and the cells wrap around. For example, f = 45
        // falls in cell 2.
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
        // A fill that lists nobody is neither recorded nor counted in fills, so the expected
        // counts cover recorded fills only.
        if (numbers.empty())
            continue;
        // In the years-on row the read time below lies before this last fill, yet the test still
        // expects that fill counted in its cell.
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
        // A member that was never online must be missing from the snapshot, not present with zero
        // counts.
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
        // "x09b" and "X09B" are one member. Keys match without regard to case, as the lookups
        // below show.
        QVERIFY(db.Record(fillOf(T0, {"A1", "x09b"}), 5));
        QVERIFY(db.Record(fillOf(T0 + 180, {"A1", "X09B"}), 5));
        QVERIFY(db.Record(fillOf(T0 + 360, {"A1"}), 6));
        QVERIFY(!db.Record(fillOf(T0 + 360, {"A1"}), 6)); // not later: not recorded, by rule
        QCOMPARE(db.LastFault(), Fault::None);
    }
    // The writer leaves the file in WAL mode and stamped with the schema version and application
    // id. These stamps are what filesNotOursAreLeftUntouched uses to tell history files from
    // others.
    QCOMPARE(query(path, "PRAGMA journal_mode"), QString("wal"));
    QCOMPARE(query(path, "PRAGMA user_version"), QString::number(Database::SchemaVersion));
    QCOMPARE(query(path, "PRAGMA application_id"), QString::number(Database::ApplicationId));
    QCOMPARE(query(path, "SELECT hex(number) FROM members WHERE key=x'58303942'"), QString("78303962")); // bytes as listed

    Database db(path.toStdString());
    QVERIFY(db.Open(true));
    // A third spelling of the same number still continues that member.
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
    // b was listed at T0 and T0+180, missed at T0+360 and came back at T0+540. That gives b two
    // spans, with Previous at the end of the first. A1 has one span, so there are three spans in
    // all.
    QCOMPARE(a->Previous, Seconds(0)); // one span since the first fill
    QCOMPARE(b->Previous, T0 + 180);
    // Cell 5 counts T0 and T0+180. Cell 6 counts T0+360 and T0+540, because the repeated T0+360
    // was refused.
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
    // The read at T0 + 36 days leaves the fills at T0 and T0 + 5 days outside the 28 days. So
    // cells 1 and 2 stay zero for everyone, while sightings there still count.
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
    // D was listed in every fill up to T0 + 20 days, one span, and is missing from the last fill.
    // So both its sightings are that span's end. A's lone fills at T0 and T0 + 20 days are
    // separate spans.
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
    // Members are ordered by newest sighting, and B, last seen at T0, is oldest.
    QCOMPARE(snapshot.Members.back().Key, std::string("B"));
}

// A file of the first version, without the index of span ends, keeps its
// history when opened for writing.
void TestHistoryDatabase::fileOfTheFirstVersionIsCarriedOver()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("History.db");
    // A hand-made version-1 file holds one closed span (T0 to T0+180) and one open span whose NULL
    // end means the member is listed now. Key and number are stored in different case.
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
        QVERIFY(a->ListedNow);
        QCOMPARE(a->Previous, T0 + 180);
        QCOMPARE(int(a->Listed[7]), 2);
        // This fill continues the open span, so the span count below stays at two.
        QVERIFY(db.Record(fillOf(T0 + 3780, {"A1"}), 8));
    }
    QCOMPARE(query(path, "PRAGMA user_version"), QString::number(Database::SchemaVersion));
    // Opening for writing raised user_version and added one explicit index on spans.
    QCOMPARE(query(path, "SELECT count(*) FROM sqlite_schema WHERE type='index' AND tbl_name='spans' AND sql IS NOT NULL"), QString("1"));
    QCOMPARE(query(path, "SELECT count(*) FROM spans"), QString("2"));
    QCOMPARE(query(path, "PRAGMA integrity_check"), QString("ok"));
}

void TestHistoryDatabase::filesNotOursAreLeftUntouched_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("recording");
    QTest::addColumn<int>("fault");
    // Each of the four kinds is tried both for recording and for reading, eight rows in all.
    for (const bool recording : {true, false}) {
        const char* mode = recording ? ", recording" : ", reading";
        QTest::addRow("text file%s", mode) << "text" << recording << int(Fault::NotHistory);
        QTest::addRow("another program's database%s", mode) << "foreign" << recording << int(Fault::NotHistory);
        QTest::addRow("damaged history%s", mode) << "damaged" << recording << int(Fault::Damaged);
        QTest::addRow("history of a later version%s", mode) << "newer" << recording << int(Fault::Newer);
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
    } else {
        makeHistory(path);
        if (kind == "newer")
            execute(path, ("PRAGMA user_version=" + std::to_string(Database::SchemaVersion + 1)).c_str());
        if (kind == "damaged") {
            QFile file(path);
            // The write lands inside the third 4096-byte page, leaving the first page as it was.
            QVERIFY(file.size() > 4 * 4096);
            QVERIFY(file.open(QIODevice::ReadWrite));
            file.seek(2 * 4096 + 8);
            file.write(QByteArray(3000, '\xA5'));
        }
    }
    // Both the bytes and the folder listing are kept, so the check catches a rewrite of the file
    // and any file made beside it.
    const QByteArray before = bytesOf(path);
    const QStringList filesBefore = QDir(dir.path()).entryList(QDir::Files);

    Database db(path.toStdString());
    // Open fails in both modes with the kind's fault, and Record after a failed Open refuses too.
    QVERIFY(!db.Open(recording));
    QCOMPARE(int(db.LastFault()), fault);
    QVERIFY(!db.Record(fillOf(T0 + 99999, {"1"}), 0));
    db.Close();
    QCOMPARE(bytesOf(path), before);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), filesBefore);
}

void TestHistoryDatabase::folderThatTakesNoFile()
{
    QTemporaryDir dir;
    const QString folder = dir.filePath("locked");
    QVERIFY(QDir().mkpath(folder));
    // The outer folder is opened to all so the unprivileged child can reach the inner one. The
    // inner one can be read but nothing can be made in it.
    QVERIFY(::chmod(QFile::encodeName(dir.path()).constData(), 0755) == 0);
    QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0555) == 0);
    const std::string path = (folder + "/History.db").toStdString();
    const int outcome = asUnprivileged([&] {
        Database db(path);
        // Each failing check returns its own code, so the compare below shows which check failed.
        if (db.Open(true) || db.LastFault() != Fault::FolderTakesNoFile)
            return 1;
        if (!db.Open(false)) // reading: there is nothing, which is no fault
            return 2;
        return db.Read(T0).Members.empty() ? 0 : 3;
    });
    ::chmod(QFile::encodeName(folder).constData(), 0755);
    // The folder's permissions are restored before this compare, so QTemporaryDir can remove it
    // even if the check fails.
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

    // Recording is off and the clock is fixed. The Record and RemoveOld calls that follow must
    // leave the file and folder as they were, and Close reports nothing dropped.
    Worker worker(path.toStdString(), false, {}, [] { return T0 + 8000; });
    worker.Start();
    worker.Record(fillOf(T0 + 7200, {"1", "2"}));
    worker.RemoveOld();
    QCOMPARE(worker.Close(), 0);
    QCOMPARE(bytesOf(path), before);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), filesBefore);

    Database db(path.toStdString());
    QVERIFY(db.Open(false));
    // The history stays readable: LatestFill is the last of makeHistory's 40 fills.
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
    // The fill at T0 is 100 days old and this one 89 days old. The counts below expect KeptFor to
    // drop the first and keep the second, and "old" goes with it.
    QVERIFY(db.Record(fillOf(now - 89 * Day, {"both", "new"}), 0));
    QVERIFY(db.RemoveBefore(now - KeptFor));
    QCOMPARE(query(path, "SELECT count(*) FROM fills"), QString("1"));
    // Keys come back in upper case.
    QCOMPARE(query(path, "SELECT group_concat(key) FROM (SELECT key FROM members ORDER BY key)"), QString("BOTH,NEW"));
    // The record continues from what is left.
    QVERIFY(db.Record(fillOf(now - 89 * Day + 180, {"both"}), 0));
    // "both" extends its span, and "new", missing from this fill, has its span closed, so two
    // spans remain.
    QCOMPARE(query(path, "SELECT count(*) FROM spans"), QString("2"));

    QVERIFY(db.Clear());
    QVERIFY(db.Read(now).Members.empty());
    QCOMPARE(query(path, "SELECT count(*) FROM fills"), QString("0"));
    // A cleared history takes new fills as a fresh one.
    QVERIFY(db.Record(fillOf(now, {"again"}), 0));
    QCOMPARE(db.Read(now).Members.size(), std::size_t(1));
}

// Two programs started together both find no file and make it at the same
// moment: each opens it and records, however their first writes meet.
void TestHistoryDatabase::twoCopiesMakeTheFileAtOnce()
{
    // Each round uses a new empty folder, so both copies race to make the file 40 times. Each copy
    // records one fill, and a failing copy's stderr becomes the message.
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
// transaction, and neither has to skip a fill.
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
        // Word 1 is what a copy recorded, word 3 what the rule left out, and word 5 what it
        // skipped.
        const QStringList words = QString::fromLatin1(copy->readAllStandardOutput()).split(' ');
        QCOMPARE(words.value(5).trimmed(), QString("0")); // skipped
        // A fill stamped no later than one the other copy wrote meanwhile is
        // left out by the rule, not skipped; which copy wins how often is
        // the scheduler's choice.
        QCOMPARE(words.value(1).toInt() + words.value(3).toInt(), 150);
        recorded += words.value(1).toInt();
    }
    QVERIFY(recorded > 0);
    const QString path = dir.filePath("History.db");
    // The file holds exactly the fills that both copies reported as recorded, so no reported write
    // was lost.
    QCOMPARE(query(path, "SELECT count(*) FROM fills").toInt(), recorded);
    QCOMPARE(query(path, "PRAGMA integrity_check"), QString("ok"));
}


void TestHistoryDatabase::closeDropsOnlyWhatIsLeftAtTheDeadline()
{
    // A long and a very short deadline, so the split between written and dropped changes but must
    // always total all fills.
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
                // Each fill lists 2000 of 4000 values, so the fills queue up faster than they are
                // written.
                for (int n = 0; n < 2000; ++n)
                    numbers.push_back(std::to_string(7000000 + (n * 3 + i) % 4000));
                worker.Record(fillOf(T0 + i * 180, std::move(numbers)));
            }
            // Close returns the number of queued fills it gave up on at the deadline.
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
    // Kills stop at 40 or after 90 seconds, whichever comes first.
    while (kills < 40 && elapsed.elapsed() < 90000) {
        QProcess process;
        process.start(loopProgram(), {dir.path(), "loop"});
        QVERIFY(process.waitForStarted(10000));
        // The kill waits for the child's first output, and the check below expects at least one
        // fill per run to be in the file by then.
        QVERIFY(process.waitForReadyRead(30000));
        // A random pause of up to 300 ms spreads the kills over different moments of the child's
        // writing.
        QThread::msleep(QRandomGenerator::global()->bounded(300));
        process.kill();
        QVERIFY(process.waitForFinished(10000));
        ++kills;
        Database db(path.toStdString());
        // Detail gives the reason when reopening after a kill fails.
        QVERIFY2(db.Open(true), db.Detail().c_str());
        QCOMPARE(query(path, "PRAGMA integrity_check"), QString("ok"));
        const Seconds now = db.Read(0).LatestFill;
        QVERIFY(now > lastFill); // each run recorded at least its first fill
        lastFill = now;
    }
    qInfo("%d kills in %lld ms", kills, elapsed.elapsed());
    // At least ten kills must fit in the time, or the test proves too little.
    QVERIFY(kills >= 10);
}

QTEST_MAIN(TestHistoryDatabase)
#include "tst_historydatabase.moc"
