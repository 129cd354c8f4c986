// The history file itself: opened for writing only once it is known to be
// this program's or new, its schema brought up to date, old records removed
// and the whole cleared. Recording and reading fills are in
// HistoryDatabaseFills.cpp.

#include "HistoryDatabase.h"

#include "HistoryDatabaseStatements.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace history {

namespace {

// Long enough for another copy's fill to be written; short enough that a
// close waiting for the worker is not held up by it.
constexpr int kBusyMilliseconds = 1000;
constexpr int kBusyStepMilliseconds = 5;

const char* const kSchemaSteps[] = {
    // To version 1.
    "CREATE TABLE members(id INTEGER PRIMARY KEY, key BLOB NOT NULL UNIQUE, number BLOB NOT NULL);"
    // last is NULL while the span is open: it then ends at the latest fill,
    // and a fill that continues it writes nothing for it.
    "CREATE TABLE spans(member INTEGER NOT NULL, first INTEGER NOT NULL, last INTEGER,"
    " PRIMARY KEY(member, first)) WITHOUT ROWID;"
    "CREATE TABLE fills(time INTEGER PRIMARY KEY, cell INTEGER NOT NULL);",
    // To version 2: the spans of the last weeks are read as a range.
    "CREATE INDEX spans_by_last ON spans(last);",
    // To version 3: the background watcher's last refresh, in one row.
    "CREATE TABLE watcher(id INTEGER PRIMARY KEY CHECK(id = 1), refreshed INTEGER NOT NULL,"
    " failed INTEGER NOT NULL, failures INTEGER NOT NULL, fault INTEGER NOT NULL);",
};
static_assert(std::size(kSchemaSteps) == Database::SchemaVersion);

// A URI, so that the file may be opened only for reading; the path's own
// "?", "#" and "%" are escaped.
std::string uriOf(const std::string& path)
{
    std::string uri = "file:";
    for (const char c : path)
        uri += c == '?' ? std::string("%3f") : c == '#' ? std::string("%23") : c == '%' ? std::string("%25") : std::string(1, c);
    return uri;
}

// What a file's mark, schema version and number of objects say of it:
// None for this program's history or a new, empty file. A version this
// program never wrote (below zero, or zero beside tables) is not its file.
Fault kindOf(std::int64_t id, std::int64_t version, std::int64_t objects)
{
    if (id == 0 && version == 0 && objects == 0)
        return Fault::None;
    if (id != Database::ApplicationId || version < 0 || (version == 0 && objects != 0))
        return Fault::NotHistory;
    return version > Database::SchemaVersion ? Fault::Newer : Fault::None;
}

bool exists(const std::string& path, off_t* size = nullptr)
{
    struct stat info{};
    if (::stat(path.c_str(), &info) != 0)
        return false;
    if (size)
        *size = info.st_size;
    return true;
}

} // namespace

Database::Database(std::string path) : m_path(std::move(path)) {}

Database::~Database()
{
    Close();
}

void Database::Close()
{
    m_interruptible = nullptr;
    m_statements.reset();
    if (m_db)
        sqlite3_close_v2(m_db);
    m_db = nullptr;
    m_writable = false;
    m_stateLoaded = false;
}

// Waits for another copy's transaction in short steps, and gives up at once
// when the worker is told to stop.
int Database::busy(void* self, int attempt)
{
    if (static_cast<Database*>(self)->m_interrupted || attempt * kBusyStepMilliseconds >= kBusyMilliseconds)
        return 0;
    sqlite3_sleep(kBusyStepMilliseconds);
    return 1;
}

void Database::Interrupt()
{
    m_interrupted = true;
    if (sqlite3* db = m_interruptible.load())
        sqlite3_interrupt(db);
}

bool Database::fail(int code)
{
    const int primary = code & 0xFF;
    if (m_db)
        m_detail = sqlite3_errmsg(m_db);
    else
        m_detail = sqlite3_errstr(code);
    switch (primary) {
    case SQLITE_NOTADB: m_fault = Fault::NotHistory; break;
    case SQLITE_CORRUPT: m_fault = Fault::Damaged; break;
    case SQLITE_FULL: m_fault = Fault::DiskFull; break;
    case SQLITE_IOERR: {
        // A write that finds no room fails as an I/O error unless the disk
        // said so at once: a quota, a limit on the file's size, or a full
        // disk met partway through a write.
        const int error = lastErrno();
        m_fault = error == ENOSPC || error == EDQUOT || error == EFBIG ? Fault::DiskFull : Fault::Other;
        break;
    }
    case SQLITE_BUSY:
    case SQLITE_LOCKED: m_fault = Fault::Busy; break;
    case SQLITE_CANTOPEN:
    case SQLITE_READONLY:
    case SQLITE_PERM: m_fault = Fault::FolderTakesNoFile; break;
    default: m_fault = Fault::Other; break;
    }
    return false;
}

// The system's error of the last call that failed on the file or its WAL:
// what the file system said of the last failed write.
int Database::lastErrno() const
{
    if (!m_db)
        return 0;
    int error = sqlite3_system_errno(m_db);
    if (error == 0)
        sqlite3_file_control(m_db, "main", SQLITE_FCNTL_LAST_ERRNO, &error);
    sqlite3_file* journal = nullptr;
    if (error == 0 && sqlite3_file_control(m_db, "main", SQLITE_FCNTL_JOURNAL_POINTER, &journal) == SQLITE_OK && journal && journal->pMethods)
        journal->pMethods->xFileControl(journal, SQLITE_FCNTL_LAST_ERRNO, &error);
    return error;
}

bool Database::exec(const char* sql)
{
    const int code = sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr);
    return code == SQLITE_OK || fail(code);
}

bool Database::Open(bool writable)
{
    return open(writable, false);
}

bool Database::OpenAsStored()
{
    return open(false, true);
}

// Two copies that open a new file at the same moment may meet in its first
// write, the switch to WAL, where SQLite answers "busy" at once instead of
// waiting, lest each wait for the other: the open is tried again then, for
// as long as a busy file is waited for.
bool Database::open(bool writable, bool asStored)
{
    for (int waited = 0;; waited += kBusyStepMilliseconds) {
        if (openOnce(writable, asStored))
            return true;
        if (m_fault != Fault::Busy || waited >= kBusyMilliseconds)
            return false;
        sqlite3_sleep(kBusyStepMilliseconds);
        if (m_interrupted)
            return false;
    }
}

bool Database::openOnce(bool writable, bool asStored)
{
    Close();
    m_fault = Fault::None;
    m_detail.clear();
    if (!probe() || !openConnection(writable, asStored) || !check() || (m_writable && !migrate()) || !prepare()) {
        const Fault fault = m_fault;
        const std::string detail = m_detail;
        Close();
        m_fault = fault;
        m_detail = detail;
        return false;
    }
    return true;
}

bool Database::openConnection(bool writable, bool asStored)
{
    off_t size = 0;
    const bool present = exists(m_path, &size);
    if (!writable && !present)
        return true; // nothing recorded, and nothing to make
    std::string uri = uriOf(m_path);
    // Read only, a WAL file is made unless one is there; a file without one
    // is read as it stands, since no WAL may appear while recording is off.
    // As stored, an empty WAL is as none: the file then holds everything.
    off_t walSize = 0;
    const bool wal = exists(m_path + "-wal", &walSize) && (walSize > 0 || !asStored);
    if (!writable)
        uri += wal ? "?mode=ro" : "?mode=ro&immutable=1";
    const int flags = SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX | (writable ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE : SQLITE_OPEN_READONLY);
    const int code = sqlite3_open_v2(uri.c_str(), &m_db, flags, nullptr);
    if (code != SQLITE_OK)
        return fail(code);
    sqlite3_extended_result_codes(m_db, 1);
    m_interrupted = false;
    sqlite3_busy_handler(m_db, &Database::busy, this);
    m_interruptible = m_db;
    m_writable = writable;
    if (writable && sqlite3_db_readonly(m_db, "main") == 1) {
        m_fault = Fault::FolderTakesNoFile;
        return false;
    }
    // A new file is made by the first write; where the folder takes no new
    // file, that is where it fails. The mark goes into the file itself
    // before its WAL exists, so that a file left with its first writes
    // still in the WAL is known for this program's own.
    if (writable && !present) {
        const std::string mark = "PRAGMA application_id=" + std::to_string(ApplicationId);
        if (!exec(mark.c_str()) || !exec("PRAGMA journal_mode=WAL"))
            return false;
    }
    return true;
}

// Whether a file already there is this program's history (or new and
// empty), told from its header, read as bytes: opened for writing, another
// program's database would at once have its WAL folded in and its WAL and
// index files removed, and SQLite reading the file alone, without its WAL,
// may meet pages of a checkpoint cut short. A file whose header names no
// schema yet (its schema cookie 0) is new; a WAL with writes beside such a
// file that carries no mark is another program's.
bool Database::probe()
{
    const int fd = ::open(m_path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return true;
        m_detail = std::strerror(errno);
        m_fault = Fault::FolderTakesNoFile;
        return false;
    }
    unsigned char header[100];
    std::size_t got = 0;
    struct stat info{};
    const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    while (regular && got < sizeof header) {
        const ssize_t n = ::read(fd, header + got, sizeof header - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += std::size_t(n);
    }
    ::close(fd);
    if (regular && got == 0 && info.st_size == 0)
        return true; // made an instant ago by another copy, or never written
    if (!regular || got < sizeof header || std::memcmp(header, "SQLite format 3", 16) != 0) {
        m_fault = Fault::NotHistory;
        return false;
    }
    auto word = [&](std::size_t at) {
        return std::int32_t(std::uint32_t(header[at]) << 24 | std::uint32_t(header[at + 1]) << 16 | std::uint32_t(header[at + 2]) << 8 | header[at + 3]);
    };
    const std::int32_t schema = word(40), version = word(60), id = word(68);
    m_fault = kindOf(id, version, schema == 0 ? 0 : 1);
    off_t walSize = 0;
    if (m_fault == Fault::None && id == 0 && exists(m_path + "-wal", &walSize) && walSize > 0)
        m_fault = Fault::NotHistory;
    return m_fault == Fault::None;
}

// True when the file is this program's history in good order, or empty.
bool Database::check()
{
    if (!m_db)
        return true;
    Statement header(m_db, "SELECT (SELECT application_id FROM pragma_application_id),"
                           " (SELECT user_version FROM pragma_user_version),"
                           " (SELECT count(*) FROM sqlite_schema)");
    if (header.Code() != SQLITE_OK)
        return fail(header.Code());
    const int code = header.Step();
    if (code != SQLITE_ROW)
        return fail(code);
    const std::int64_t id = header.Int(0);
    const std::int64_t version = header.Int(1);
    const std::int64_t objects = header.Int(2);
    header.Reset();
    if ((m_fault = kindOf(id, version, objects)) != Fault::None)
        return false;
    Statement quick(m_db, "PRAGMA quick_check");
    if (quick.Code() != SQLITE_OK)
        return fail(quick.Code());
    const int checked = quick.Step();
    if (checked != SQLITE_ROW)
        return fail(checked);
    if (quick.Bytes(0) != "ok") {
        m_detail = quick.Bytes(0);
        m_fault = Fault::Damaged;
        return false;
    }
    quick.Reset();
    return true;
}

bool Database::migrate()
{
    if (!exec("PRAGMA journal_mode=WAL") || !exec("PRAGMA synchronous=NORMAL") || !exec("BEGIN IMMEDIATE"))
        return false;
    std::int64_t version = 0;
    {
        Statement read(m_db, "PRAGMA user_version");
        if (read.Step() == SQLITE_ROW)
            version = read.Int(0);
        read.Reset();
    }
    if (version == SchemaVersion)
        return exec("COMMIT"); // nothing written: a file on a full disk still opens
    for (; version < SchemaVersion; ++version) {
        if (!exec(kSchemaSteps[version])) {
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
            return false;
        }
    }
    const std::string mark = "PRAGMA application_id=" + std::to_string(ApplicationId) + "; PRAGMA user_version=" + std::to_string(SchemaVersion) + ";";
    if (!exec(mark.c_str()) || !exec("COMMIT")) {
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        return false;
    }
    return true;
}

bool Database::prepare()
{
    if (!m_db)
        return true;
    // A file being read only may still lack the tables: it was made, then
    // never written.
    Statement tables(m_db, "SELECT count(*) FROM sqlite_schema WHERE name='spans'");
    const bool hasTables = tables.Step() == SQLITE_ROW && tables.Int(0) == 1;
    tables.Reset();
    if (!hasTables)
        return true;
    auto s = std::make_unique<Statements>();
    s->Begin = Statement(m_db, "BEGIN IMMEDIATE");
    s->Commit = Statement(m_db, "COMMIT");
    s->Rollback = Statement(m_db, "ROLLBACK");
    s->AddFill = Statement(m_db, "INSERT INTO fills(time, cell) VALUES(?1, ?2)");
    s->FillAt = Statement(m_db, "SELECT 1 FROM fills WHERE time=?1");
    s->AddMember = Statement(m_db, "INSERT INTO members(key, number) VALUES(?1, ?2)");
    s->OpenSpan = Statement(m_db, "INSERT INTO spans(member, first, last) VALUES(?1, ?2, ?3)");
    s->CloseSpan = Statement(m_db, "UPDATE spans SET last=?3 WHERE member=?1 AND first=?2");
    s->Members = Statement(m_db, "SELECT id, key, number FROM members");
    s->Spans = Statement(m_db, "SELECT member, first, last FROM spans ORDER BY member, first");
    s->SpansSince = Statement(m_db, "SELECT member, first, last FROM spans WHERE last >= ?1"
                                        " UNION ALL SELECT member, first, last FROM spans WHERE last IS NULL");
    s->LastTwo = Statement(m_db, "SELECT last FROM spans WHERE member=?1 ORDER BY first DESC LIMIT 2");
    s->Fills = Statement(m_db, "SELECT time, cell FROM fills WHERE time >= ?1");
    s->LatestFill = Statement(m_db, "SELECT max(time) FROM fills");
    for (const Statement* each : {&s->Begin, &s->Commit, &s->Rollback, &s->AddFill, &s->FillAt, &s->AddMember, &s->OpenSpan, &s->CloseSpan,
                                  &s->Members, &s->Spans, &s->Fills, &s->LatestFill, &s->SpansSince, &s->LastTwo}) {
        if (each->Code() != SQLITE_OK)
            return fail(each->Code());
    }
    m_statements = std::move(s);
    return true;
}

std::int64_t Database::dataVersion()
{
    Statement version(m_db, "PRAGMA data_version");
    return version.Step() == SQLITE_ROW ? version.Int(0) : -1;
}

bool Database::RemoveBefore(Seconds cutoff)
{
    if (!m_writable || !m_statements)
        return false;
    // An open span ends at the latest fill.
    Statement spans(m_db, "DELETE FROM spans WHERE coalesce(last, (SELECT max(time) FROM fills)) < ?1");
    Statement fills(m_db, "DELETE FROM fills WHERE time < ?1");
    if (!exec("BEGIN IMMEDIATE"))
        return false;
    int code = spans.Bind(1, cutoff).Step();
    if (code == SQLITE_DONE)
        code = fills.Bind(1, cutoff).Step();
    if (code == SQLITE_DONE)
        code = sqlite3_exec(m_db, "DELETE FROM members WHERE id NOT IN (SELECT member FROM spans)", nullptr, nullptr, nullptr) == SQLITE_OK ? SQLITE_DONE : sqlite3_errcode(m_db);
    m_stateLoaded = false;
    if (code != SQLITE_DONE) {
        fail(code);
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        return false;
    }
    return exec("COMMIT");
}

bool Database::RemoveOld(Seconds now)
{
    if (!m_writable || !m_statements)
        return false;
    Statement latest(m_db, "SELECT max(time) FROM fills WHERE time <= ?1");
    // The latest fill at or before a moment; none when there is none.
    auto latestUntil = [&](Seconds until, std::optional<Seconds>& found) {
        const int code = latest.Bind(1, until).Step();
        if (code != SQLITE_ROW)
            return fail(code);
        found = latest.IsNull(0) ? std::nullopt : std::optional<Seconds>(latest.Int(0));
        latest.Reset();
        return true;
    };
    std::optional<Seconds> newest, dayBefore;
    if (!latestUntil(now, newest))
        return false;
    const std::optional<Seconds> dayStart = newest ? LocalDayStart(*newest) : std::nullopt;
    if (!dayStart)
        return true;
    if (!latestUntil(*dayStart - 1, dayBefore))
        return false;
    return !dayBefore || RemoveBefore(*dayBefore - KeptFor);
}

bool Database::Clear()
{
    if (!m_writable || !m_statements)
        return false;
    m_stateLoaded = false;
    if (!exec("BEGIN IMMEDIATE"))
        return false;
    if (!exec("DELETE FROM spans; DELETE FROM fills; DELETE FROM members; DELETE FROM watcher;")) {
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        return false;
    }
    return exec("COMMIT") && exec("VACUUM") && Checkpoint();
}

bool Database::NoteWatcher(const WatcherState& state)
{
    if (!m_writable || !m_statements)
        return false;
    Statement note(m_db, "INSERT OR REPLACE INTO watcher(id, refreshed, failed, failures, fault) VALUES(1, ?1, ?2, ?3, ?4)");
    const int code = note.Bind(1, state.Refreshed).Bind(2, state.Failed).Bind(3, state.Failures).Bind(4, state.LastFault).Step();
    return code == SQLITE_DONE || fail(code);
}

// Within a read's transaction. A file kept only for reading may be of an
// earlier version, without the table: the watcher then never wrote it.
WatcherState Database::readWatcher()
{
    WatcherState state;
    Statement read(m_db, "SELECT refreshed, failed, failures, fault FROM watcher WHERE id = 1");
    if (read.Code() != SQLITE_OK || read.Step() != SQLITE_ROW)
        return state;
    // Bounded as any value read from a file.
    state.Refreshed = std::max<std::int64_t>(read.Int(0), 0);
    state.Failed = std::max<std::int64_t>(read.Int(1), 0);
    state.Failures = static_cast<int>(std::clamp<std::int64_t>(read.Int(2), 0, 1000000));
    const std::int64_t fault = read.Int(3);
    state.LastFault = fault >= WatcherState::None && fault <= WatcherState::NotRecorded ? static_cast<WatcherState::Fault>(fault) : WatcherState::Connection;
    read.Reset();
    return state;
}

bool Database::Checkpoint()
{
    return m_writable && exec("PRAGMA wal_checkpoint(TRUNCATE)");
}

} // namespace history
