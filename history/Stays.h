#pragma once
// Members' stays day by day, as the History page's 日ごと view draws and
// reads them out: a stay runs from the first fill that listed the member to
// the last; on the page it is cut at each local midnight, so that it shows
// on every day it touches. Days are the local calendar's, from one local
// midnight to the next. Plain C++ over what the history file gives: no
// widgets, no clock, no database.
//
// The texts here are UTF-8, unlike the other texts of the history: the dash
// between two times ("21:04–22:31") has no code page 932 form.

#include "History.h"

#include <bitset>
#include <cstddef>
#include <string>
#include <vector>

namespace history {

constexpr int StayDays = 14;

struct Stay {
    Seconds First = 0;
    Seconds Last = 0;
    // Listed by this run's latest recorded fill, where the stay then ends.
    bool Listed = false;
    bool operator==(const Stay&) const = default;
};

// What the history file gives for some members over a range of time.
struct StaysRead {
    std::vector<std::string> Numbers; // as asked
    Seconds From = 0;                 // the range asked, From up to To
    Seconds To = 0;
    Seconds FirstFill = 0;            // the earliest fill recorded; 0 for none
    std::vector<Seconds> Fills;       // the fills in the range, oldest first
    std::vector<std::vector<Stay>> Stays; // per number, those reaching into the range, by First
    // Whether the file was read to the end: false when there is no file to
    // read, or the read failed or was interrupted partway.
    bool Complete = false;
};

struct LocalDay {
    Seconds Start = 0; // local midnight
    Seconds End = 0;   // the next local midnight
    bool operator==(const LocalDay&) const = default;
};

// The local day holding time.
LocalDay DayOf(Seconds time);
// The local day step days after day (before, when negative).
LocalDay DayAfter(const LocalDay& day, int step);
// The local day just before day; the same as DayAfter(day, -1).
LocalDay DayBefore(const LocalDay& day);

// One stay's part of one day, as shares of the day from 0 to 1.
struct StayPiece {
    double From = 0;
    double To = 0;
    Stay Whole;
    // Seen by one fill alone: drawn as a short mark.
    bool Mark() const { return Whole.First == Whole.Last; }
};

struct DayRow {
    LocalDay Day;
    std::bitset<24> Filled; // the day's 24 parts that hold a fill
    std::vector<StayPiece> Pieces;
};

// The hours of day that hold a fill, from fills sorted oldest first. On a
// day the clock moves, an "hour" is a 24th of the day.
std::bitset<24> FilledHours(const std::vector<Seconds>& fills, const LocalDay& day);
// The parts of stays that fall on day, in the order of stays. A stay whose
// end lies before its start (a file written by hand) counts as one fill at
// its start.
std::vector<StayPiece> PiecesOn(const std::vector<Stay>& stays, const LocalDay& day);
// Member's row for day.
DayRow RowOn(const StaysRead& read, std::size_t member, const LocalDay& day);
// Member's rows for the days days up to the one holding now, newest first.
std::vector<DayRow> LastDays(const StaysRead& read, std::size_t member, Seconds now, int days = StayDays);

// "12/13 (日)".
std::string DayLabel(const LocalDay& day);
// "21:04–22:31（1時間27分）"; a stay still listed "21:04–（オンライン）"; one
// across midnight with both dates, "12/12 23:10–12/13 01:05（1時間55分）"; a
// stay of one fill "21:04（1回のみ）".
std::string StayText(const Stay& stay);
// The row as a screen reader reads it: each stay's text, joined by "、";
// "来ていません" for a day with fills but no stay, "記録なし" for a day
// without a fill.
std::string DayText(const DayRow& row);
// The same from the texts of the row's pieces, StayText of each.
std::string DayText(const DayRow& row, const std::vector<std::string>& pieceTexts);

} // namespace history
