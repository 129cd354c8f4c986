/*
 * Builds the History page's rows from the face file, the snapshot and the profile store, sorts
 * them by one column, and turns a row into the list's texts; it also phrases the background
 * watcher's state as one line for the page. HistoryRows gathers the tagged numbers, then
 * optionally every other member, fills in each profile and hands the vector to sortRows. A row's
 * Member points into the Snapshot passed in, so that snapshot must outlive the rows and the items
 * made from them. WatcherText joins fixed byte fragments with local times.
 */
#include "HistoryRows.h"

#include "AnsiText.h"
#include "MemberFaces.h"

#include <algorithm>
#include <ctime>
#include <string_view>
#include <unordered_set>

namespace history {

RowOrder RowOrder::Clicked(int column) const
{
    // The same column flips the direction; a new column starts ascending except column 1, which
    // starts descending (newest first). From {1, false}: Clicked(0) gives {0, true}, Clicked(1)
    // gives {1, true}.
    return {column, column == Column ? !Ascending : column != 1};
}

namespace {

void sortRows(std::vector<PageRow>& rows, RowOrder order)
{
    // A row with no history sorts as if last seen at time 0.
    auto lastSeen = [](const PageRow& row) { return row.Member ? row.Member->LastSeen : Seconds(0); };
    // A row with no usual hour (no member, or a negative Usual) takes CellCount, so all such rows
    // sort as that one value.
    auto usual = [](const PageRow& row) { return row.Member && row.Member->Usual >= 0 ? row.Member->Usual : CellCount; };
    // Direction is set by swapping the operands rather than negating the result, so equal keys
    // compare false both ways and stable_sort keeps their incoming order whichever way the column
    // runs.
    std::stable_sort(rows.begin(), rows.end(), [&](const PageRow& a, const PageRow& b) {
        const PageRow& x = order.Ascending ? a : b;
        const PageRow& y = order.Ascending ? b : a;
        switch (order.Column) {
        // Numbers compare case-folded, so letter case never decides the order.
        case 0: return qx::AnsiFoldCase(x.Number) < qx::AnsiFoldCase(y.Number);
        case 2: return usual(x) < usual(y);
        case 3: return x.Profile < y.Profile;
        // Column 1 and any column number not listed sort by last sighting.
        default: return lastSeen(x) < lastSeen(y);
        }
    });
}

} // namespace

std::vector<PageRow> HistoryRows(const Snapshot& data, const MemberStore& faces, const MemberStore& profiles, bool everyone,
                                   RowOrder order)
{
    std::vector<PageRow> rows;
    // tagged holds every number whose first line was read, whatever its face, so a later line for
    // the same number can never add a row.
    std::unordered_set<std::string> tagged; // folded numbers with a line read
    for (int i = 0; i < faces.Count(); ++i) {
        const std::string_view line = faces.LineView(i);
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos)
            continue;
        const std::string_view number = line.substr(0, equals);
        // The first line for a number is the one that counts, as everywhere.
        if (!tagged.insert(qx::AnsiFoldCase(number)).second)
            continue;
        // A line whose value gives face 0 makes no row.
        if (const int face = FaceFromValue(line.substr(equals + 1)))
            rows.push_back(PageRow{std::string(number), face, data.Find(number), {}});
    }
    // Built from the rows rather than from tagged, so a number whose first line gave face 0 can
    // still come in below as one of everyone.
    std::unordered_set<std::string> listed;
    for (const PageRow& row : rows)
        listed.insert(qx::AnsiFoldCase(row.Number));
    if (everyone) {
        for (const MemberHistory& member : data.Members) {
            if (listed.insert(member.Key).second)
                rows.push_back(PageRow{member.Number, FaceFromValue(faces.ValueOf(member.Number)), &member, {}});
        }
    }
    for (PageRow& row : rows)
        row.Profile = std::string(profiles.ValueOf(row.Number));
    sortRows(rows, order);
    return rows;
}

qx::ListItem HistoryItem(const PageRow& row, Seconds now)
{
    qx::ListItem item;
    item.Caption = row.Number;
    item.ImageIndex = row.Face;
    const MemberHistory* m = row.Member;
    // A row without history shows empty texts for both the last sighting and the usual hour.
    item.SubItems.push_back(m ? LastSeenText(now, m->LastSeen, m->ListedNow) : std::string());
    item.SubItems.push_back(m && m->Usual >= 0 ? CellName(m->Usual) : std::string());
    item.SubItems.push_back(row.Profile);
    return item;
}

namespace {

constexpr std::string_view kWatcherRecorded = "\x83\x45\x83\x42\x83\x93\x83\x68\x83\x45\x82\xf0\x95\xc2\x82\xb6\x82\xc4\x82\xa2\x82\xe9\x8a\xd4\x82\xe0\x8b\x4c\x98\x5e\x82\xb5\x82\xc4\x82\xa2\x82\xdc\x82\xb7\x81\x69\x8d\xc5\x8c\xe3\x82\xcc\x8d\x58\x90\x56\x3a\x20"; // ウィンドウを閉じている間も記録しています（最後の更新: 
constexpr std::string_view kWatcherFailed = "\x83\x45\x83\x42\x83\x93\x83\x68\x83\x45\x82\xf0\x95\xc2\x82\xb6\x82\xc4\x82\xa2\x82\xe9\x8a\xd4\x82\xcc\x8d\x58\x90\x56\x82\xc9\x8e\xb8\x94\x73\x82\xb5\x82\xc4\x82\xa2\x82\xdc\x82\xb7\x81\x69"; // ウィンドウを閉じている間の更新に失敗しています（
constexpr std::string_view kWatcherHadFailed = "\x83\x45\x83\x42\x83\x93\x83\x68\x83\x45\x82\xf0\x95\xc2\x82\xb6\x82\xc4\x82\xa2\x82\xbd\x8a\xd4\x82\xcc\x8d\x58\x90\x56\x82\xc9\x8e\xb8\x94\x73\x82\xb5\x82\xdc\x82\xb5\x82\xbd\x81\x69"; // ウィンドウを閉じていた間の更新に失敗しました（
constexpr std::string_view kClose = "\x81\x6a"; // ）
constexpr std::string_view kSeparator = "\x81\x41"; // 、
constexpr std::string_view kInARow = "\x20\x89\xf1\x91\xb1\x82\xaf\x82\xc4"; //  回続けて
constexpr std::string_view kLastRecorded = "\x81\x41\x8d\xc5\x8c\xe3\x82\xc9\x8b\x4c\x98\x5e\x82\xc5\x82\xab\x82\xbd\x8d\x58\x90\x56\x3a\x20"; // 、最後に記録できた更新: 
constexpr std::string_view kConnection = "\x82\xc2\x82\xc8\x82\xaa\x82\xe8\x82\xdc\x82\xb9\x82\xf1"; // つながりません
constexpr std::string_view kNoList = "\x88\xea\x97\x97\x82\xcc\x82\xc8\x82\xa2\x83\x79\x81\x5b\x83\x57\x82\xc5\x82\xb5\x82\xbd"; // 一覧のないページでした
constexpr std::string_view kTooLarge = "\x89\x9e\x93\x9a\x82\xaa\x91\xe5\x82\xab\x82\xb7\x82\xac\x82\xdc\x82\xb5\x82\xbd"; // 応答が大きすぎました
constexpr std::string_view kTimedOut = "\x89\x9e\x93\x9a\x82\xaa\x82\xa0\x82\xe8\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5\x82\xbd"; // 応答がありませんでした
constexpr std::string_view kNotRecorded = "\x8b\x4c\x98\x5e\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5\x82\xbd"; // 記録できませんでした

// "12/13 03:10".
std::string shortTime(Seconds time)
{
    const std::time_t t = static_cast<std::time_t>(time);
    std::tm local{};
    localtime_r(&t, &local);
    char text[32];
    // strftime returns 0 when the text does not fit, which would give an empty string; "%m/%d
    // %H:%M" needs 11 bytes of the 32.
    return std::string(text, std::strftime(text, sizeof text, "%m/%d %H:%M", &local));
}

std::string_view reasonOf(WatcherState::Fault fault)
{
    // None, Connection and any value outside the enum all fall through to the connection text.
    switch (fault) {
    case WatcherState::NoList: return kNoList;
    case WatcherState::TooLarge: return kTooLarge;
    case WatcherState::TimedOut: return kTimedOut;
    case WatcherState::NotRecorded: return kNotRecorded;
    case WatcherState::None:
    case WatcherState::Connection: break;
    }
    return kConnection;
}

} // namespace

std::string WatcherText(const WatcherState& state, const WatcherScene& scene)
{
    // Empty when the watcher state is unknown, or when the watch was neither asked for nor is
    // running.
    if (!state.Known() || (!scene.Asked && !scene.Running))
        return {};
    if (state.Failures == 0)
        return std::string(kWatcherRecorded) + shortTime(state.Refreshed) + std::string(kClose);
    // The window's refresh came after the failures when its time says so, or,
    // whatever the clock did since, when it already knew of them then.
    const bool past = scene.Refreshed != 0 && (scene.Refreshed >= state.Failed || scene.KnownAtRefresh == state);
    std::string text = std::string(past ? kWatcherHadFailed : kWatcherFailed) + shortTime(state.Failed) + std::string(kSeparator)
                       + std::string(reasonOf(state.LastFault));
    // The count is added only from two failures on: Failures 3 appends the separator, "3" and the
    // in-a-row text; Failures 1 adds nothing.
    if (state.Failures > 1)
        text += std::string(kSeparator) + std::to_string(state.Failures) + std::string(kInARow);
    // With no successful refresh on record (Refreshed 0), the last-recorded part is left out.
    if (state.Refreshed != 0)
        text += std::string(kLastRecorded) + shortTime(state.Refreshed);
    return text + std::string(kClose);
}

} // namespace history
