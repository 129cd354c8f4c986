#pragma once
// Reads a member file in parts into one block, handing each part on as it arrives, and writes a file form in batches of pieces.

#include "FileContents.h"
#include "LineBytes.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qx {

// Takes the bytes [0, available) of the block, more following unless last;
// returns false when it wants no more.
using PartReader = std::function<bool(char* data, std::size_t available, bool last)>;

// Reads the file at path into one block of the file's size, handing each
// part to split as soon as it is there. identity is the file's, when it is a
// regular file that stayed as it was while it was read and whose stamps will
// show a later change. False when the file cannot be opened or read.
bool ReadSplitting(const std::string& path, BlockData& data, std::size_t& size, std::optional<FileIdentity>& identity,
                   const PartReader& split);

// Gathers the pieces of a file form and writes them in batches. Each piece
// costs the system about as much as copying a few hundred bytes, so a run of
// bytes is written from where it lies only when it is long; shorter runs,
// and the bytes made for the write, are copied one after the other into a
// small staging buffer, used again for each batch, where they become long
// runs themselves.
class PieceGatherer {
public:
    explicit PieceGatherer(const PieceWriter& write);

    // Bytes that stay where they are until the write.
    void Add(const char* data, std::size_t size)
    {
        if (m_run && m_run + m_runSize == data) {
            m_runSize += size;
            return;
        }
        endRun();
        m_run = data;
        m_runSize = size;
    }

    // size bytes made for the write by fill(out).
    template <typename Fill>
    void Make(std::size_t size, const Fill& fill)
    {
        endRun();
        if (size <= kStaging) {
            fill(stage(size));
            return;
        }
        flush();
        std::string made(size, '\0');
        fill(made.data());
        const std::string_view piece[] = {made};
        m_written = m_written && m_write(piece);
    }

    // Writes what is left; whether every write succeeded.
    bool Finish();

    // Runs shorter than this are copied.
    static constexpr std::size_t kLongRun = 2048;

private:
    static constexpr std::size_t kStaging = 256 * 1024;
    static constexpr std::size_t kBatch = 1024;

    void endRun();
    char* stage(std::size_t size);
    void append(const char* data, std::size_t size);
    void flush();

    const PieceWriter& m_write;
    std::unique_ptr<char[]> m_staging;
    std::size_t m_staged = 0;
    std::vector<std::string_view> m_pieces;
    const char* m_run = nullptr;
    std::size_t m_runSize = 0;
    bool m_written = true;
};

} // namespace qx
