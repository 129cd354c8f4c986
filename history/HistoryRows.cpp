#include "HistoryRows.h"

#include "AnsiText.h"
#include "MemberFaces.h"

#include <algorithm>
#include <unordered_set>

namespace history {

RowOrder RowOrder::Clicked(int column) const
{
    return {column, column == Column ? !Ascending : column != 1};
}

namespace {

void sortRows(std::vector<PageRow>& rows, RowOrder order)
{
    auto lastSeen = [](const PageRow& row) { return row.Member ? row.Member->LastSeen : Seconds(0); };
    auto usual = [](const PageRow& row) { return row.Member && row.Member->Usual >= 0 ? row.Member->Usual : CellCount; };
    std::stable_sort(rows.begin(), rows.end(), [&](const PageRow& a, const PageRow& b) {
        const PageRow& x = order.Ascending ? a : b;
        const PageRow& y = order.Ascending ? b : a;
        switch (order.Column) {
        case 0: return qx::AnsiFoldCase(x.Number) < qx::AnsiFoldCase(y.Number);
        case 2: return usual(x) < usual(y);
        case 3: return x.Profile < y.Profile;
        default: return lastSeen(x) < lastSeen(y);
        }
    });
}

} // namespace

std::vector<PageRow> HistoryRows(const Snapshot& data, const MemberStore& faces, const MemberStore& profiles, bool everyone,
                                   RowOrder order)
{
    std::vector<PageRow> rows;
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
        if (const int face = FaceFromValue(line.substr(equals + 1)))
            rows.push_back(PageRow{std::string(number), face, data.Find(number), {}});
    }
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
    item.SubItems.push_back(m ? LastSeenText(now, m->LastSeen, m->ListedNow) : std::string());
    item.SubItems.push_back(m && m->Usual >= 0 ? CellName(m->Usual) : std::string());
    item.SubItems.push_back(row.Profile);
    return item;
}

} // namespace history
