// The history file's fills: each fill's changes to the spans written as one
// transaction, and what the History page shows read back (the fills and
// spans of the last weeks, summed into each member's hour cells).

#include "HistoryDatabase.h"

#include "AnsiText.h"
#include "HistoryDatabaseStatements.h"

#include <algorithm>

namespace history {

namespace {

// Each member's listed count per cell, kept cell by cell: the spans come in
// the order they ended, so the spans read one after another fall into the
// same few cells while their members are scattered, and the counts they add
// to then lie together in memory instead of one member's row apart.
class CellCounts {
public:
    explicit CellCounts(std::size_t members)
        : m_members(members)
        , m_counts(members * CellCount)
    {
    }

    std::uint16_t& At(int cell, std::size_t member) { return m_counts[std::size_t(cell) * m_members + member]; }

    // Copies the counts into each member's cells, a block of members at a
    // time, so that both sides of the copy stay in the cache.
    void CopyTo(std::vector<MemberHistory>& members) const
    {
        constexpr std::size_t kBlock = 64;
        for (std::size_t first = 0; first < m_members; first += kBlock) {
            const std::size_t end = std::min(first + kBlock, m_members);
            for (int cell = 0; cell < CellCount; ++cell) {
                const std::uint16_t* row = &m_counts[std::size_t(cell) * m_members];
                for (std::size_t m = first; m < end; ++m)
                    members[m].Listed[std::size_t(cell)] = row[m];
            }
        }
    }

private:
    std::size_t m_members;
    std::vector<std::uint16_t> m_counts;
};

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
        // The first fill of every minute, so that a time's fill is found by
        // its minute and a step or two; not for fills strewn over years (a
        // clock set wrong), which are searched by halves.
        if (!fills.empty() && fills.back().Time - fills.front().Time < kMostMinutes * kMinute) {
            m_firstInMinute.resize(std::size_t((fills.back().Time - fills.front().Time) / kMinute) + 1);
            std::size_t i = 0;
            for (std::size_t minute = 0; minute < m_firstInMinute.size(); ++minute) {
                while (fills[i].Time < fills.front().Time + Seconds(minute) * kMinute)
                    ++i;
                m_firstInMinute[minute] = std::uint32_t(i);
            }
        }
    }

    // Adds the fills of span to the member's row of each cell's counts.
    void AddListed(const Span& span, std::size_t member, CellCounts& counts) const
    {
        const std::size_t lo = firstAtOrAfter(span.First);
        const std::size_t hi = firstAtOrAfter(span.Last + 1);
        for (std::size_t run = lo < hi ? m_runOf[lo] : m_starts.size(); run + 1 < m_starts.size() && m_starts[run] < hi; ++run)
            counts.At(m_fills[m_starts[run]].Cell, member) += std::uint16_t(std::min(m_starts[run + 1], hi) - std::max(m_starts[run], lo));
    }

private:
    static constexpr Seconds kMinute = 60;
    static constexpr Seconds kMostMinutes = 1 << 20;

    std::size_t firstAtOrAfter(Seconds t) const
    {
        if (m_firstInMinute.empty()) {
            auto byTime = [](const FillMark& f, Seconds time) { return f.Time < time; };
            return std::size_t(std::lower_bound(m_fills.begin(), m_fills.end(), t, byTime) - m_fills.begin());
        }
        const Seconds first = m_fills.front().Time;
        if (t <= first)
            return 0;
        const std::size_t minute = std::size_t((t - first) / kMinute);
        if (minute >= m_firstInMinute.size())
            return m_fills.size();
        std::size_t i = m_firstInMinute[minute];
        while (i < m_fills.size() && m_fills[i].Time < t)
            ++i;
        return i;
    }

    const std::vector<FillMark>& m_fills;
    std::vector<std::size_t> m_starts; // first fill of each run, then the end
    std::vector<std::size_t> m_runOf;
    std::vector<std::uint32_t> m_firstInMinute;
};

} // namespace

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
    m_newest = lastFill;
    m_stateLoaded = true;
    return true;
}

void Database::Listed(Seconds time, const std::vector<std::string>& numbers)
{
    if (numbers.empty())
        return;
    m_listedAt = time;
    m_recordedAt = 0;
    m_listedNow.clear();
    for (const std::string& number : numbers)
        m_listedNow.insert(qx::AnsiFoldCase(number));
}

bool Database::Record(const Fill& fill, int cell)
{
    m_fault = Fault::None;
    m_openedDay = false;
    Listed(fill.Time, fill.Numbers);
    if (!m_writable || !m_statements) {
        m_fault = m_db ? Fault::Other : Fault::FolderTakesNoFile;
        return false;
    }
    Statements& s = *m_statements;
    int code = s.Begin.Step();
    if (code != SQLITE_DONE)
        return fail(code);
    auto abandon = [&](int failed) {
        fail(failed); // before the rollback, which has errors of its own
        s.Rollback.Step();
        m_stateLoaded = false; // the record may hold what was not written
        return false;
    };
    const std::int64_t version = dataVersion();
    if (!m_stateLoaded || version != m_dataVersion) {
        if (!loadState())
            return abandon(sqlite3_errcode(m_db));
        m_dataVersion = version;
    }
    std::vector<std::string_view> numbers(fill.Numbers.begin(), fill.Numbers.end());
    // While the clock stands behind the newest recorded fill, a span's end
    // is written at every fill: an open span (no end written) ends at the
    // newest fill, which is not this run's latest then.
    const Seconds newest = m_newest;
    const bool wasBehind = m_record.LastFill() < newest;
    const Seconds time = freeTime(fill.Time);
    const bool behind = time < newest;
    const auto changes = m_record.Record(time, fill.Interval, numbers);
    if (!changes) {
        s.Rollback.Step();
        return false;
    }
    if ((code = s.AddFill.Bind(1, time).Bind(2, cell).Step()) != SQLITE_DONE)
        return abandon(code);
    for (const SpanChange& change : *changes) {
        if (change.What == SpanChange::Extended && !behind && !wasBehind)
            continue;
        auto id = m_ids.find(change.Key);
        if (id == m_ids.end()) {
            if ((code = s.AddMember.Bind(1, change.Key).Bind(2, change.Number).Step()) != SQLITE_DONE)
                return abandon(code);
            id = m_ids.emplace(change.Key, sqlite3_last_insert_rowid(m_db)).first;
        }
        Statement& write = change.What == SpanChange::Opened ? s.OpenSpan : s.CloseSpan;
        write.Bind(1, id->second).Bind(2, change.Now.First);
        if (change.What != SpanChange::Closed && !behind)
            write.BindNull(3);
        else
            write.Bind(3, change.Now.Last);
        if ((code = write.Step()) != SQLITE_DONE)
            return abandon(code);
    }
    if ((code = s.Commit.Step()) != SQLITE_DONE)
        return abandon(code);
    m_newest = std::max(newest, time);
    m_openedDay = newest != 0 && LocalDayStart(time) != LocalDayStart(newest);
    m_recordedAt = time;
    return true;
}

// A fill's time, or the next second not taken by a recorded fill. Every fill
// handed over is a refresh of its own, even on the second of the last one:
// two refreshes of one window a moment apart, the window's refresh that
// follows the end of the background watcher's fetch, or any fill after the
// clock was set back.
Seconds Database::freeTime(Seconds time)
{
    Statement& at = m_statements->FillAt;
    while (time <= m_newest && at.Bind(1, time).Step() == SQLITE_ROW) {
        at.Reset();
        ++time;
    }
    return time;
}

LatestPage Database::ReadLatestPage()
{
    LatestPage page;
    if (!m_statements || !exec("BEGIN"))
        return page;
    Statements& s = *m_statements;
    if (s.LatestFill.Step() == SQLITE_ROW)
        page.Time = s.LatestFill.Int(0);
    s.LatestFill.Reset();
    if (page.Time != 0) {
        // An open span ends at the newest fill; a span that ends there after
        // the clock was set back has its end written.
        Statement listed(m_db, "SELECT number FROM members JOIN spans ON spans.member = members.id WHERE last IS NULL OR last = ?1");
        listed.Bind(1, page.Time);
        while (listed.Step() == SQLITE_ROW)
            page.Numbers.push_back(listed.Bytes(0));
    }
    exec("COMMIT");
    return page;
}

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
    snapshot.Watcher = readWatcher();

    std::vector<std::int64_t> ids; // of each member read, in order
    std::vector<std::pair<std::string, std::string>> names;
    while (s.Members.Step() == SQLITE_ROW) {
        ids.push_back(s.Members.Int(0));
        names.emplace_back(s.Members.Bytes(1), s.Members.Bytes(2));
    }
    // Made at their full number at once: a member is large to move.
    snapshot.Members.resize(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        snapshot.Members[i].Key = std::move(names[i].first);
        snapshot.Members[i].Number = std::move(names[i].second);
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
    const bool dense = maxId <= std::int64_t(8 * ids.size() + 1024);
    std::vector<std::int32_t> slots(dense ? std::size_t(maxId + 1) : 0, -1);
    std::unordered_map<std::int64_t, std::int32_t> sparse;
    for (std::size_t i = 0; i < ids.size(); ++i) {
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
    CellCounts counts(ids.size());
    s.SpansSince.Bind(1, since);
    while (s.SpansSince.Step() == SQLITE_ROW) {
        const std::int32_t slot = slotOf(s.SpansSince.Int(0));
        if (slot < 0)
            continue;
        // No fill is at time 0: only then is the column asked whether it is empty.
        const Seconds last = s.SpansSince.Int(2);
        const Span span{s.SpansSince.Int(1), last == 0 && s.SpansSince.IsNull(2) ? snapshot.LatestFill : last};
        if (span.Last >= since)
            runs.AddListed(span, std::size_t(slot), counts);
        Latest& two = latest[std::size_t(slot)];
        if (two.Count++ == 0 || span.First > two.Last.First) {
            two.Before = two.Last;
            two.Last = span;
        } else if (span.First > two.Before.First) {
            two.Before = span;
        }
    }
    counts.CopyTo(snapshot.Members);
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
            for (int row = 0; s.LastTwo.Step() == SQLITE_ROW; ++row) {
                const Seconds last = s.LastTwo.IsNull(0) ? snapshot.LatestFill : s.LastTwo.Int(0);
                (row == 0 ? member.LastSeen : before) = last;
            }
            s.LastTwo.Reset();
        }
        member.ListedNow = m_listedNow.contains(member.Key);
        member.Previous = member.ListedNow && member.LastSeen >= m_listedAt ? before : member.LastSeen;
        member.Usual = UsualCell(snapshot.CellsOf(member)).value_or(-1);
    }
    exec("COMMIT");
    // Members without a span (their spans removed by another copy) are left out.
    std::erase_if(snapshot.Members, [](const MemberHistory& m) { return m.LastSeen == 0; });
    {
        // Sorted by place, then moved once: a member is large.
        std::vector<std::size_t> order(snapshot.Members.size());
        for (std::size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        std::stable_sort(order.begin(), order.end(),
                         [&](std::size_t a, std::size_t b) { return snapshot.Members[a].LastSeen > snapshot.Members[b].LastSeen; });
        std::vector<MemberHistory> sorted;
        sorted.reserve(order.size());
        for (std::size_t i : order)
            sorted.push_back(std::move(snapshot.Members[i]));
        snapshot.Members = std::move(sorted);
    }
    for (std::size_t i = 0; i < snapshot.Members.size(); ++i)
        snapshot.ByKey.emplace(snapshot.Members[i].Key, i);
    return snapshot;
}

} // namespace history
