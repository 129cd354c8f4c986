// MemberStore's look-up tables: folded name and folded whole line to the slots that hold them, kept up to date by every change.
#include "MemberStore.h"

#include "AnsiText.h"

#include <functional>

namespace {

// Case is folded before hashing, so texts that differ only in letter case get one hash and a
// lookup lands where the line was entered; callers still compare with AnsiSameText, because two
// texts can share a hash.
std::uint64_t foldedHash(std::string_view text)
{
    std::uint64_t h = std::hash<std::string>{}(qx::AnsiFoldCase(text));
    // The table takes its home from the low bits and its tags from the high
    // ones; both must depend on every byte.
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ULL;
    h ^= h >> 33;
    return h;
}

} // namespace

// For a line without "=", nameOf gives the whole line, because find returns npos and substr(0,
// npos) keeps everything, so callers check hasName before entering or removing a name hash.
std::uint64_t MemberStore::nameHashOf(int slot) const
{
    return foldedHash(nameOf(view(slot)));
}

std::uint64_t MemberStore::lineHashOf(int slot) const
{
    return foldedHash(view(slot));
}

// Built only on the first name lookup. Reset is sized by the m_count live lines and by the slot
// count, which also counts removed slots; removed slots and lines without "=" are left out, the
// same rule indexSlot and unindexSlot keep.
void MemberStore::indexNames() const
{
    if (m_namesIndexed)
        return;
    const auto hashOf = [this](int slot) { return nameHashOf(slot); };
    m_names.Reset(static_cast<std::size_t>(m_count), m_slices.size());
    for (int slot = 0; slot < static_cast<int>(m_slices.size()); ++slot)
        if (live(slot) && hasName(view(slot)))
            m_names.Add(nameHashOf(slot), slot, hashOf);
    // From here on, indexSlot and unindexSlot keep the table current, so later calls return at
    // once.
    m_namesIndexed = true;
}

// Works like indexNames but enters every live line, whether or not it has "=".
void MemberStore::indexLines() const
{
    if (m_wholeLinesIndexed)
        return;
    const auto hashOf = [this](int slot) { return lineHashOf(slot); };
    m_wholeLines.Reset(static_cast<std::size_t>(m_count), m_slices.size());
    for (int slot = 0; slot < static_cast<int>(m_slices.size()); ++slot)
        if (live(slot))
            m_wholeLines.Add(lineHashOf(slot), slot, hashOf);
    m_wholeLinesIndexed = true;
}

// The line hash is worked out only when the whole-line table exists, because the three-argument
// overload does not look at it otherwise.
void MemberStore::indexSlot(int slot, bool name)
{
    indexSlot(slot, name, m_wholeLinesIndexed ? lineHashOf(slot) : 0);
}

// A table not yet built is left alone: it will be built from every live line, this one included.
void MemberStore::indexSlot(int slot, bool name, std::uint64_t lineHash)
{
    if (name && m_namesIndexed && hasName(view(slot)))
        m_names.Add(nameHashOf(slot), slot, [this](int s) { return nameHashOf(s); });
    if (m_wholeLinesIndexed)
        m_wholeLines.Add(lineHash, slot, [this](int s) { return lineHashOf(s); });
}

// Both hashes are worked out from the slot's current text, so this must be called before that
// line's bytes change, or it would look for keys the line was never entered under.
void MemberStore::unindexSlot(int slot, bool name)
{
    if (name && m_namesIndexed && hasName(view(slot)))
        m_names.Remove(nameHashOf(slot), slot, [this](int s) { return nameHashOf(s); });
    if (m_wholeLinesIndexed)
        m_wholeLines.Remove(lineHashOf(slot), slot, [this](int s) { return lineHashOf(s); });
}

// The next lookup rebuilds each table from the lines then held.
void MemberStore::resetIndexes()
{
    m_names.Clear();
    m_wholeLines.Clear();
    m_namesIndexed = false;
    m_wholeLinesIndexed = false;
}

// The result is a slot, negative when none matches. For example, name "Face" matches the line
// "face=3", since the part before "=" compares equal without regard to case.
int MemberStore::firstNamed(std::string_view name) const
{
    indexNames();
    return m_names.First(foldedHash(name), [&](int slot) { return qx::AnsiSameText(nameOf(view(slot)), name); });
}

// The whole line is compared, so "a=1" and "A=1" match but "a=1 " does not.
int MemberStore::firstLine(std::string_view text) const
{
    indexLines();
    return m_wholeLines.First(foldedHash(text), [&](int slot) { return qx::AnsiSameText(view(slot), text); });
}

// Each key's place in the table is asked for while the hashes of the later
// ones are worked out, so that a large table's misses overlap instead of
// following one another.
std::vector<std::string_view> MemberStore::ValuesOf(const std::vector<std::string_view>& names) const
{
    // The table must exist before the first pass, so that Prefetch has somewhere to look.
    indexNames();
    std::vector<std::uint64_t> hashes;
    hashes.reserve(names.size());
    for (const std::string_view name : names) {
        hashes.push_back(foldedHash(name));
        m_names.Prefetch(hashes.back());
    }
    std::vector<std::string_view> values;
    values.reserve(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        const int slot = m_names.First(hashes[i], [&](int s) { return qx::AnsiSameText(nameOf(view(s)), names[i]); });
        // For a name with no line, an empty view is given, as ValueOf gives.
        if (slot < 0) {
            values.emplace_back();
            continue;
        }
        const std::string_view line = view(slot);
        // The slot came from the name table, so the line has "=" and find does not give npos; the
        // value is everything after the first "=", e.g. "12=a=b" gives "a=b".
        values.push_back(line.substr(line.find('=') + 1));
    }
    return values;
}

std::vector<char> MemberStore::AppendMissing(const std::vector<std::string_view>& lines)
{
    // Each hash is computed once in the first pass and reused both for the lookup and for entering
    // an appended line.
    indexLines();
    std::vector<std::uint64_t> hashes;
    hashes.reserve(lines.size());
    for (const std::string_view line : lines) {
        hashes.push_back(foldedHash(line));
        m_wholeLines.Prefetch(hashes.back());
    }
    std::vector<char> appended;
    appended.reserve(lines.size());
    // Each lookup runs after the earlier appends are in the table, so a later case variant of an
    // earlier missing line is found: ["x", "X"] on a store without either gives [1, 0].
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const bool found = m_wholeLines.First(hashes[i], [&](int s) { return qx::AnsiSameText(view(s), lines[i]); }) >= 0;
        appended.push_back(found ? 0 : 1);
        // The name table is updated too if it has been built, since the new line may have a name.
        if (!found)
            indexSlot(addLine(lines[i]), true, hashes[i]);
    }
    return appended;
}
