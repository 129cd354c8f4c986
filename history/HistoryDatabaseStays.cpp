// The history file's stays of a few members, read for the History page's
// 日ごと view and for the export: every span of theirs that reaches into a
// range of time, with the range's fills.

#include "HistoryDatabase.h"

#include "AnsiText.h"
#include "HistoryDatabaseStatements.h"

namespace history {

StaysRead Database::ReadStays(std::vector<std::string> numbers, Seconds from, Seconds to)
{
    StaysRead read;
    read.From = from;
    read.To = to;
    read.Stays.resize(numbers.size());
    read.Numbers = std::move(numbers);
    // A file without the tables (made, never written) holds no stay.
    if (!m_db || !m_statements) {
        read.Complete = true;
        return read;
    }
    if (!exec("BEGIN"))
        return read;
    Statement bounds(m_db, "SELECT min(time), max(time) FROM fills");
    Statement fills(m_db, "SELECT time FROM fills WHERE time >= ?1 AND time < ?2 ORDER BY time");
    Statement member(m_db, "SELECT id FROM members WHERE key = ?1");
    // An open span (no end written) ends at the latest fill.
    Statement spans(m_db, "SELECT first, coalesce(last, ?4) FROM spans WHERE member = ?1 AND first < ?3"
                          " AND coalesce(last, ?4) >= ?2 ORDER BY first");
    for (const Statement* each : {&bounds, &fills, &member, &spans}) {
        if (each->Code() != SQLITE_OK) {
            fail(each->Code());
            exec("ROLLBACK");
            return read;
        }
    }
    Seconds latest = 0;
    int code = bounds.Step();
    if (code == SQLITE_ROW && !bounds.IsNull(0)) {
        read.FirstFill = bounds.Int(0);
        latest = bounds.Int(1);
    }
    bounds.Reset();
    fills.Bind(1, from).Bind(2, to);
    if (code == SQLITE_ROW) {
        while ((code = fills.Step()) == SQLITE_ROW)
            read.Fills.push_back(fills.Int(0));
    }
    for (std::size_t i = 0; i < read.Numbers.size() && code == SQLITE_DONE; ++i) {
        const std::string key = qx::AnsiFoldCase(read.Numbers[i]);
        const bool listed = m_recordedAt != 0 && m_listedNow.contains(key);
        if ((code = member.Bind(1, key).Step()) != SQLITE_ROW)
            continue;
        const std::int64_t id = member.Int(0);
        member.Reset();
        spans.Bind(1, id).Bind(2, from).Bind(3, to).Bind(4, latest);
        while ((code = spans.Step()) == SQLITE_ROW) {
            const Seconds last = spans.Int(1);
            read.Stays[i].push_back(Stay{spans.Int(0), last, listed && last == m_recordedAt});
        }
    }
    if (code != SQLITE_DONE && code != SQLITE_ROW)
        fail(code);
    read.Complete = code == SQLITE_DONE;
    exec("COMMIT");
    return read;
}

} // namespace history
