#pragma once
// The History page's rows without their widgets: the tagged members (faces 1
// to 3 in the face file), or everyone the history holds as well, each with
// its history and cached profile, sorted by a column; and the texts a list
// shows for them.

#include "HistoryDatabase.h"
#include "ListItem.h"
#include "MemberStore.h"

#include <string>
#include <vector>

namespace history {

struct PageRow {
    std::string Number;
    int Face = 0;
    const MemberHistory* Member = nullptr; // into the snapshot; null when never seen
    std::string Profile;
};

// Columns: 0 number, 1 last seen, 2 usual hour, 3 profile.
struct RowOrder {
    int Column = 1;
    bool Ascending = false;

    // A click on column: the same column turns the order round; another
    // sorts by it, the last sighting newest first, the others from the top.
    RowOrder Clicked(int column) const;
};

// Each tagged number once, in face file order, then with everyone the
// history's other members; sorted by order, ties as they came.
std::vector<PageRow> HistoryRows(const Snapshot& data, const MemberStore& faces, const MemberStore& profiles, bool everyone,
                                   RowOrder order);

// The list's item for a row: the number with its face's picture, the last
// sighting as of now, the usual hour and the profile.
qx::ListItem HistoryItem(const PageRow& row, Seconds now);

// What the window knows of the background watch, beside what the watcher
// kept in the file.
struct WatcherScene {
    bool Asked = false;   // both boxes ticked: the watch goes on once the window closes
    bool Running = false; // a watcher holds the files folder now
    Seconds Refreshed = 0; // the window's latest refresh with a list in this run; 0 for none
    WatcherState KnownAtRefresh; // what the watcher had kept, as the window knew it then
};

// What the background watcher last did, in one line for the page: that it
// records, with its last refresh ("...（最後の更新: 12/13 03:10）"), or why
// its last refresh failed, when, and how many failed in a row; once the
// window has refreshed with success after those failures, the same told as
// past ("ウィンドウを閉じていた間の更新に失敗しました（...）"). Empty when it
// never ran, and when the watch is not asked to go on and no watcher runs.
// Code page 932 bytes, times in local time.
std::string WatcherText(const WatcherState& state, const WatcherScene& scene);

} // namespace history
