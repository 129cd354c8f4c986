#pragma once
// The online history: every fill of the list is kept with its time, and each
// member number as spans of fills on which it was listed. Plain C++ over byte
// strings: it knows no widgets, no clock and no database. Numbers compare
// without regard to letter case, as the member stores compare them; the
// record keys them by their folded bytes.
//
// A span covers a run of consecutive recorded fills that all listed the
// number, so "listed on the fill at t" is "t lies in one of its spans",
// exactly, with no guess about the time between fills.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace history {

using Seconds = std::int64_t; // since the epoch

constexpr int CellCount = 7 * 24; // Monday 0h is cell 0, Sunday 23h cell 167
constexpr Seconds Day = 86400;
constexpr Seconds KeptFor = 90 * Day;
constexpr Seconds CellWindow = 28 * Day;
// The least number of fills a cell must hold to be a member's usual hour, and
// the least number of fills a member must be listed on to have one.
constexpr int UsualLeast = 3;

// The cell of a moment by the local time at that moment.
int LocalCell(Seconds time);

// The first moment of the local calendar day that time falls on; none for a
// moment the system cannot place (a time read from a file may be anything).
std::optional<Seconds> LocalDayStart(Seconds time);

struct Span {
    Seconds First = 0;
    Seconds Last = 0;
    bool operator==(const Span&) const = default;
};

// What one fill does to one number's spans. A span stays open while its
// number is listed on every recorded fill; an open span ends at the latest
// fill, so only its opening and its closing need be written.
struct SpanChange {
    enum Kind { Opened, Extended, Closed };
    Kind What = Opened;
    std::string Key;    // folded number
    std::string Number; // as the page gave it; empty for Closed
    Span Now;           // Closed: the span as it ends, at the fill before
};

class HistoryRecord {
public:
    // A listing continues a span when the number was listed on the fill just
    // before, and that fill lies at most this far back.
    static Seconds ContinueGap(int interval);

    // Brings in what is already stored: the last fill and each number's
    // latest span.
    void Reset(Seconds lastFill, std::unordered_map<std::string, Span> latest);
    void Clear() { Reset(0, {}); }

    // The changes one fill makes: the numbers in list order, each once, then
    // the open spans that this fill does not continue; the record then
    // includes the fill. A fill earlier than the last recorded one (the
    // clock was set back) first ends every open span at that last fill, so
    // that no span runs backwards, and then opens its own. Nothing when the
    // fill lists nobody or is at the moment of the last recorded fill: such
    // a fill is not recorded and ends no span. A time is never that of an
    // earlier recorded fill; the file's writer moves a fill on to a free
    // second.
    std::optional<std::vector<SpanChange>> Record(Seconds time, int interval, const std::vector<std::string_view>& numbers);

    Seconds LastFill() const { return m_lastFill; }

    const Span* Latest(std::string_view key) const;

private:
    Seconds m_lastFill = 0;
    std::unordered_map<std::string, Span> m_latest; // by folded number
    std::vector<std::string> m_open;                 // listed on the last fill
};

// One fill as the cells see it.
struct FillMark {
    Seconds Time = 0;
    int Cell = 0;
};

// Per cell, how many fills there were and on how many the member was listed.
struct HourCell {
    int Fills = 0;
    int Listed = 0;
};
using HourCells = std::array<HourCell, CellCount>;

// The member's usual hour: among the cells holding at least three fills, the
// highest share of listings, then the most fills, then the earliest in the
// week. None when the member was listed on fewer than three fills in all, or
// on none in any such cell.
std::optional<int> UsualCell(const HourCells& cells);

// The best cells in that order, at most count, each listed at least once.
std::vector<int> BestCells(const HourCells& cells, std::size_t count);

// The texts below are code page 932 bytes.

// "火 21時".
std::string CellName(int cell);
// "火 21時: 12 回中 9 回", or "火 21時: 記録なし" for a cell without a fill.
std::string CellTip(int cell, const HourCell& counts);
// "たった今", "5 分前", "3 時間前", "2 日前".
std::string AgoText(Seconds now, Seconds then);
// The local date and time, "2026-12-12 19:40".
std::string LocalTimeText(Seconds time);
// "2026-12-12 19:40（3 時間前）".
std::string SightingText(Seconds now, Seconds then);
// "オンライン" while listed on the latest fill, else the sighting; empty when
// never seen.
std::string LastSeenText(Seconds now, std::optional<Seconds> lastSeen, bool listedNow);
// "前回: 2026-12-10 21:05（2 日前）", or "初めて" when never seen before.
std::string PreviousSightingText(Seconds now, std::optional<Seconds> previous);

} // namespace history
