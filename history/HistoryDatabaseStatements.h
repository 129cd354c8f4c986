#pragma once
// The history file's prepared statements: a statement kept for the
// connection's life, and the set of them that the database prepares once.
// Shared by the database's two source files; nothing else includes it.

#include "HistoryDatabase.h"

#include <cstdint>
#include <sqlite3.h>
#include <string>
#include <string_view>
#include <utility>

namespace history {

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
    Statement& BindNull(int i)
    {
        sqlite3_bind_null(m_stmt, i);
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

struct Database::Statements {
    Statement Begin, Commit, Rollback;
    Statement AddFill, FillAt, AddMember, OpenSpan, CloseSpan;
    Statement Members, Spans, Fills, LatestFill, SpansSince, LastTwo;
};

} // namespace history
