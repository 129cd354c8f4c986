/*
 * Turns moments into week cells, keeps the span state that each fill changes, ranks a member's
 * cells for the usual hour, and builds the display texts. HistoryRecord holds three pieces of
 * state: the last fill's time, each folded number's latest span, and the keys listed on the last
 * fill. Reset seeds all three from storage and must come before Record, which then updates them
 * together on each fill. BestCells and UsualCell order cells through better. The sighting texts
 * are built from LocalTimeText and AgoText.
 */
#include "History.h"

#include "AnsiText.h"

#include <algorithm>
#include <ctime>
#include <unordered_set>

namespace history {

namespace {

// 月火水木金土日, two bytes each.
constexpr std::string_view kDays = "\x8c\x8e\x89\xce\x90\x85\x96\xd8\x8b\xe0\x93\x79\x93\xfa";
constexpr std::string_view kHour = "\x8e\x9e";                     // 時
constexpr std::string_view kTimesOf = " \x89\xf1\x92\x86 ";        // 回中
constexpr std::string_view kTimes = " \x89\xf1";                   // 回
constexpr std::string_view kNoFill = "\x8b\x4c\x98\x5e\x82\xc8\x82\xb5"; // 記録なし
constexpr std::string_view kJustNow = "\x82\xbd\x82\xc1\x82\xbd\x8d\xa1"; // たった今
constexpr std::string_view kMinutesAgo = " \x95\xaa\x91\x4f";      // 分前
constexpr std::string_view kHoursAgo = " \x8e\x9e\x8a\xd4\x91\x4f"; // 時間前
constexpr std::string_view kDaysAgo = " \x93\xfa\x91\x4f";         // 日前
constexpr std::string_view kOpen = "\x81\x69";                     // （
constexpr std::string_view kClose = "\x81\x6a";                    // ）
constexpr std::string_view kOnline = "\x83\x49\x83\x93\x83\x89\x83\x43\x83\x93"; // オンライン
constexpr std::string_view kPrevious = "\x91\x4f\x89\xf1: ";        // 前回:
constexpr std::string_view kFirstTime = "\x8f\x89\x82\xdf\x82\xc4"; // 初めて

// a before b in the usual-hour order.
bool better(const HourCells& cells, int a, int b)
{
    const HourCell& x = cells[a];
    const HourCell& y = cells[b];
    // Compares the shares Listed/Fills by cross-multiplying in 64 bits, with no division. For
    // example, 9 of 12 against 3 of 4 gives 36 against 36, so the tie falls to the cell with more
    // fills, the 12.
    const std::int64_t lhs = std::int64_t(x.Listed) * y.Fills;
    const std::int64_t rhs = std::int64_t(y.Listed) * x.Fills;
    if (lhs != rhs)
        return lhs > rhs;
    if (x.Fills != y.Fills)
        return x.Fills > y.Fills;
    return a < b;
}

} // namespace

int LocalCell(Seconds time)
{
    const std::time_t t = static_cast<std::time_t>(time);
    std::tm local{};
    localtime_r(&t, &local);
    // tm_wday counts from Sunday as 0; adding 6 modulo 7 puts Monday first. A Tuesday at 21h gives
    // 1*24+21 = 45.
    return ((local.tm_wday + 6) % 7) * 24 + local.tm_hour;
}

std::optional<Seconds> LocalDayStart(Seconds time)
{
    const std::time_t t = static_cast<std::time_t>(time);
    // A time that time_t cannot hold comes back changed from the cast and is refused.
    if (static_cast<Seconds>(t) != time)
        return std::nullopt;
    std::tm local{};
    if (!localtime_r(&t, &local))
        return std::nullopt;
    local.tm_hour = local.tm_min = local.tm_sec = 0;
    // With -1, mktime itself decides whether summer time applies at that midnight.
    local.tm_isdst = -1;
    const std::time_t start = std::mktime(&local);
    // mktime may fail, or place a midnight that summer time skips elsewhere.
    if (start == std::time_t(-1) || start > t || t - start >= 2 * Day)
        return std::nullopt;
    return Seconds(start);
}

Seconds HistoryRecord::ContinueGap(int interval)
{
    // An interval of 120 gives max(240, 600) = 600 seconds; an interval of 900 gives 1800.
    return std::max<Seconds>(2 * Seconds(interval), 600);
}

void HistoryRecord::Reset(Seconds lastFill, std::unordered_map<std::string, Span> latest)
{
    m_lastFill = lastFill;
    m_latest = std::move(latest);
    m_open.clear();
    for (const auto& [key, span] : m_latest) {
        // Only a span ending exactly at the last fill is open; with lastFill 0 nothing is
        // recorded, so no span is open.
        if (lastFill > 0 && span.Last == lastFill)
            m_open.push_back(key);
    }
}

const Span* HistoryRecord::Latest(std::string_view key) const
{
    const auto found = m_latest.find(std::string(key));
    return found == m_latest.end() ? nullptr : &found->second;
}

std::optional<std::vector<SpanChange>> HistoryRecord::Record(Seconds time, int interval, const std::vector<std::string_view>& numbers)
{
    if (numbers.empty() || time == m_lastFill)
        return std::nullopt;
    std::vector<SpanChange> changes;
    changes.reserve(numbers.size());
    const bool backwards = time < m_lastFill;
    // This closes every open span at the old last fill. Clearing m_open leaves nothing for the
    // closing loop below, and it keeps wasOpen false, so every number listed now opens a new span.
    if (backwards) {
        for (const std::string& key : m_open) {
            const auto at = m_latest.find(key);
            if (at != m_latest.end() && at->second.Last == m_lastFill)
                changes.push_back(SpanChange{SpanChange::Closed, key, {}, at->second});
        }
        m_open.clear();
    }
    const Seconds before = m_lastFill;
    // With interval 300 the gap is 600: a last fill at 1000 is continued by a fill at 1500 but not
    // by one at 1700.
    const bool previousClose = before > 0 && !backwards && time - before <= ContinueGap(interval);
    std::unordered_set<std::string_view> seen;
    seen.reserve(numbers.size());
    std::vector<std::string> open;
    open.reserve(numbers.size());
    for (const std::string_view number : numbers) {
        std::string key = qx::AnsiFoldCase(number);
        auto [at, added] = m_latest.try_emplace(std::move(key));
        // Numbers whose folded keys match are taken once. seen holds views of the map's keys,
        // which stay valid while the map grows because unordered_map nodes do not move.
        if (!seen.insert(at->first).second)
            continue;
        Span& span = at->second;
        const bool wasOpen = !added && before > 0 && !backwards && span.Last == before;
        // A span that was open but is too far back is closed at the fill before, and a new one
        // opens below.
        if (wasOpen && !previousClose)
            changes.push_back(SpanChange{SpanChange::Closed, at->first, {}, span});
        const bool continues = wasOpen && previousClose;
        // A continued span keeps its First; otherwise the span is the single fill [time, time].
        span = continues ? Span{span.First, time} : Span{time, time};
        changes.push_back(SpanChange{continues ? SpanChange::Extended : SpanChange::Opened, at->first, std::string(number), span});
        open.push_back(at->first);
    }
    // Keys that were open and are not listed now close at the previous fill.
    for (const std::string& key : m_open) {
        if (seen.contains(key))
            continue;
        const auto at = m_latest.find(key);
        if (at != m_latest.end() && at->second.Last == before)
            changes.push_back(SpanChange{SpanChange::Closed, key, {}, at->second});
    }
    // m_open is replaced only after the old list has been walked.
    m_open = std::move(open);
    m_lastFill = time;
    return changes;
}

std::vector<int> BestCells(const HourCells& cells, std::size_t count)
{
    std::vector<int> eligible;
    for (int c = 0; c < CellCount; ++c) {
        if (cells[c].Fills >= UsualLeast && cells[c].Listed > 0)
            eligible.push_back(c);
    }
    const std::size_t kept = std::min(count, eligible.size());
    // Only the first kept entries are put in order. Ties fall to the lower cell index, so the
    // result does not depend on the sort.
    std::partial_sort(eligible.begin(), eligible.begin() + kept, eligible.end(),
                      [&](int a, int b) { return better(cells, a, b); });
    eligible.resize(kept);
    return eligible;
}

std::optional<int> UsualCell(const HourCells& cells)
{
    int listed = 0;
    for (const HourCell& cell : cells)
        listed += cell.Listed;
    // Fewer than three listings over the whole week gives no usual hour, even when one cell
    // qualifies.
    if (listed < UsualLeast)
        return std::nullopt;
    const std::vector<int> best = BestCells(cells, 1);
    if (best.empty())
        return std::nullopt;
    return best.front();
}

std::string CellName(int cell)
{
    // Each day's name is two bytes, picked at 2*day. For cell 45 that is day 1, hour 21.
    const int day = std::clamp(cell, 0, CellCount - 1) / 24;
    return std::string(kDays.substr(2 * day, 2)) + ' ' + std::to_string(cell % 24) + std::string(kHour);
}

std::string CellTip(int cell, const HourCell& counts)
{
    std::string tip = CellName(cell) + ": ";
    if (counts.Fills == 0)
        return tip + std::string(kNoFill);
    return tip + std::to_string(counts.Fills) + std::string(kTimesOf) + std::to_string(counts.Listed) + std::string(kTimes);
}

std::string AgoText(Seconds now, Seconds then)
{
    // A then after now counts as 0 and reads as just now. Division truncates: 7300 seconds gives 2
    // hours.
    const Seconds ago = std::max<Seconds>(now - then, 0);
    if (ago < 60)
        return std::string(kJustNow);
    if (ago < 3600)
        return std::to_string(ago / 60) + std::string(kMinutesAgo);
    if (ago < Day)
        return std::to_string(ago / 3600) + std::string(kHoursAgo);
    return std::to_string(ago / Day) + std::string(kDaysAgo);
}

std::string LocalTimeText(Seconds time)
{
    const std::time_t t = static_cast<std::time_t>(time);
    std::tm local{};
    localtime_r(&t, &local);
    char text[32];
    // The 16-character result fits the buffer. strftime returns 0 when it does not fit, and the
    // text is then empty.
    const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
    return std::string(text, length);
}

std::string SightingText(Seconds now, Seconds then)
{
    return LocalTimeText(then) + std::string(kOpen) + AgoText(now, then) + std::string(kClose);
}

std::string LastSeenText(Seconds now, std::optional<Seconds> lastSeen, bool listedNow)
{
    // Being listed on the latest fill takes precedence over any stored sighting.
    if (listedNow)
        return std::string(kOnline);
    return lastSeen ? SightingText(now, *lastSeen) : std::string();
}

std::string PreviousSightingText(Seconds now, std::optional<Seconds> previous)
{
    return previous ? std::string(kPrevious) + SightingText(now, *previous) : std::string(kFirstTime);
}

} // namespace history
