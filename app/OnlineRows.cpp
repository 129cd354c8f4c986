#include "OnlineRows.h"

#include "AnsiText.h"

#include <algorithm>

std::vector<qx::ListItem> ListItemsOf(std::vector<MemberRow> rows)
{
    std::vector<qx::ListItem> items;
    items.reserve(rows.size());
    for (MemberRow& row : rows) {
        // The caption is the number; the sub-items follow the columns, so the profile is sub-item
        // 5, which ShowProfileText writes.
        items.push_back({std::move(row.Number),
                         {std::move(row.State), std::move(row.Sex), std::move(row.Age), std::move(row.Place), std::move(row.Theme),
                          std::move(row.Profile)},
                         row.Face,
                         row.StateIndex});
    }
    return items;
}

int FilterMaskAfterToggle(int mask, int bit, bool down)
{
    return down ? mask | (1 << bit) : mask & ~(1 << bit);
}

int SortKeyOf(int column, int tag)
{
    // Column and direction are packed into one signed value. Column 2 gives 3 with tag 1 and -3
    // with tag 0, and no column yields 0. CompareOnlineRows reads the sign as the direction and
    // the magnitude minus one as the column.
    return (column + 1) * (2 * tag - 1);
}

int CompareOnlineRows(const qx::ListItem& item1, const qx::ListItem& item2, int key)
{
    const int sign = key < 0 ? -1 : 1;
    const int m = key < 0 ? -key : key;
    const std::string& a = item1.Text(m - 1);
    const std::string& b = item2.Text(m - 1);
    // Only ASCII a to z are folded to upper case; every other byte, including multibyte text,
    // compares as its unsigned value.
    auto fold = [](unsigned char c) { return c >= 0x61 && c <= 0x7A ? c - 0x20 : c; };
    const std::size_t common = std::min(a.size(), b.size());
    // Bytes that are equal stay equal folded: start at the first that is not.
    const std::size_t first = static_cast<std::size_t>(std::mismatch(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(common), b.begin()).first - a.begin());
    for (std::size_t i = first; i < common; ++i) {
        const int x = fold(static_cast<unsigned char>(a[i]));
        const int y = fold(static_cast<unsigned char>(b[i]));
        if (x != y)
            return sign * (x < y ? -1 : 1);
    }
    if (a.size() == b.size())
        return 0;
    // When the common part is equal, the shorter text comes first in ascending order, so "AB"
    // sorts before "abc".
    return sign * (a.size() < b.size() ? -1 : 1);
}

void SetMemberFace(MemberStore& faces, const std::string& number, int face)
{
    // The line found for the number is removed before the new one is appended. Setting face 2 for
    // x1 leaves the line "x1=2" at the end.
    const int line = faces.FindName(number);
    if (line != -1)
        faces.RemoveAt(line);
    faces.Append(number + "=" + std::to_string(face));
}

std::vector<int> ShowMemberFace(std::vector<qx::ListItem>& rows, const std::string& number, int face)
{
    std::vector<int> changed;
    for (std::size_t row = 0; row < rows.size(); ++row) {
        // Only rows whose face actually differs are changed and returned, so the caller repaints
        // just those.
        if (qx::AnsiSameText(rows[row].Caption, number) && rows[row].ImageIndex != face) {
            rows[row].ImageIndex = face;
            changed.push_back(static_cast<int>(row));
        }
    }
    return changed;
}

int ShowProfileText(std::vector<qx::ListItem>& rows, const std::string& number, const std::string& text)
{
    for (std::size_t row = 0; row < rows.size(); ++row) {
        if (qx::AnsiSameText(rows[row].Caption, number)) {
            // The sub-items are grown to six when shorter, so index 5 exists. Only the first
            // matching row is written.
            rows[row].SubItems.resize(std::max<std::size_t>(rows[row].SubItems.size(), 6));
            rows[row].SubItems[5] = text;
            return static_cast<int>(row);
        }
    }
    return -1;
}
