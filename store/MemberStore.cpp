// MemberStore itself: an ordered list of lines held as slices of byte blocks, with its changes and look-ups.
#include "MemberStore.h"

#include "AnsiText.h"
#include "LineEscapes.h"

#include <cassert>
#include <cstring>
#include <stdexcept>

std::string_view MemberStore::view(int slot) const
{
    // Takes a slot, not a position: the two differ once a line has been removed.
    const Slice& slice = m_slices[static_cast<std::size_t>(slot)];
    return m_bytes.View(slice.Offset, slice.Size);
}

int MemberStore::slotAt(int index) const
{
    if (index < 0 || index >= m_count)
        throw std::out_of_range("MemberStore: line index out of range");
    // Until the first removal, positions and slots are the same, so the position map is neither
    // built nor consulted.
    return m_removed == 0 ? index : m_positions.SlotAt(index);
}

int MemberStore::positionOf(int slot) const
{
    // -1, from a failed look-up, passes through unchanged.
    return m_removed == 0 || slot < 0 ? slot : m_positions.PositionOf(slot);
}

std::string_view MemberStore::LineView(int index) const
{
    return view(slotAt(index));
}

std::size_t MemberStore::MemoryBytes() const
{
    // Dead bytes count too, since they stay in the blocks until compaction.
    return m_liveBytes + m_deadBytes + m_slices.capacity() * sizeof(Slice) + m_names.MemoryBytes() + m_wholeLines.MemoryBytes();
}

int MemberStore::FindName(std::string_view name) const
{
    return positionOf(firstNamed(name));
}

std::string_view MemberStore::ValueOf(std::string_view name) const
{
    const int slot = firstNamed(name);
    if (slot < 0)
        return {};
    const std::string_view line = view(slot);
    // A line without '=' gives npos, and npos + 1 wraps to 0, so the whole line is returned.
    return line.substr(line.find('=') + 1);
}

int MemberStore::FindLine(std::string_view text) const
{
    return positionOf(firstLine(text));
}

MemberStore::Slice MemberStore::addBytes(std::string_view line)
{
    // Size shares its bits with the kRemoved marker, so a live line must stay below it.
    if (line.size() >= kRemoved)
        throw std::length_error("MemberStore: line too long");
    Slice slice;
    slice.Offset = m_bytes.Add(line);
    slice.Size = static_cast<std::uint32_t>(line.size()) & kRemoved;
    // Kept per line, worked out once when the bytes are added.
    slice.Escaped = qx::line_escapes::NeedsEscapes(line) ? 1 : 0;
    m_liveBytes += line.size();
    m_fileForm = 0;
    m_loadedFrom.Identity.reset();
    return slice;
}

void MemberStore::PutValue(std::string_view name, std::string_view value)
{
    const int slot = firstNamed(name);
    // An empty value removes the line instead of storing "name=".
    if (value.empty()) {
        if (slot >= 0) {
            removeSlot(slot);
            compactIfWasteful();
        }
        return;
    }
    std::string line;
    line.reserve(name.size() + 1 + value.size());
    line.append(name).append("=").append(value);
    if (slot < 0) {
        Append(line);
        return;
    }
    // The new line's name folds as the old one's did, so only the whole-line
    // table changes.
    assert(qx::AnsiSameText(nameOf(view(slot)), name));
    unindexSlot(slot, false);
    Slice& old = m_slices[static_cast<std::size_t>(slot)];
    const std::uint32_t oldSize = old.Size;
    // The new bytes are added at the end; the old ones stay as dead bytes until compaction, and
    // the slot keeps its number.
    old = addBytes(line);
    m_liveBytes -= oldSize;
    m_deadBytes += oldSize;
    indexSlot(slot, false);
    compactIfWasteful();
}

int MemberStore::Append(std::string_view line)
{
    indexSlot(addLine(line), true);
    return m_count - 1;
}

int MemberStore::addLine(std::string_view line)
{
    const Slice slice = addBytes(line);
    const int slot = static_cast<int>(m_slices.size());
    m_slices.push_back(slice);
    // The position map exists only after a removal, and must then grow with every slot.
    if (m_removed > 0)
        m_positions.Append();
    ++m_count;
    return slot;
}

void MemberStore::RemoveAt(int index)
{
    removeSlot(slotAt(index));
    compactIfWasteful();
}

void MemberStore::removeSlot(int slot)
{
    unindexSlot(slot, true);
    // The first removal builds the map over every existing slot.
    if (m_removed == 0)
        m_positions.Fill(static_cast<int>(m_slices.size()));
    Slice& removed = m_slices[static_cast<std::size_t>(slot)];
    m_liveBytes -= removed.Size;
    m_deadBytes += removed.Size;
    // The slot stays in m_slices marked removed, so no other slot's number changes and the tables'
    // entries stay valid.
    removed.Size = kRemoved;
    m_positions.Remove(slot);
    --m_count;
    ++m_removed;
    m_fileForm = 0;
    m_loadedFrom.Identity.reset();
}

void MemberStore::compactIfWasteful()
{
    // Once the removed lines outnumber the live ones, or their bytes outweigh
    // the live bytes, packing the lines again costs no more than the changes
    // that led here.
    const bool manySlots = m_removed > 1024 && m_removed > m_count;
    const bool manyBytes = m_deadBytes > (1u << 20) && m_deadBytes > m_liveBytes;
    if (!manySlots && !manyBytes)
        return;
    auto data = AllocateBlock(m_liveBytes + 1);
    std::vector<Slice> slices;
    slices.reserve(static_cast<std::size_t>(m_count));
    std::uint32_t offset = 0;
    // Live slots are copied in slot order, so they keep their relative order and get new, dense
    // numbers.
    for (int slot = 0; slot < static_cast<int>(m_slices.size()); ++slot) {
        if (!live(slot))
            continue;
        const std::string_view line = view(slot);
        std::memcpy(data.get() + offset, line.data(), line.size());
        Slice slice = m_slices[static_cast<std::size_t>(slot)];
        slice.Offset = offset;
        slices.push_back(slice);
        offset += static_cast<std::uint32_t>(line.size());
    }
    m_bytes.Adopt(std::move(data), offset);
    m_fileBlock = false;
    m_slices = std::move(slices);
    // With nothing removed, positions equal slots again.
    m_positions.Clear();
    m_removed = 0;
    m_deadBytes = 0;
    // Every slot number changed, so the look-up tables, which hold slot numbers, are reset.
    resetIndexes();
}

void MemberStore::Clear()
{
    m_bytes.Clear();
    // Swapping with an empty vector frees its memory, which clear would keep.
    std::vector<Slice>().swap(m_slices);
    m_positions.Clear();
    m_count = 0;
    m_removed = 0;
    m_liveBytes = 0;
    m_deadBytes = 0;
    m_fileForm = 0;
    m_fileBlock = false;
    m_loadedFrom.Identity.reset();
    resetIndexes();
}
