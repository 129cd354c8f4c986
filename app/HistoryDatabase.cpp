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

const char* const kSchemaSteps[] = {
    // To version 1.
    "CREATE TABLE members(id INTEGER PRIMARY KEY, key BLOB NOT NULL UNIQUE, number BLOB NOT NULL);"
    // last is NULL while the span is open: it then ends at the latest fill,
    // and a fill that continues it writes nothing for it.
    "CREATE TABLE spans(member INTEGER NOT NULL, first INTEGER NOT NULL, last INTEGER,"
    " PRIMARY KEY(member, first)) WITHOUT ROWID;"
    "CREATE TABLE fills(time INTEGER PRIMARY KEY, cell INTEGER NOT NULL);",
};
static_assert(std::size(kSchemaSteps) == Database::SchemaVersion);

class Statement {
public:
    Statement() = default;
    Statement(sqlite3* db, const char* sql) { m_code = sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &m_stmt, nullptr); }
    ~Statement() { sqlite3_finalize(m_stmt); }
    Statement(Statement&& other) noexcept : m_stmt(std::exchange(other.m_stmt, nullptr)), m_code(other.m_code) {}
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
        return data ? std::string(data, static_cast<std::size_t>(sqlite3_column_bytes(m_stmt, column))) : std::string();
    }

private:
    sqlite3_stmt* m_stmt = nullptr;
    int m_code = SQLITE_OK;
};

bool exists(const std::string& path, off_t* size = nullptr)
{
    struct stat info{};
    if (::stat(path.c_str(), &info) != 0)
        return false;
    if (size)
        *size = info.st_size;
    return true;
}

void addListed(const std::vector<FillMark>& fills, const Span& span, std::array<std::uint16_t, CellCount>& listed)
{
    auto at = std::lower_bound(fills.begin(), fills.end(), span.First, [](const FillMark& f, Seconds t) { return f.Time < t; });
    for (; at != fills.end() && at->Time <= span.Last; ++at)
        ++listed[at->Cell];
}

} // namespace

struct Database::Statements {
    Statement Begin, Commit, Rollback;
    Statement AddFill, AddMember, OpenSpan, CloseSpan;
    Statement Members, Spans, Fills, LatestFill;
};

const MemberHistory* Snapshot::Find(std::string_view number) const
{
    const auto found = ByKey.find(qx::AnsiFoldCase(number));
    return found == ByKey.end() ? nullptr : &Members[found->second];
}

HourCells Snapshot::CellsOf(const MemberHistory& member) const
{
    HourCells cells{};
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
    if (static_cast<Database*>(self)->m_interrupted || attempt * kStepMilliseconds >= kBusyMilliseconds)
        return 0;
    sqlite3_sleep(kStepMilliseconds);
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
    case SQLITE_BUSY:
    case SQLITE_LOCKED: m_fault = Fault::Busy; break;
    case SQLITE_CANTOPEN:
    case SQLITE_READONLY:
    case SQLITE_PERM: m_fault = Fault::FolderTakesNoFile; break;
    default: m_fault = Fault::Other; break;
    }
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
    if (!writable && !present)
        return true; // nothing recorded, and nothing to make
    // A URI, so that the file may be opened only for reading; the path's
    // own "?", "#" and "%" are escaped.
    std::string uri = "file:";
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
    s->AddMember = Statement(m_db, "INSERT INTO members(key, number) VALUES(?1, ?2)");
    s->OpenSpan = Statement(m_db, "INSERT INTO spans(member, first, last) VALUES(?1, ?2, NULL)");
    s->CloseSpan = Statement(m_db, "UPDATE spans SET last=?3 WHERE member=?1 AND first=?2");
    s->Members = Statement(m_db, "SELECT id, key, number FROM members");
    s->Spans = Statement(m_db, "SELECT member, first, last FROM spans");
    s->Fills = Statement(m_db, "SELECT time, cell FROM fills WHERE time >= ?1");
    s->LatestFill = Statement(m_db, "SELECT max(time) FROM fills");
    for (const Statement* each : {&s->Begin, &s->Commit, &s->Rollback, &s->AddFill, &s->AddMember, &s->OpenSpan, &s->CloseSpan,
                                  &s->Members, &s->Spans, &s->Fills, &s->LatestFill}) {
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

// The record's state from the file: the last fill and each member's latest
// span. Another copy may have written since, which data_version tells.
bool Database::loadState()
{
    Statements& s = *m_statements;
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
    if ((code = s.LatestFill.Step()) == SQLITE_ROW)
        lastFill = s.LatestFill.Int(0);
    s.LatestFill.Reset();
    if (code != SQLITE_ROW)
        return fail(code);
    std::unordered_map<std::string, Span> latest;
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
    if (!m_writable || !m_statements) {
        m_fault = m_db ? Fault::Other : Fault::FolderTakesNoFile;
        return false;
    }
    Statements& s = *m_statements;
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
    if (!changes) {
        s.Rollback.Step();
        return false;
    }
    if ((code = s.AddFill.Bind(1, fill.Time).Bind(2, cell).Step()) != SQLITE_DONE)
        return abandon(code);
    for (const SpanChange& change : *changes) {
        if (change.What == SpanChange::Extended)
            continue;
        auto id = m_ids.find(change.Key);
        if (id == m_ids.end()) {
            if ((code = s.AddMember.Bind(1, change.Key).Bind(2, change.Number).Step()) != SQLITE_DONE)
                return abandon(code);
            id = m_ids.emplace(change.Key, sqlite3_last_insert_rowid(m_db)).first;
        }
        if (change.What == SpanChange::Opened)
            code = s.OpenSpan.Bind(1, id->second).Bind(2, change.Now.First).Step();
        else
            code = s.CloseSpan.Bind(1, id->second).Bind(2, change.Now.First).Bind(3, change.Now.Last).Step();
        if (code != SQLITE_DONE)
            return abandon(code);
    }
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
    int code = spans.Bind(1, cutoff).Step();
    if (code == SQLITE_DONE)
        code = fills.Bind(1, cutoff).Step();
    if (code == SQLITE_DONE)
        code = sqlite3_exec(m_db, "DELETE FROM members WHERE id NOT IN (SELECT member FROM spans)", nullptr, nullptr, nullptr) == SQLITE_OK ? SQLITE_DONE : sqlite3_errcode(m_db);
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
    if (!exec("BEGIN"))
        return snapshot;
    std::vector<FillMark> fills;
    s.Fills.Bind(1, since);
    while (s.Fills.Step() == SQLITE_ROW) {
        const int cell = static_cast<int>(s.Fills.Int(1));
        if (cell < 0 || cell >= CellCount)
            continue;
        fills.push_back(FillMark{s.Fills.Int(0), cell});
        ++snapshot.Fills[cell];
    }
    if (s.LatestFill.Step() == SQLITE_ROW)
        snapshot.LatestFill = s.LatestFill.Int(0);
    s.LatestFill.Reset();

    std::unordered_map<std::int64_t, std::size_t> index;
    while (s.Members.Step() == SQLITE_ROW) {
        index.emplace(s.Members.Int(0), snapshot.Members.size());
        MemberHistory& member = snapshot.Members.emplace_back();
        member.Key = s.Members.Bytes(1);
        member.Number = s.Members.Bytes(2);
    }
    // The spans come in order of member, then time.
    MemberHistory* member = nullptr;
    std::int64_t current = -1;
    Seconds before = 0; // end of the span before the latest
    auto finish = [&] {
        if (!member)
            return;
        member->ListedNow = member->LastSeen == snapshot.LatestFill && member->LastSeen != 0;
        member->Previous = member->ListedNow ? before : member->LastSeen;
        member->Usual = UsualCell(snapshot.CellsOf(*member)).value_or(-1);
    };
    while (s.Spans.Step() == SQLITE_ROW) {
        const std::int64_t id = s.Spans.Int(0);
        if (id != current) {
            finish();
            current = id;
            const auto at = index.find(id);
            member = at == index.end() ? nullptr : &snapshot.Members[at->second];
            before = 0;
        }
        if (!member)
            continue;
        const Span span{s.Spans.Int(1), s.Spans.IsNull(2) ? snapshot.LatestFill : s.Spans.Int(2)};
        before = member->LastSeen;
        member->LastSeen = span.Last;
        if (span.Last >= since)
            addListed(fills, span, member->Listed);
    }
    finish();
    exec("COMMIT");
    // Members without a span (their spans removed by another copy) are left out.
    std::erase_if(snapshot.Members, [](const MemberHistory& m) { return m.LastSeen == 0; });
    std::stable_sort(snapshot.Members.begin(), snapshot.Members.end(),
                     [](const MemberHistory& a, const MemberHistory& b) { return a.LastSeen > b.LastSeen; });
    for (std::size_t i = 0; i < snapshot.Members.size(); ++i)
        snapshot.ByKey.emplace(snapshot.Members[i].Key, i);
    return snapshot;
}

} // namespace history
