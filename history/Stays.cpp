/*
 * Turns the history's sorted fill times and each member's stays into rows of local days and the
 * texts read out for them. Every day function goes through local and midnight, letting mktime find
 * local midnights, and falls back to days of Day seconds by the universal clock when the calendar
 * gives no answer. FilledHours and PiecesOn cut fills and stays to one day, RowOn joins them for
 * one member, and LastDays walks back from today through DayBefore. DayLabel, StayText and DayText
 * build their words from the UTF-8 constants at the top.
 */
#include "Stays.h"

#include <algorithm>
#include <ctime>
#include <string_view>

namespace history {

namespace {

// UTF-8.
constexpr std::string_view kDash = "\xe2\x80\x93";                                              // –
constexpr std::string_view kOpen = "\xef\xbc\x88";                                              // （
constexpr std::string_view kClose = "\xef\xbc\x89";                                             // ）
constexpr std::string_view kHours = "\xe6\x99\x82\xe9\x96\x93";                                 // 時間
constexpr std::string_view kMinutes = "\xe5\x88\x86";                                           // 分
constexpr std::string_view kUnderAMinute = "1\xe5\x88\x86\xe6\x9c\xaa\xe6\xba\x80";             // 1分未満
constexpr std::string_view kOnline = "\xe3\x82\xaa\xe3\x83\xb3\xe3\x83\xa9\xe3\x82\xa4\xe3\x83\xb3"; // オンライン
constexpr std::string_view kOnce = "1\xe5\x9b\x9e\xe3\x81\xae\xe3\x81\xbf";                     // 1回のみ
constexpr std::string_view kNoFill = "\xe8\xa8\x98\xe9\x8c\xb2\xe3\x81\xaa\xe3\x81\x97";         // 記録なし
constexpr std::string_view kAbsent = "\xe6\x9d\xa5\xe3\x81\xa6\xe3\x81\x84\xe3\x81\xbe\xe3\x81\x9b\xe3\x82\x93"; // 来ていません
constexpr std::string_view kSeparator = "\xe3\x80\x81";                                         // 、
// 日月火水木金土, three bytes each, from Sunday as tm_wday counts.
constexpr std::string_view kWeekdays = "\xe6\x97\xa5\xe6\x9c\x88\xe7\x81\xab\xe6\xb0\xb4\xe6\x9c\xa8\xe9\x87\x91\xe5\x9c\x9f";

// The local time at time; the epoch's when the time lies beyond the calendar
// (a value written by hand into the file).
std::tm local(Seconds time)
{
    const std::time_t t = static_cast<std::time_t>(time);
    std::tm tm{};
    // localtime_r gives null for a time the calendar cannot hold; the epoch's local time is then
    // used, so callers always get a filled tm.
    if (!localtime_r(&t, &tm)) {
        const std::time_t zero = 0;
        localtime_r(&zero, &tm);
    }
    return tm;
}

// The local midnight starting the day that tm lies in, step days on.
std::time_t midnight(std::tm tm, int step)
{
    // mktime normalises an overflowing day of the month, so the 31st of January plus one comes out
    // as the 1st of February.
    tm.tm_mday += step;
    tm.tm_hour = tm.tm_min = tm.tm_sec = 0;
    // -1 lets mktime decide summer time for the new midnight itself; keeping the flag of the
    // original time would put midnight an hour off across a change.
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

std::string formatted(const std::tm& tm, const char* format)
{
    char text[32];
    // strftime gives 0 when the text does not fit in 32 bytes, and the string is then empty.
    return std::string(text, std::strftime(text, sizeof text, format, &tm));
}

Seconds minuteOf(Seconds time)
{
    // Rounds toward minus infinity so minutes stay whole across zero: -1 and -60 give -1, -61
    // gives -2.
    return time >= 0 ? time / 60 : -((-time + 59) / 60);
}

std::string lengthText(Seconds minutes)
{
    // A length of zero, or a negative one from a file written by hand, reads as under a minute.
    if (minutes <= 0)
        return std::string(kUnderAMinute);
    std::string text;
    // 87 gives the hours text for 1 and the minutes text for 27; 120 gives hours alone, 30 minutes
    // alone.
    if (minutes >= 60)
        text = std::to_string(minutes / 60) + std::string(kHours);
    if (minutes % 60 != 0)
        text += std::to_string(minutes % 60) + std::string(kMinutes);
    return text;
}

bool sameDay(const std::tm& a, const std::tm& b)
{
    return a.tm_year == b.tm_year && a.tm_yday == b.tm_yday;
}

} // namespace

LocalDay DayOf(Seconds time)
{
    const std::tm tm = local(time);
    const std::time_t start = midnight(tm, 0);
    const std::time_t end = midnight(tm, 1);
    // A calendar that cannot say: a day of 24 hours by the universal clock.
    if (start == std::time_t(-1) || end == std::time_t(-1) || Seconds(start) > time || Seconds(end) <= time) {
        // Floors time to a multiple of Day even below zero: time -1 gives from -Day.
        const Seconds from = time - ((time % Day) + Day) % Day;
        return {from, from + Day};
    }
    return {Seconds(start), Seconds(end)};
}

LocalDay DayBefore(const LocalDay& day)
{
    // A second before this day's start lies in the day before; its end is day.Start exactly, so
    // rows meet with no gap or overlap.
    const std::time_t start = midnight(local(day.Start - 1), 0);
    if (start == std::time_t(-1) || Seconds(start) >= day.Start)
        return DayAfter(day, -1);
    return {Seconds(start), day.Start};
}

LocalDay DayAfter(const LocalDay& day, int step)
{
    const std::time_t start = midnight(local(day.Start), step);
    // DayOf checks the midnight found and snaps the fallback onto a whole day.
    return DayOf(start == std::time_t(-1) ? day.Start + step * Day : Seconds(start));
}

std::bitset<24> FilledHours(const std::vector<Seconds>& fills, const LocalDay& day)
{
    std::bitset<24> filled;
    const Seconds length = day.End - day.Start;
    // fills must be sorted oldest first for lower_bound; the loop ends early once no fill is left
    // in the day.
    auto next = std::lower_bound(fills.begin(), fills.end(), day.Start);
    for (int hour = 0; hour < 24 && next != fills.end() && *next < day.End; ++hour) {
        // Each part ends at a 24th of the day's real length, so a day of 23 or 25 hours still
        // gives 24 equal parts; on a day of 86400 seconds part 0 ends at Start + 3600.
        const Seconds end = day.Start + length * (hour + 1) / 24;
        if (*next < end) {
            filled.set(std::size_t(hour));
            // Skips every fill of this part so the next test looks at the first fill of a later
            // part.
            next = std::lower_bound(next, fills.end(), end);
        }
    }
    return filled;
}

std::vector<StayPiece> PiecesOn(const std::vector<Stay>& stays, const LocalDay& day)
{
    std::vector<StayPiece> pieces;
    const double length = double(day.End - day.Start);
    for (const Stay& stay : stays) {
        Stay whole = stay;
        whole.Last = std::max(stay.First, stay.Last);
        // A stay ending exactly at day.Start still touches the day and gives a piece from 0 to 0.
        if (whole.Last < day.Start || whole.First >= day.End)
            continue;
        const Seconds from = std::max(whole.First, day.Start);
        const Seconds to = std::min(whole.Last, day.End);
        // Shares of the day: on a day of 86400 seconds, a stay from Start + 21600 to the end gives
        // 0.25 to 1. The whole stay goes along so its text shows both full times.
        pieces.push_back(StayPiece{double(from - day.Start) / length, double(to - day.Start) / length, whole});
    }
    return pieces;
}

DayRow RowOn(const StaysRead& read, std::size_t member, const LocalDay& day)
{
    DayRow row;
    row.Day = day;
    row.Filled = FilledHours(read.Fills, day);
    // A member beyond the read still gets the day's filled hours, with no pieces.
    if (member < read.Stays.size())
        row.Pieces = PiecesOn(read.Stays[member], day);
    return row;
}

std::vector<DayRow> LastDays(const StaysRead& read, std::size_t member, Seconds now, int days)
{
    std::vector<DayRow> rows;
    // A negative count reserves nothing and the loop runs no times.
    rows.reserve(std::size_t(std::max(days, 0)));
    LocalDay day = DayOf(now);
    for (int i = 0; i < days; ++i) {
        rows.push_back(RowOn(read, member, day));
        day = DayBefore(day);
    }
    return rows;
}

std::string DayLabel(const LocalDay& day)
{
    const std::tm tm = local(day.Start);
    // Each weekday takes three bytes, picked by tm_wday times 3.
    return formatted(tm, "%m/%d (") + std::string(kWeekdays.substr(std::size_t(tm.tm_wday) * 3, 3)) + ")";
}

std::string StayText(const Stay& stay)
{
    const Seconds last = std::max(stay.First, stay.Last);
    const std::tm first = local(stay.First);
    const std::tm end = local(last);
    // Only a stay whose ends fall on different local days shows dates with its times.
    const bool dated = !sameDay(first, end);
    std::string text = formatted(first, dated ? "%m/%d %H:%M" : "%H:%M");
    if (stay.Listed)
        return text + std::string(kDash) + std::string(kOpen) + std::string(kOnline) + std::string(kClose);
    if (stay.First == last)
        return text + std::string(kOpen) + std::string(kOnce) + std::string(kClose);
    // The length is the difference of whole minutes, so 21:04:50 to 22:31:10 gives 87 minutes,
    // matching the two times shown rather than the seconds between them.
    return text + std::string(kDash) + formatted(end, dated ? "%m/%d %H:%M" : "%H:%M") + std::string(kOpen)
           + lengthText(minuteOf(last) - minuteOf(stay.First)) + std::string(kClose);
}

std::string DayText(const DayRow& row)
{
    std::vector<std::string> texts;
    for (const StayPiece& piece : row.Pieces)
        texts.push_back(StayText(piece.Whole));
    // Both forms join the texts the same way.
    return DayText(row, texts);
}

std::string DayText(const DayRow& row, const std::vector<std::string>& pieceTexts)
{
    // With no stay, a day that holds any fill reads as absent, one without a fill as not recorded.
    if (pieceTexts.empty())
        return std::string(row.Filled.any() ? kAbsent : kNoFill);
    std::string text;
    for (const std::string& piece : pieceTexts) {
        if (!text.empty())
            text += kSeparator;
        text += piece;
    }
    return text;
}

} // namespace history
