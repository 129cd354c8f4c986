// MemberStore's loading from and saving to a member file, writing a store still as loaded from the loaded bytes.
#include "MemberStore.h"

#include "Error.h"
#include "FileContents.h"
#include "LineEscapes.h"
#include "LineSplitter.h"
#include "MemberFileIO.h"

#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::string_view kCannotOpen = "\x83\x74\x83\x40\x83\x43\x83\x8B %s \x82\xCD\x8A\x4A\x82\xAF\x82\xDC\x82\xB9\x82\xF1"; // ファイル %s は開けません
constexpr std::string_view kCannotCreate = "\x83\x74\x83\x40\x83\x43\x83\x8B %s \x82\xF0\x8D\xEC\x90\xAC\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1"; // ファイル %s を作成できません
constexpr std::string_view kCannotWrite = "\x83\x58\x83\x67\x83\x8A\x81\x5B\x83\x80\x82\xD6\x82\xCC\x8F\x91\x82\xAB\x8D\x9E\x82\xDD\x83\x47\x83\x89\x81\x5B"; // ストリームへの書き込みエラー

using namespace qx::line_escapes;

} // namespace

void MemberStore::LoadFile(const std::string& path)
{
    MemberStore loaded;
    qx::LineSplitter splitter;
    bool fileForm = true;
    bool writtenAlike = true;
    BlockData data;
    std::size_t size = 0;
    std::optional<qx::FileIdentity> identity;
    const bool read = qx::ReadSplitting(path, data, size, identity, [&](char* text, std::size_t available, bool last) {
        return splitter.Feed(text, available, last, [&](std::size_t start, std::size_t end, std::size_t next, bool hasLt) {
            fileForm = loaded.addLoadedLine(text, start, end, next, hasLt, writtenAlike) && fileForm;
        });
    });
    if (!read)
        throw qx::Error(qx::FormatMessage(kCannotOpen, path));
    try {
        loaded.adoptFile(std::move(data), size, fileForm ? splitter.End() : 0);
    } catch (const std::length_error&) {
        throw qx::Error(qx::FormatMessage(kCannotOpen, path));
    }
    // Kept only when saving the store would give the file's bytes again.
    if (identity && writtenAlike && splitter.End() == size && identity->Size == size)
        loaded.m_loadedFrom.Identity = identity;
    *this = std::move(loaded);
}

void MemberStore::CheckReadable(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat info {};
    const bool regular = fd >= 0 && ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    if (fd >= 0)
        ::close(fd);
    if (!regular)
        throw qx::Error(qx::FormatMessage(kCannotOpen, path));
}

bool MemberStore::addLoadedLine(char* text, std::size_t start, std::size_t end, std::size_t next, bool hasLt, bool& writtenAlike)
{
    if (m_slices.empty())
        m_slices.reserve(1024);
    bool asWritten = next == end + 2 && text[end] == '\r';
    writtenAlike = writtenAlike && asWritten;
    Slice slice;
    slice.Offset = static_cast<std::uint32_t>(start);
    std::size_t length = end - start;
    if (hasLt) {
        // The line as the file has it, while that may still be its file form.
        const std::string original = writtenAlike ? std::string(text + start, length) : std::string();
        const std::size_t unescaped = UnescapeInPlace(text + start, length);
        if (unescaped != length) {
            asWritten = false;
            const std::string_view line(text + start, unescaped);
            slice.Escaped = NeedsEscapes(line) ? 1 : 0;
            if (writtenAlike) {
                std::string escaped(EscapedSize(line), '\0');
                WriteEscaped(escaped.data(), line);
                writtenAlike = slice.Escaped && escaped == original;
            }
            length = unescaped;
        }
    }
    slice.Size = static_cast<std::uint32_t>(length);
    m_slices.push_back(slice);
    m_liveBytes += length;
    return asWritten;
}

void MemberStore::adoptFile(BlockData data, std::size_t size, std::size_t fileForm)
{
    m_bytes.Adopt(std::move(data), size);
    m_slices.shrink_to_fit();
    m_count = static_cast<int>(m_slices.size());
    m_fileForm = fileForm;
    m_fileBlock = true;
}

bool MemberStore::WriteFileForm(const qx::PieceWriter& write) const
{
    // A store still as it was loaded is written from the loaded bytes.
    if (m_fileForm > 0) {
        const std::string_view whole[] = {m_bytes.FirstBlock().substr(0, m_fileForm)};
        return write(whole);
    }
    static constexpr std::string_view kLineEnd = "\r\n";
    qx::PieceGatherer gather(write);
    // A loaded line is followed in its block by the line end it had in the
    // file; where that was CR LF, the line and its line end are one run with
    // the lines around it, so that a file changed in a few lines is written
    // in a few long runs.
    const std::string_view fileBlock = m_fileBlock ? m_bytes.FirstBlock() : std::string_view();
    for (int slot = 0; slot < static_cast<int>(m_slices.size()); ++slot) {
        if (!live(slot))
            continue;
        const Slice& slice = m_slices[static_cast<std::size_t>(slot)];
        const std::string_view line = view(slot);
        if (slice.Escaped) {
            gather.Make(EscapedSize(line) + kLineEnd.size(), [&](char* out) {
                std::memcpy(WriteEscaped(out, line), kLineEnd.data(), kLineEnd.size());
            });
        } else if (followedByCrLf(slot, fileBlock)) {
            gather.Add(line.data(), line.size() + kLineEnd.size());
        } else if (line.size() < qx::PieceGatherer::kLongRun) {
            gather.Make(line.size() + kLineEnd.size(), [&](char* out) {
                std::memcpy(out, line.data(), line.size());
                std::memcpy(out + line.size(), kLineEnd.data(), kLineEnd.size());
            });
        } else {
            gather.Add(line.data(), line.size());
            gather.Add(kLineEnd.data(), kLineEnd.size());
        }
    }
    return gather.Finish();
}

bool MemberStore::followedByCrLf(int slot, std::string_view fileBlock) const
{
    const Slice& slice = m_slices[static_cast<std::size_t>(slot)];
    const std::size_t end = std::size_t{slice.Offset} + slice.Size;
    if (end + 2 > fileBlock.size())
        return false;
    // The next slot still holding its loaded line starts two bytes on only
    // after a CR LF: a line end of one byte, or a line shortened by its
    // escapes, leaves a gap of another size. Telling it so spares a look at
    // the file's bytes, which for a large file costs a cache miss a line.
    if (static_cast<std::size_t>(slot) + 1 < m_slices.size()) {
        const std::uint32_t next = m_slices[static_cast<std::size_t>(slot) + 1].Offset;
        if (next < fileBlock.size() && next == end + 2)
            return true;
    }
    return fileBlock.substr(end, 2) == "\r\n";
}

bool MemberStore::unchangedFileAt(const std::string& path) const
{
    return m_loadedFrom.Identity && qx::IdentityOf(path) == *m_loadedFrom.Identity;
}

void MemberStore::SaveFile(const std::string& path) const
{
    // Writing the same bytes again would cost a whole file's write and fsync,
    // and the freeing of the old file that the new one replaces. A file that
    // could not have been written is still refused, as a write would be.
    if (unchangedFileAt(path)) {
        if (!qx::OpensForWriting(path))
            throw qx::Error(qx::FormatMessage(kCannotCreate, path));
        return;
    }
    switch (qx::ReplaceFileContents(path, [this](const qx::PieceWriter& write) { return WriteFileForm(write); })) {
    case qx::ReplaceResult::Replaced:
        return;
    case qx::ReplaceResult::CannotCreate:
        throw qx::Error(qx::FormatMessage(kCannotCreate, path));
    case qx::ReplaceResult::CannotWrite:
        throw qx::Error(std::string(kCannotWrite));
    }
}
