// The member file's reader and the batched writer of a file form.
#include "MemberFileIO.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qx {

bool ReadSplitting(const std::string& path, BlockData& data, std::size_t& size, std::optional<FileIdentity>& identity,
                   const PartReader& split)
{
    constexpr std::size_t kPart = 1 << 20;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info {};
    // The size fstat reports, or 0 when fstat fails or reports none; the block grows when the file
    // proves longer.
    std::size_t room = ::fstat(fd, &info) == 0 && info.st_size > 0 ? static_cast<std::size_t>(info.st_size) : 0;
    // The identity is taken before and after the reads and kept only when both agree.
    const std::optional<FileIdentity> before = IdentityOfOpen(fd);
    // One byte more than the file's size tells its end without another read.
    data = AllocateBlock(room + 1);
    size = 0;
    for (;;) {
        if (size == room + 1) {
            // The file grew while it was read.
            room = 2 * room + 4096;
            auto larger = AllocateBlock(room + 1);
            std::memcpy(larger.get(), data.get(), size);
            data = std::move(larger);
        }
        const ssize_t n = ::read(fd, data.get() + size, std::min(kPart, room + 1 - size));
        if (n < 0 && errno == EINTR)
            continue;
        // data and size keep the bytes read so far.
        if (n < 0) {
            ::close(fd);
            return false;
        }
        if (n == 0) {
            // The last call tells split the bytes are complete; its answer no longer matters.
            split(data.get(), size, true);
            break;
        }
        size += static_cast<std::size_t>(n);
        // When split wants no more, the rest of the file stays unread, and the identity is still
        // checked.
        if (!split(data.get(), size, false))
            break;
    }
    const std::optional<FileIdentity> after = IdentityOfOpen(fd);
    identity.reset();
    if (before && after == before && IdentityIsSettled(*after))
        identity = after;
    ::close(fd);
    return true;
}

PieceGatherer::PieceGatherer(const PieceWriter& write)
    : m_write(write)
    , m_staging(new char[kStaging])
{
    m_pieces.reserve(kBatch);
}

bool PieceGatherer::Finish()
{
    endRun();
    flush();
    return m_written;
}

void PieceGatherer::endRun()
{
    if (m_runSize >= kLongRun) {
        if (m_pieces.size() == kBatch)
            flush();
        append(m_run, m_runSize);
    } else if (m_runSize > 0) {
        std::memcpy(stage(m_runSize), m_run, m_runSize);
    }
    m_run = nullptr;
    m_runSize = 0;
}

char* PieceGatherer::stage(std::size_t size)
{
    // flush empties the staging buffer for reuse, so the pieces that point into it are written
    // first.
    if (m_staged + size > kStaging || m_pieces.size() == kBatch)
        flush();
    char* const at = m_staging.get() + m_staged;
    m_staged += size;
    append(at, size);
    return at;
}

void PieceGatherer::append(const char* data, std::size_t size)
{
    // Bytes that follow the last piece in memory lengthen it.
    if (!m_pieces.empty() && m_pieces.back().data() + m_pieces.back().size() == data)
        m_pieces.back() = {m_pieces.back().data(), m_pieces.back().size() + size};
    else
        m_pieces.emplace_back(data, size);
}

void PieceGatherer::flush()
{
    if (!m_pieces.empty())
        m_written = m_written && m_write(m_pieces);
    m_pieces.clear();
    m_staged = 0;
}

} // namespace qx
