/*
 * Turns fill rows into list items and maps the filter toggles and heading clicks to mask and
 * sort-key values. Row texts are ordered with only ASCII letters folded, comparing eight bytes at
 * a time where it can. Rows are also updated in place by number: the face picture on every
 * matching row, and the profile text on the first matching row.
 */
#include "OnlineRows.h"

#include "AnsiText.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

std::vector<qx::ListItem> ListItemsOf(std::vector<MemberRow> rows)
{
    std::vector<qx::ListItem> items;
    items.reserve(rows.size());
    for (MemberRow& row : rows) {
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
    return down ? mask | FilterFaceBit(bit) : mask & ~FilterFaceBit(bit);
}

int SortKeyOf(int column, int tag)
{
    // Column 2 with tag 1 gives 3, and with tag 0 gives -3. CompareOnlineRows gets column 2 back
    // as |key| - 1.
    return (column + 1) * (2 * tag - 1);
}

namespace {

// The eight bytes at p as one number whose order is theirs byte by byte.
std::uint64_t loadOrdered(const char* p)
{
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    // After the swap, the first byte in memory is the most significant, so comparing two words as
    // unsigned numbers orders them as their bytes are ordered.
    if constexpr (std::endian::native == std::endian::little)
        word = __builtin_bswap64(word);
    return word;
}

// Every byte 0x61-0x7A of word less 0x20, eight at a time.
std::uint64_t foldWord(std::uint64_t word)
{
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    constexpr std::uint64_t highs = 0x8080808080808080ULL;
    const std::uint64_t low7 = word & ~highs;
    // High bit of each byte set when its low seven bits reach 0x61, or 0x7B.
    const std::uint64_t fromA = low7 + (0x80 - 0x61) * ones;
    const std::uint64_t pastZ = low7 + (0x80 - 0x7B) * ones;
    // Marks only bytes whose own high bit is clear. The additions cannot carry into the next byte,
    // since 0x7F + 0x1F is below 0x100. Example: 0x61 gives 0x80 and 0x66, so it is marked; 0x7B
    // gives 0x9A and 0x80, so it is not.
    const std::uint64_t lower = fromA & ~pastZ & ~word & highs;
    // Each marked byte loses 0x80 >> 2 = 0x20. No borrow occurs, because every marked byte is at
    // least 0x61.
    return word - (lower >> 2);
}

int foldByte(unsigned char c)
{
    return c >= 0x61 && c <= 0x7A ? c - 0x20 : c;
}

} // namespace

int CompareOnlineTexts(std::string_view a, std::string_view b)
{
    const std::size_t common = std::min(a.size(), b.size());
    // Eight bytes at a time: bytes that are equal stay equal folded, and the
    // first unequal word, folded, orders the texts unless it folds equal.
    std::size_t i = 0;
    for (; i + 8 <= common; i += 8) {
        const std::uint64_t x = loadOrdered(a.data() + i);
        const std::uint64_t y = loadOrdered(b.data() + i);
        if (x == y)
            continue;
        const std::uint64_t fx = foldWord(x);
        const std::uint64_t fy = foldWord(y);
        // Words that fold equal, such as "abcdefgh" and "ABCDEFGH", fall through to the next eight
        // bytes.
        if (fx != fy)
            return fx < fy ? -1 : 1;
    }
    for (; i < common; ++i) {
        const int x = foldByte(static_cast<unsigned char>(a[i]));
        const int y = foldByte(static_cast<unsigned char>(b[i]));
        if (x != y)
            return x < y ? -1 : 1;
    }
    if (a.size() == b.size())
        return 0;
    return a.size() < b.size() ? -1 : 1;
}

int CompareOnlineRows(const qx::ListItem& item1, const qx::ListItem& item2, int key)
{
    // Key -3 compares column 2, with the order reversed.
    const int column = (key < 0 ? -key : key) - 1;
    const int order = CompareOnlineTexts(item1.Text(column), item2.Text(column));
    return key < 0 ? -order : order;
}

std::vector<int> ShowMemberFace(std::vector<qx::ListItem>& rows, const std::string& number, int face)
{
    std::vector<int> changed;
    for (std::size_t row = 0; row < rows.size(); ++row) {
        // Rows already showing face are skipped, so calling again with the same face reports no
        // rows.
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
            // Grows the row to at least six cells, so that index 5, the profile after state, sex,
            // age, place and theme, exists.
            rows[row].SubItems.resize(std::max<std::size_t>(rows[row].SubItems.size(), 6));
            rows[row].SubItems[5] = text;
            return static_cast<int>(row);
        }
    }
    return -1;
}
