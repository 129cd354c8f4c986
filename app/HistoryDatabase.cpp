/*
 * Keeps the record of who was listed, and when, in an SQLite file: each fill is one row holding
 * its time and cell, and each member's run of consecutive listings is one span. Open does connect,
 * check, migrate (writable only) and prepare in that order; any failure closes the connection but
 * keeps the fault and its detail. Record writes one fill per immediate transaction, first
 * reloading its in-memory record when data_version shows another copy has written. Read builds a
 * Snapshot inside one read transaction: per-cell fill counts over CellWindow, each member's listed
 * counts through FillRuns, the last and previous sightings, all sorted latest first. The
 * statements prepared by prepare are shared by these methods; a file without tables gets none, so
 * Record, RemoveBefore, Clear and Read return early.
 */
#include "HistoryDatabase.h"

#include "AnsiText.h"

#include <algorithm>
#include <sqlite3.h>
#include <sys/stat.h>
#include <utility>

namespace history {

namespace {

// Long enough for another copy's fill to be written; short enough that a
// close waiting for the worker is not held up by it.
constexpr int kBusyMilliseconds = 1000;

// Entry i takes a file from version i to i + 1, and migrate runs the entries from the file's
// user_version up; a new step needs SchemaVersion raised, which the static_assert below enforces.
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
};
static_assert(std::size(kSchemaSteps) == Database::SchemaVersion);

// Owns one prepared statement; a failed prepare is kept as a code, not thrown, so callers check
// Code() before use.
class Statement {
public:
    Statement() = default;
    Statement(sqlite3* db, const char* sql) { m_code = sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &m_stmt, nullptr); }
    ~Statement() { sqlite3_finalize(m_stmt); }
    Statement(Statement&& other) noexcept : m_stmt(std::exchange(other.m_stmt, nullptr)), m_code(other.m_code) {}
    // Swaps rather than finalizing here, so the statement this held is finalized by the moved-from
    // object's destructor.
    Statement& operator=(Statement&& other) noexcept
    {
        std::swap(m_stmt, other.m_stmt);
        m_code = other.m_code;
        return *this;
    }
    int Code() const { return m_code; }
    sqlite3_stmt* get() const { return m_stmt; }
    Statement& Bind(int i, std::int64_t value)
    {
        sqlite3_bind_int64(m_stmt, i, value);
        return *this;
    }
    Statement& Bind(int i, std::string_view bytes)
    {
        // SQLITE_TRANSIENT makes SQLite copy the bytes, so the viewed string need not outlive the
        // bind.
        sqlite3_bind_blob(m_stmt, i, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
        return *this;
    }
    // SQLITE_ROW, SQLITE_DONE or an error; the statement is reset after DONE
    // and errors.
    int Step()
    {
        const int code = sqlite3_step(m_stmt);
        if (code != SQLITE_ROW)
            sqlite3_reset(m_stmt);
        return code;
    }
    void Reset() { sqlite3_reset(m_stmt); }
    std::int64_t Int(int column) const { return sqlite3_column_int64(m_stmt, column); }
    bool IsNull(int column) const { return sqlite3_column_type(m_stmt, column) == SQLITE_NULL; }
    std::string Bytes(int column) const
    {
        const auto* data = static_cast<const char*>(sqlite3_column_blob(m_stmt, column));
        // A NULL or zero-length blob gives an empty string.
        return data ? std::string(data, static_cast<std::size_t>(sqlite3_column_bytes(m_stmt, column))) : std::string();
    }

private:
    sqlite3_stmt* m_stmt = nullptr;
    int m_code = SQLITE_OK;
};

// size is written only when stat succeeds.
bool exists(const std::string& path, off_t* size = nullptr)
{
    struct stat info{};
    if (::stat(path.c_str(), &info) != 0)
        return false;
    if (size)
        *size = info.st_size;
    return true;
}

// The fills of the last weeks as runs of one cell each (an hour's fills lie
// together), so that a span adds its fills run by run instead of one by one.
class FillRuns {
public:
    explicit FillRuns(const std::vector<FillMark>& fills)
        : m_fills(fills)
    {
        m_runOf.reserve(fills.size());
        for (std::size_t i = 0; i < fills.size(); ++i) {
            if (i == 0 || fills[i].Cell != fills[i - 1].Cell)
                m_starts.push_back(i);
            m_runOf.push_back(m_starts.size() - 1);
        }
        m_starts.push_back(fills.size());
    }

    void AddListed(const Span& span, std::array<std::uint16_t, CellCount>& listed) const
    {
        auto byTime = [](const FillMark& f, Seconds t) { return f.Time < t; };
        // [lo, hi) are the fills from span.First to span.Last, both ends included.
        const std::size_t lo = std::size_t(std::lower_bound(m_fills.begin(), m_fills.end(), span.First, byTime) - m_fills.begin());
        const std::size_t hi = std::size_t(std::lower_bound(m_fills.begin() + std::ptrdiff_t(lo), m_fills.end(), span.Last + 1, byTime) - m_fills.begin());
        // Adds each run's overlap with [lo, hi) to that run's cell. With m_starts {0, 2, 3}, lo 1
        // and hi 3: run 0 adds min(2, 3) - max(0, 1) = 1 to cell 5, run 1 adds 1 to cell 7, and
        // run 2 stops the loop because m_starts[2] is not below hi. An empty range starts at
        // m_starts.size(), so nothing is added.
        for (std::size_t run = lo < hi ? m_runOf[lo] : m_starts.size(); run + 1 < m_starts.size() && m_starts[run] < hi; ++run)
            listed[m_fills[m_starts[run]].Cell] += std::uint16_t(std::min(m_starts[run + 1], hi) - std::max(m_starts[run], lo));
    }

private:
    const std::vector<FillMark>& m_fills;
    std::vector<std::size_t> m_starts; // first fill of each run, then the end
    std::vector<std::size_t> m_runOf;
};

} // namespace

// Prepared once per connection by prepare and finalized by Close before the connection is closed.
struct Database::Statements {
    Statement Begin, Commit, Rollback;
    Statement AddFill, AddMember, OpenSpan, CloseSpan;
    Statement Members, Spans, Fills, LatestFill, SpansSince, LastTwo;
};

const MemberHistory* Snapshot::Find(std::string_view number) const
{
    // The number is looked up after AnsiFoldCase, so differences that function folds away do not
    // matter.
    const auto found = ByKey.find(qx::AnsiFoldCase(number));
    return found == ByKey.end() ? nullptr : &Members[found->second];
}

HourCells Snapshot::CellsOf(const MemberHistory& member) const
{
    HourCells cells{};
    // Pairs the snapshot-wide fill count of each cell with the member's own listed count.
    for (int c = 0; c < CellCount; ++c)
        cells[c] = HourCell{Fills[c], member.Listed[c]};
    return cells;
}

Database::Database(std::string path) : m_path(std::move(path)) {}

Database::~Database()
{
    Close();
}

void Database::Close()
{
    // Cleared first so that Interrupt, called from another thread, never reaches a connection that
    // is being closed.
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
    constexpr int kStepMilliseconds = 5;
    // attempt starts at 0, so a wait gives up after about 200 sleeps of 5 ms, and returning 0
    // makes the call fail with SQLITE_BUSY.
    if (static_cast<Database*>(self)->m_interrupted || attempt * kStepMilliseconds >= kBusyMilliseconds)
        return 0;
    sqlite3_sleep(kStepMilliseconds);
    return 1;
}

void Database::Interrupt()
{
    // Set before interrupting, so the busy handler also gives up when no statement is running.
    m_interrupted = true;
    if (sqlite3* db = m_interruptible.load())
        sqlite3_interrupt(db);
}

bool Database::fail(int code)
{
    // Extended codes are on, so the low byte is taken: SQLITE_BUSY_SNAPSHOT (517) becomes
    // SQLITE_BUSY (5).
    const int primary = code & 0xFF;
    if (m_db)
        m_detail = sqlite3_errmsg(m_db);
    else
        m_detail = sqlite3_errstr(code);
    switch (primary) {
    case SQLITE_NOTADB: m_fault = Fault::NotHistory; break;
    case SQLITE_CORRUPT: m_fault = Fault::Damaged; break;
    case SQLITE_FULL: m_fault = Fault::DiskFull; break;
    case SQLITE_BUSY:
    case SQLITE_LOCKED: m_fault = Fault::Busy; break;
    case SQLITE_CANTOPEN:
    case SQLITE_READONLY:
    case SQLITE_PERM: m_fault = Fault::FolderTakesNoFile; break;
    default: m_fault = Fault::Other; break;
    }
    // Always false, so callers can write return fail(code).
    return false;
}

bool Database::exec(const char* sql)
{
    const int code = sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr);
    return code == SQLITE_OK || fail(code);
}

bool Database::Open(bool writable)
{
    Close();
    m_fault = Fault::None;
    m_detail.clear();
    // Each step runs only if the previous one passed; m_writable is set by openConnection, so
    // migrate runs only on a connection opened for writing. The fault and detail are kept across
    // the Close that undoes a partial open.
    if (!openConnection(writable) || !check() || (m_writable && !migrate()) || !prepare()) {
        const Fault fault = m_fault;
        const std::string detail = m_detail;
        Close();
        m_fault = fault;
        m_detail = detail;
        return false;
    }
    return true;
}

bool Database::openConnection(bool writable)
{
    off_t size = 0;
    const bool present = exists(m_path, &size);
    // With m_db left null, check and prepare pass at once and nothing is prepared, so Read returns
    // an empty snapshot.
    if (!writable && !present)
        return true; // nothing recorded, and nothing to make
    // A URI, so that the file may be opened only for reading; the path's
    // own "?", "#" and "%" are escaped.
    std::string uri = "file:";
    // For example the path a?b becomes file:a%3fb.
    for (const char c : m_path)
        uri += c == '?' ? std::string("%3f") : c == '#' ? std::string("%23") : c == '%' ? std::string("%25") : std::string(1, c);
    // Read only, a WAL file is made unless one is there; a file without one
    // is read as it stands, since no WAL may appear while recording is off.
    if (!writable)
        uri += exists(m_path + "-wal") ? "?mode=ro" : "?mode=ro&immutable=1";
    const int flags = SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX | (writable ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE : SQLITE_OPEN_READONLY);
    const int code = sqlite3_open_v2(uri.c_str(), &m_db, flags, nullptr);
    if (code != SQLITE_OK)
        return fail(code);
    sqlite3_extended_result_codes(m_db, 1);
    m_interrupted = false;
    sqlite3_busy_handler(m_db, &Database::busy, this);
    m_interruptible = m_db;
    m_writable = writable;
    // SQLite falls back to read only when the file cannot be written, which would leave recording
    // silently off.
    if (writable && sqlite3_db_readonly(m_db, "main") == 1) {
        m_fault = Fault::FolderTakesNoFile;
        return false;
    }
    // A new file is made by the first write; where the folder takes no new
    // file, that is where it fails.
    if (writable && !present) {
        if (!exec("PRAGMA journal_mode=WAL"))
            return false;
    }
    return true;
}

// True when the file is this program's history in good order, or empty.
bool Database::check()
{
    if (!m_db)
        return true;
    // One row holding the application id, the user version and the count of schema objects.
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
    // Accepted are files marked with ApplicationId, and blank files (id 0, version 0, no objects);
    // any other file, such as another program's database, is NotHistory.
    if (id != ApplicationId && (id != 0 || version != 0 || objects != 0)) {
        m_fault = Fault::NotHistory;
        return false;
    }
    if (version > SchemaVersion) {
        m_fault = Fault::Newer;
        return false;
    }
    Statement quick(m_db, "PRAGMA quick_check");
    if (quick.Code() != SQLITE_OK)
        return fail(quick.Code());
    const int checked = quick.Step();
    if (checked != SQLITE_ROW)
        return fail(checked);
    // quick_check answers with a single "ok" row when the file is sound; otherwise its first
    // message is kept as the detail.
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
    // The journal mode is set before the transaction, since it cannot change inside one; BEGIN
    // IMMEDIATE takes the write lock before user_version is read, so two copies cannot both
    // migrate.
    if (!exec("PRAGMA journal_mode=WAL") || !exec("PRAGMA synchronous=NORMAL") || !exec("BEGIN IMMEDIATE"))
        return false;
    std::int64_t version = 0;
    {
        Statement read(m_db, "PRAGMA user_version");
        if (read.Step() == SQLITE_ROW)
            version = read.Int(0);
        read.Reset();
    }
    // A version 1 file runs only entry 1, the index.
    for (; version < SchemaVersion; ++version) {
        if (!exec(kSchemaSteps[version])) {
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
            return false;
        }
    }
    // The marks are written in the same transaction as the steps, so any failure rolls the file
    // back to how it was.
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
    s->AddMember = Statement(m_db, "INSERT INTO members(key, number) VALUES(?1, ?2)");
    s->OpenSpan = Statement(m_db, "INSERT INTO spans(member, first, last) VALUES(?1, ?2, NULL)");
    s->CloseSpan = Statement(m_db, "UPDATE spans SET last=?3 WHERE member=?1 AND first=?2");
    s->Members = Statement(m_db, "SELECT id, key, number FROM members");
    s->Spans = Statement(m_db, "SELECT member, first, last FROM spans ORDER BY member, first");
    // Closed spans ending at or after ?1, plus every open span, whose NULL last the >= comparison
    // would not match.
    s->SpansSince = Statement(m_db, "SELECT member, first, last FROM spans WHERE last >= ?1"
                                        " UNION ALL SELECT member, first, last FROM spans WHERE last IS NULL");
    s->LastTwo = Statement(m_db, "SELECT last FROM spans WHERE member=?1 ORDER BY first DESC LIMIT 2");
    s->Fills = Statement(m_db, "SELECT time, cell FROM fills WHERE time >= ?1");
    s->LatestFill = Statement(m_db, "SELECT max(time) FROM fills");
    // One failed prepare fails the whole open; m_statements is set only once every statement is
    // prepared.
    for (const Statement* each : {&s->Begin, &s->Commit, &s->Rollback, &s->AddFill, &s->AddMember, &s->OpenSpan, &s->CloseSpan,
                                  &s->Members, &s->Spans, &s->Fills, &s->LatestFill, &s->SpansSince, &s->LastTwo}) {
        if (each->Code() != SQLITE_OK)
            return fail(each->Code());
    }
    m_statements = std::move(s);
    return true;
}

// data_version changes when another connection commits; -1 when it cannot be read.
std::int64_t Database::dataVersion()
{
    Statement version(m_db, "PRAGMA data_version");
    return version.Step() == SQLITE_ROW ? version.Int(0) : -1;
}

// The record's state from the file: the last fill and each member's latest
// span. Another copy may have written since, which data_version tells.
bool Database::loadState()
{
    Statements& s = *m_statements;
    // keys maps id to key for the spans below; m_ids maps key to id for Record's inserts.
    std::unordered_map<std::int64_t, std::string> keys;
    m_ids.clear();
    int code;
    while ((code = s.Members.Step()) == SQLITE_ROW) {
        std::string key = s.Members.Bytes(1);
        keys.emplace(s.Members.Int(0), key);
        m_ids.emplace(std::move(key), s.Members.Int(0));
    }
    if (code != SQLITE_DONE)
        return fail(code);
    Seconds lastFill = 0;
    // max(time) yields a row even with no fills, and its NULL reads as 0.
    if ((code = s.LatestFill.Step()) == SQLITE_ROW)
        lastFill = s.LatestFill.Int(0);
    s.LatestFill.Reset();
    if (code != SQLITE_ROW)
        return fail(code);
    std::unordered_map<std::string, Span> latest;
    // Spans come by member, then first, so the last one assigned for a member is its latest; an
    // open span is taken to end at the last fill.
    while ((code = s.Spans.Step()) == SQLITE_ROW) {
        const auto key = keys.find(s.Spans.Int(0));
        if (key != keys.end())
            latest[key->second] = Span{s.Spans.Int(1), s.Spans.IsNull(2) ? lastFill : s.Spans.Int(2)};
    }
    if (code != SQLITE_DONE)
        return fail(code);
    m_record.Reset(lastFill, std::move(latest));
    m_stateLoaded = true;
    return true;
}

bool Database::Record(const Fill& fill, int cell)
{
    m_fault = Fault::None;
    // FolderTakesNoFile when there is no connection at all, Other when one is open but read only
    // or without tables.
    if (!m_writable || !m_statements) {
        m_fault = m_db ? Fault::Other : Fault::FolderTakesNoFile;
        return false;
    }
    Statements& s = *m_statements;
    // The write lock is taken before data_version is read, so no other copy can write between that
    // check and this fill's writes.
    int code = s.Begin.Step();
    if (code != SQLITE_DONE)
        return fail(code);
    auto abandon = [&](int failed) {
        s.Rollback.Step();
        m_stateLoaded = false; // the record may hold what was not written
        return fail(failed);
    };
    const std::int64_t version = dataVersion();
    if (!m_stateLoaded || version != m_dataVersion) {
        if (!loadState())
            return abandon(sqlite3_errcode(m_db));
        m_dataVersion = version;
    }
    std::vector<std::string_view> numbers(fill.Numbers.begin(), fill.Numbers.end());
    const auto changes = m_record.Record(fill.Time, fill.Interval, numbers);
    // Nothing to write: the transaction is rolled back and the fault stays None.
    if (!changes) {
        s.Rollback.Step();
        return false;
    }
    if ((code = s.AddFill.Bind(1, fill.Time).Bind(2, cell).Step()) != SQLITE_DONE)
        return abandon(code);
    for (const SpanChange& change : *changes) {
        // An extended span is still open with last NULL, so it needs no row change.
        if (change.What == SpanChange::Extended)
            continue;
        auto id = m_ids.find(change.Key);
        if (id == m_ids.end()) {
            if ((code = s.AddMember.Bind(1, change.Key).Bind(2, change.Number).Step()) != SQLITE_DONE)
                return abandon(code);
            id = m_ids.emplace(change.Key, sqlite3_last_insert_rowid(m_db)).first;
        }
        // Opened spans are inserted with last NULL; every other change closes a span by setting
        // its last.
        if (change.What == SpanChange::Opened)
            code = s.OpenSpan.Bind(1, id->second).Bind(2, change.Now.First).Step();
        else
            code = s.CloseSpan.Bind(1, id->second).Bind(2, change.Now.First).Bind(3, change.Now.Last).Step();
        if (code != SQLITE_DONE)
            return abandon(code);
    }
    // Any failure rolls back and marks the state unloaded, since m_record already holds this fill.
    if ((code = s.Commit.Step()) != SQLITE_DONE)
        return abandon(code);
    return true;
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
    // Spans are deleted before fills because their coalesce reads max(time) from fills, which
    // deleting fills could lower.
    int code = spans.Bind(1, cutoff).Step();
    if (code == SQLITE_DONE)
        code = fills.Bind(1, cutoff).Step();
    if (code == SQLITE_DONE)
        code = sqlite3_exec(m_db, "DELETE FROM members WHERE id NOT IN (SELECT member FROM spans)", nullptr, nullptr, nullptr) == SQLITE_OK ? SQLITE_DONE : sqlite3_errcode(m_db);
    // Marked unloaded whatever the outcome, so the next Record reloads its record from the file.
    m_stateLoaded = false;
    if (code != SQLITE_DONE) {
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        return fail(code);
    }
    return exec("COMMIT");
}

bool Database::Clear()
{
    if (!m_writable || !m_statements)
        return false;
    m_stateLoaded = false;
    if (!exec("BEGIN IMMEDIATE"))
        return false;
    // All three tables are emptied in one transaction; VACUUM then shrinks the file and the
    // checkpoint truncates the WAL.
    if (!exec("DELETE FROM spans; DELETE FROM fills; DELETE FROM members;")) {
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        return false;
    }
    return exec("COMMIT") && exec("VACUUM") && Checkpoint();
}

bool Database::Checkpoint()
{
    return m_writable && exec("PRAGMA wal_checkpoint(TRUNCATE)");
}

Snapshot Database::Read(Seconds now)
{
    Snapshot snapshot;
    snapshot.Made = now;
    if (!m_statements)
        return snapshot;
    Statements& s = *m_statements;
    const Seconds since = now - CellWindow;
    // A deferred BEGIN, so every read below sees one state of the file.
    if (!exec("BEGIN"))
        return snapshot;
    std::vector<FillMark> fills;
    s.Fills.Bind(1, since);
    while (s.Fills.Step() == SQLITE_ROW) {
        const int cell = static_cast<int>(s.Fills.Int(1));
        // Out-of-range cells are neither counted nor handed to FillRuns.
        if (cell < 0 || cell >= CellCount)
            continue;
        fills.push_back(FillMark{s.Fills.Int(0), cell});
        ++snapshot.Fills[cell];
    }
    if (s.LatestFill.Step() == SQLITE_ROW)
        snapshot.LatestFill = s.LatestFill.Int(0);
    s.LatestFill.Reset();

    std::vector<std::int64_t> ids; // of each member read, in order
    while (s.Members.Step() == SQLITE_ROW) {
        ids.push_back(s.Members.Int(0));
        MemberHistory& member = snapshot.Members.emplace_back();
        member.Key = s.Members.Bytes(1);
        member.Number = s.Members.Bytes(2);
    }
    // The cells of the last weeks, from the spans that reach into them. A
    // member's spans do not overlap, so two of them in this range are also
    // the two latest, which give the last sighting and the one before.
    struct Latest {
        Span Last{}, Before{};
        int Count = 0;
    };
    std::vector<Latest> latest(snapshot.Members.size());
    // Member ids are mostly dense, so a table by id finds a span's member
    // without hashing; far apart ones go through a map.
    const std::int64_t maxId = ids.empty() ? 0 : *std::max_element(ids.begin(), ids.end());
    // Dense when the largest id is at most 8 times the member count plus 1024: 100 members with a
    // largest id of 1500 (limit 1824) use the table, a largest id of 5000 the map.
    const bool dense = maxId <= std::int64_t(8 * ids.size() + 1024);
    std::vector<std::int32_t> slots(dense ? std::size_t(maxId + 1) : 0, -1);
    std::unordered_map<std::int64_t, std::int32_t> sparse;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        // Negative ids always go to the map.
        if (dense && ids[i] >= 0)
            slots[std::size_t(ids[i])] = std::int32_t(i);
        else
            sparse.emplace(ids[i], std::int32_t(i));
    }
    auto slotOf = [&](std::int64_t id) -> std::int32_t {
        if (dense && id >= 0 && id <= maxId)
            return slots[std::size_t(id)];
        const auto at = sparse.find(id);
        return at == sparse.end() ? -1 : at->second;
    };
    const FillRuns runs(fills);
    s.SpansSince.Bind(1, since);
    while (s.SpansSince.Step() == SQLITE_ROW) {
        const std::int32_t slot = slotOf(s.SpansSince.Int(0));
        if (slot < 0)
            continue;
        const Span span{s.SpansSince.Int(1), s.SpansSince.IsNull(2) ? snapshot.LatestFill : s.SpansSince.Int(2)};
        // An open span ends at the latest fill, which can lie before since; such a span adds no
        // cells but still counts as a sighting.
        if (span.Last >= since)
            runs.AddListed(span, snapshot.Members[std::size_t(slot)].Listed);
        Latest& two = latest[std::size_t(slot)];
        // Keeps the two spans with the latest First: the first span read becomes Last, and a later
        // one pushes Last down to Before.
        if (two.Count++ == 0 || span.First > two.Last.First) {
            two.Before = two.Last;
            two.Last = span;
        } else if (span.First > two.Before.First) {
            two.Before = span;
        }
    }
    for (std::size_t i = 0; i < ids.size(); ++i) {
        const std::int64_t id = ids[i];
        MemberHistory& member = snapshot.Members[i];
        Seconds before = 0;
        if (latest[i].Count >= 2) {
            member.LastSeen = latest[i].Last.Last;
            before = latest[i].Before.Last;
        } else {
            // Seen once or not at all lately: the member's own spans, latest first.
            s.LastTwo.Bind(1, id);
            // Up to two rows, latest first: row 0 is the last sighting and row 1 the one before.
            for (int row = 0; s.LastTwo.Step() == SQLITE_ROW; ++row) {
                const Seconds last = s.LastTwo.IsNull(0) ? snapshot.LatestFill : s.LastTwo.Int(0);
                (row == 0 ? member.LastSeen : before) = last;
            }
            s.LastTwo.Reset();
        }
        // Listed now when the latest sighting ends at the latest fill; LastSeen 0 means no span
        // was found.
        member.ListedNow = member.LastSeen == snapshot.LatestFill && member.LastSeen != 0;
        // While listed, Previous is the end of the sighting before; otherwise it is the last
        // sighting itself.
        member.Previous = member.ListedNow ? before : member.LastSeen;
        member.Usual = UsualCell(snapshot.CellsOf(member)).value_or(-1);
    }
    // Ends the read transaction; its result is not checked.
    exec("COMMIT");
    // Members without a span (their spans removed by another copy) are left out.
    std::erase_if(snapshot.Members, [](const MemberHistory& m) { return m.LastSeen == 0; });
    {
        // Sorted by place, then moved once: a member is large.
        std::vector<std::size_t> order(snapshot.Members.size());
        for (std::size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        // Latest sighting first; the stable sort keeps ties in the order they were read.
        std::stable_sort(order.begin(), order.end(),
                         [&](std::size_t a, std::size_t b) { return snapshot.Members[a].LastSeen > snapshot.Members[b].LastSeen; });
        std::vector<MemberHistory> sorted;
        sorted.reserve(order.size());
        for (std::size_t i : order)
            sorted.push_back(std::move(snapshot.Members[i]));
        snapshot.Members = std::move(sorted);
    }
    // Built after sorting so that each index points into the final order.
    for (std::size_t i = 0; i < snapshot.Members.size(); ++i)
        snapshot.ByKey.emplace(snapshot.Members[i].Key, i);
    return snapshot;
}

} // namespace history
