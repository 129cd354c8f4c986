// The record written out: the file compared field by field with what plain
// SQL over the history file says, the local times against the system's
// calendar in zones that move their clocks, and a file that cannot be
// written (a folder that refuses it, a full disk) or an export cancelled,
// each leaving a file already there as it was and no new one.

#include "HistoryDatabase.h"
#include "StaysExport.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <optional>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace history;

namespace {

constexpr Seconds T0 = 1797163200; // 2026-12-13 21:00 in Tokyo

void setZone(const char* zone)
{
    qputenv("TZ", zone);
    tzset();
}

// RFC 4180: records end with CRLF, a quoted field may hold anything, its
// quotes doubled. Empty when the text does not keep to it.
QList<QByteArrayList> parseCsv(const QByteArray& text)
{
    QList<QByteArrayList> records;
    QByteArrayList record;
    QByteArray field;
    qsizetype i = 0;
    while (i < text.size()) {
        if (text[i] == '"') {
            for (++i;; ++i) {
                if (i >= text.size())
                    return {};
                if (text[i] == '"') {
                    if (i + 1 < text.size() && text[i + 1] == '"') {
                        field += '"';
                        ++i;
                        continue;
                    }
                    ++i;
                    break;
                }
                field += text[i];
            }
        } else {
            while (i < text.size() && text[i] != ',' && text[i] != '\r' && text[i] != '\n' && text[i] != '"')
                field += text[i++];
        }
        record << field;
        field.clear();
        if (i < text.size() && text[i] == ',') {
            ++i;
            continue;
        }
        if (text.mid(i, 2) != "\r\n")
            return {};
        i += 2;
        records << record;
        record.clear();
    }
    return records;
}

// What the system's calendar says of a time: "2026-12-13T21:00:00+09:00".
QByteArray calendarTime(Seconds time)
{
    const std::time_t t = static_cast<std::time_t>(time);
    std::tm local{};
    localtime_r(&t, &local);
    char text[64];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    const int minutes = int(std::labs(local.tm_gmtoff) / 60) % (100 * 60);
    char offset[16];
    std::snprintf(offset, sizeof offset, "%c%02d:%02d", local.tm_gmtoff < 0 ? '-' : '+', minutes / 60, minutes % 60);
    return QByteArray(text) + offset;
}

// The upper case of the single-byte letters, as another page may list a
// number; the record keys numbers so. A byte after a lead byte is a trail
// byte, never a letter.
std::string upper(std::string number)
{
    for (std::size_t i = 0; i < number.size(); ++i) {
        const auto c = static_cast<unsigned char>(number[i]);
        if ((c >= 0x81 && c <= 0x9f) || (c >= 0xe0 && c <= 0xfc))
            ++i;
        else if (c >= 'a' && c <= 'z')
            number[i] = char(c - 32);
    }
    return number;
}

struct Listed {
    std::string Number; // as the page lists it
    int Face;
    QByteArray Utf8;    // the number as the file must give it
    QByteArray FaceName;
};

// The members the page lists, with what the file must say of each: among
// them a trail byte 0x5C (表), a half-width katakana, a comma with a quote, a
// line break, a byte that is no character, and a face no file writes.
const std::vector<Listed>& listed()
{
    static const std::vector<Listed> members = {
        {"1001", 1, "1001", "友好"},
        {"\x95\x5c" "a", 2, "表a", "敵対"},
        {"x,\"y", 3, "x,\"y", "嫌悪"},
        {"n\nm", 0, "n\nm", "普通"},
        {"\x82", 7, "\xef\xbf\xbd", "普通"},
        {"\xb1\xb2", 1, "ｱｲ", "友好"},
    };
    return members;
}

// A history of fills every 180 s in which the members come and go, one
// still listed at the end, and a member the page does not list.
void makeHistory(const std::string& path)
{
    Database db(path);
    QVERIFY(db.Open(true));
    for (int k = 0; k < 60; ++k) {
        std::vector<std::string> numbers = {"zz"};
        for (std::size_t m = 0; m < listed().size(); ++m) {
            if ((k / int(3 + m)) % 2 == 0)
                numbers.push_back(k % 2 ? listed()[m].Number : upper(listed()[m].Number));
        }
        QVERIFY(db.Record(Fill{T0 + k * 180, 180, numbers}, LocalCell(T0 + k * 180)));
    }
    // A day later, after a gap: one fill alone.
    QVERIFY(db.Record(Fill{T0 + Day, 180, {"1001", "zz"}}, LocalCell(T0 + Day)));
}

// The lines the file must hold, from plain SQL over the history file.
QList<QByteArrayList> reference(const QString& path)
{
    QMap<QByteArray, const Listed*> byKey;
    for (const Listed& member : listed()) {
        byKey.insert(QByteArray::fromStdString(upper(member.Number)), &member);
    }
    QList<QByteArrayList> lines{{"番号", "顔", "来た時刻", "帰った時刻", "秒", "回"}};
    sqlite3* db = nullptr;
    sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db,
                       "WITH latest AS (SELECT max(time) AS t FROM fills),"
                       " stays AS (SELECT m.key AS key, s.first AS first, coalesce(s.last, latest.t) AS last"
                       "  FROM spans s JOIN members m ON m.id = s.member, latest)"
                       " SELECT key, first, last, last - first,"
                       "  (SELECT count(*) FROM fills WHERE time BETWEEN stays.first AND stays.last)"
                       " FROM stays ORDER BY first DESC, key",
                       -1, &stmt, nullptr);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        const QByteArray key(static_cast<const char*>(sqlite3_column_blob(stmt, 0)), sqlite3_column_bytes(stmt, 0));
        const Listed* member = byKey.value(key);
        if (!member)
            continue;
        lines << QByteArrayList{member->Utf8, member->FaceName, calendarTime(sqlite3_column_int64(stmt, 1)),
                                calendarTime(sqlite3_column_int64(stmt, 2)), QByteArray::number(sqlite3_column_int64(stmt, 3)),
                                QByteArray::number(sqlite3_column_int64(stmt, 4))};
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return lines;
}

std::vector<ExportMember> exported()
{
    std::vector<ExportMember> members;
    for (const Listed& member : listed())
        members.push_back({member.Number, member.Face});
    return members;
}

QByteArray bytesOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Every name in folder, hidden ones too.
QStringList namesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// Files written by this process may not grow past bytes until this ends.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_before);
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_before;
        limit.rlim_cur = bytes;
        m_set = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_before);
        std::signal(SIGXFSZ, m_handler);
    }
    bool Set() const { return m_set; }

private:
    rlimit m_before{};
    void (*m_handler)(int) = SIG_DFL;
    bool m_set = false;
};

// A folder of a file system of its own, taken away at the end.
class Mounted {
public:
    Mounted(const QString& folder, const char* options) : m_folder(QFile::encodeName(folder).toStdString())
    {
        m_mounted = ::mount("tmpfs", m_folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options) == 0;
    }
    ~Mounted()
    {
        if (m_mounted)
            ::umount2(m_folder.c_str(), MNT_DETACH);
    }
    bool Ok() const { return m_mounted; }
    bool ReadOnly() { return ::mount("tmpfs", m_folder.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr) == 0; }
    // Writes a file until no block is left: true when the disk said so.
    bool Fill()
    {
        const int fd = ::open((m_folder + "/.filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const std::string block(4096, 'x');
        int error = 0;
        while (fd >= 0 && error == 0)
            error = ::write(fd, block.data(), block.size()) < 0 ? errno : 0;
        if (fd >= 0)
            ::close(fd);
        return error == ENOSPC;
    }

private:
    std::string m_folder;
    bool m_mounted = false;
};

} // namespace

class TestStaysExport : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { setZone("Asia/Tokyo"); }

    void fileMatchesTheRecordFieldByField();
    void localTimesAsTheCalendarSays_data();
    void localTimesAsTheCalendarSays();
    void fileNotWrittenLeavesWhatWasThere_data();
    void fileNotWrittenLeavesWhatWasThere();
    void cancelLeavesWhatWasThere_data();
    void cancelLeavesWhatWasThere();
    void historyNotReadIsSaid();
};

void TestStaysExport::fileMatchesTheRecordFieldByField()
{
    QTemporaryDir dir;
    const QString history = dir.filePath("History.db");
    makeHistory(history.toStdString());
    const QString out = dir.filePath("out.csv");
    StaysExport work(history.toStdString(), exported(), out.toStdString());
    int batches = 0;
    work.AfterBatch = [&] { ++batches; };
    const StaysExport::Result result = work.Run();
    QCOMPARE(int(result.What), int(StaysExport::Outcome::Written));
    QCOMPARE(batches, 1);

    const QByteArray bytes = bytesOf(out);
    QVERIFY(bytes.startsWith("\xef\xbb\xbf" "番号,顔,来た時刻,帰った時刻,秒,回\r\n"));
    QVERIFY(bytes.contains("\"x,\"\"y\",嫌悪,"));
    QVERIFY(bytes.contains("\"n\nm\",普通,"));
    const QList<QByteArrayList> lines = parseCsv(bytes.mid(3));
    const QList<QByteArrayList> expected = reference(history);
    QVERIFY(expected.size() > 20);
    QCOMPARE(lines.size(), expected.size());
    QCOMPARE(result.Lines, std::size_t(expected.size() - 1));
    QCOMPARE(work.Total(), result.Lines);
    QCOMPARE(work.Written(), result.Lines);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QCOMPARE(lines[i].size(), 6);
        for (int field = 0; field < 6; ++field)
            QCOMPARE(lines[i][field], expected[i][field]);
    }
    // The stay still going on ends at the latest fill, which is the one alone.
    QCOMPARE(lines[1], (QByteArrayList{"1001", "友好", "2026-12-14T21:00:00+09:00", "2026-12-14T21:00:00+09:00", "0", "1"}));
}

void TestStaysExport::localTimesAsTheCalendarSays_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<qint64>("around");
    QTest::newRow("Tokyo") << QByteArray("Asia/Tokyo") << qint64(T0);
    QTest::newRow("New York, into summer time") << QByteArray("America/New_York") << qint64(1772953200); // 2026-03-08 07:00 UTC
    QTest::newRow("New York, out of it") << QByteArray("America/New_York") << qint64(1793512800); // 2026-11-01 06:00 UTC
    QTest::newRow("Kolkata, half an hour") << QByteArray("Asia/Kolkata") << qint64(T0);
    QTest::newRow("Lord Howe, half an hour of summer time") << QByteArray("Australia/Lord_Howe") << qint64(1775313000); // 2026-04-04 14:30 UTC
    QTest::newRow("before 1970") << QByteArray("Europe/Berlin") << qint64(-86400 * 400);
}

void TestStaysExport::localTimesAsTheCalendarSays()
{
    QFETCH(QByteArray, zone);
    QFETCH(qint64, around);
    setZone(zone.constData());
    LocalTimeFormat format;
    // Every 7 minutes and 13 seconds over four hours each side, out of order
    // as the lines of a file are.
    for (Seconds step = -4 * 3600; step <= 4 * 3600; step += 433) {
        for (const Seconds time : {around + step, around - step}) {
            std::string text;
            format.Append(text, time);
            QCOMPARE(QByteArray::fromStdString(text), calendarTime(time));
        }
    }
    setZone("Asia/Tokyo");
}

void TestStaysExport::fileNotWrittenLeavesWhatWasThere_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("existing");
    for (const bool existing : {false, true}) {
        const char* file = existing ? "a file there" : "no file there";
        QTest::addRow("refusing folder, %s", file) << "refusing" << existing;
        QTest::addRow("file size limit, %s", file) << "limit" << existing;
        QTest::addRow("full file system, %s", file) << "full" << existing;
    }
}

void TestStaysExport::fileNotWrittenLeavesWhatWasThere()
{
    QFETCH(QString, how);
    QFETCH(bool, existing);
    QTemporaryDir dir;
    const QString history = dir.filePath("History.db");
    makeHistory(history.toStdString());
    const QString folder = dir.filePath("out");
    QVERIFY(QDir().mkpath(folder));
    std::optional<Mounted> mounted;
    if (how != "limit") {
        mounted.emplace(folder, "size=256k,mode=0755");
        if (!mounted->Ok() && how == "full")
            QSKIP("no file system may be mounted here; the file size limit runs the same steps");
    }
    const QString out = folder + "/stays.csv";
    if (existing) {
        QFile file(out);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("mine\r\n");
    }
    int expectedError = 0;
    std::optional<FileSizeLimit> limit;
    if (how == "refusing") {
        if (mounted->Ok()) {
            QVERIFY(mounted->ReadOnly());
            expectedError = EROFS;
        } else if (::geteuid() != 0) {
            QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
            expectedError = EACCES;
        } else {
            QSKIP("as root, a folder refuses a file only on a file system mounted read only");
        }
    } else if (how == "full") {
        QVERIFY(mounted->Fill());
        expectedError = ENOSPC;
    } else {
        limit.emplace(1024);
        QVERIFY(limit->Set());
        expectedError = EFBIG;
    }
    const QStringList before = namesIn(folder);
    StaysExport work(history.toStdString(), exported(), out.toStdString());
    const StaysExport::Result result = work.Run();
    limit.reset();
    QCOMPARE(int(result.What), int(StaysExport::Outcome::NotWritten));
    QCOMPARE(result.Error, expectedError);
    QCOMPARE(namesIn(folder), before);
    QCOMPARE(bytesOf(out), existing ? QByteArray("mine\r\n") : QByteArray("<missing>"));
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

void TestStaysExport::cancelLeavesWhatWasThere_data()
{
    QTest::addColumn<bool>("existing");
    QTest::addColumn<bool>("beforeRun");
    QTest::newRow("while writing, no file there") << false << false;
    QTest::newRow("while writing, a file there") << true << false;
    QTest::newRow("before the run, a file there") << true << true;
}

void TestStaysExport::cancelLeavesWhatWasThere()
{
    QFETCH(bool, existing);
    QFETCH(bool, beforeRun);
    QTemporaryDir dir;
    const QString history = dir.filePath("History.db");
    makeHistory(history.toStdString());
    const QString folder = dir.filePath("out");
    QVERIFY(QDir().mkpath(folder));
    const QString out = folder + "/stays.csv";
    if (existing) {
        QFile file(out);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("mine\r\n");
    }
    const QStringList before = namesIn(folder);
    StaysExport work(history.toStdString(), exported(), out.toStdString());
    int batches = 0;
    work.AfterBatch = [&] {
        ++batches;
        work.Cancel();
    };
    if (beforeRun)
        work.Cancel();
    const StaysExport::Result result = work.Run();
    QCOMPARE(int(result.What), int(StaysExport::Outcome::Cancelled));
    QCOMPARE(batches, beforeRun ? 0 : 1);
    QCOMPARE(namesIn(folder), before);
    QCOMPARE(bytesOf(out), existing ? QByteArray("mine\r\n") : QByteArray("<missing>"));
}

void TestStaysExport::historyNotReadIsSaid()
{
    QTemporaryDir dir;
    const QString history = dir.filePath("History.db");
    {
        QFile file(history);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("my notes, not a database\n");
    }
    const QString out = dir.filePath("stays.csv");
    StaysExport work(history.toStdString(), exported(), out.toStdString());
    QCOMPARE(int(work.Run().What), int(StaysExport::Outcome::NotRead));
    QVERIFY(!QFile::exists(out));
    QCOMPARE(bytesOf(history), QByteArray("my notes, not a database\n"));
    // No file at all: nothing recorded, the header alone.
    StaysExport none(dir.filePath("None.db").toStdString(), exported(), out.toStdString());
    QCOMPARE(int(none.Run().What), int(StaysExport::Outcome::Written));
    QCOMPARE(bytesOf(out), QByteArray("\xef\xbb\xbf" "番号,顔,来た時刻,帰った時刻,秒,回\r\n"));
    QVERIFY(!QFile::exists(dir.filePath("None.db")));
}

QTEST_APPLESS_MAIN(TestStaysExport)
#include "tst_staysexport.moc"
