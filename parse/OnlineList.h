#pragma once
// The people-list page scan: what the page lists, before any store or filter.
//
// The scan is not an HTML parser. Within the 99,999 bytes that begin at the
// first "table" of the received text it skips the first table row (the
// heading) and then reads every "<tr>" as a member row of six "<td>" cells,
// each search running over the whole rest of that window: a row short of
// cells borrows them from the rows after it, and the scan goes on after the
// first "</tr>" behind the last cell it took. Markers are matched exactly as
// written, lower case, without attributes. The scan keeps positions into the
// caller's text and copies nothing.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The contents of one row's six cells: state, number, sex, age, place, theme.
struct MemberCells {
    std::string_view Cells[6];
};

// One member as the page lists it.
struct ListedMember {
    std::string Number;
    std::string State;
    std::string Sex;
    std::string Age;
    std::string Place;
    std::string Theme;
};

// Calls onRow for every member row, in page order; false (and no call) when
// the text holds no "table".
bool ScanOnlineList(std::string_view text, const std::function<void(const MemberCells&)>& onRow);

// The page's fields of a row: number trimmed, state, sex and age decoded,
// place and theme as they stand.
ListedMember RowFromCells(const MemberCells& cells);

// Every member row of the page with its fields, in page order, repeats
// included; nothing when the text holds no "table".
std::optional<std::vector<ListedMember>> ScanMembers(std::string_view text);
