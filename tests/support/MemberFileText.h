#pragma once
// A member file's bytes as whole texts, as tests set and check them: split
// into the lines a store loads from them, joined as a save writes lines, and
// the bytes a store's save writes.

#include "LineEscapes.h"
#include "LineSplitter.h"
#include "MemberStore.h"

#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace memberfile {

// The lines of the bytes: CR LF, CR and LF end a line, a NUL ends the text,
// a final line end adds no empty line, and escapes stand for their bytes.
inline std::vector<std::string> SplitLines(std::string_view bytes)
{
    std::vector<std::string> result;
    qx::LineSplitter().Feed(bytes.data(), bytes.size(), true, [&](std::size_t start, std::size_t end, std::size_t, bool hasLt) {
        std::string line(bytes.substr(start, end - start));
        if (hasLt)
            line.resize(qx::line_escapes::UnescapeInPlace(line.data(), line.size()));
        result.push_back(std::move(line));
    });
    return result;
}

// Every line followed by CR LF, a line holding CR, LF or NUL with its
// escapes.
inline std::string JoinLines(const std::vector<std::string>& lines)
{
    using namespace qx::line_escapes;
    std::size_t size = 0;
    for (const std::string& line : lines)
        size += (NeedsEscapes(line) ? EscapedSize(line) : line.size()) + 2;
    std::string out(size, '\0');
    char* at = out.data();
    for (const std::string& line : lines) {
        if (NeedsEscapes(line)) {
            at = WriteEscaped(at, line);
        } else {
            std::memcpy(at, line.data(), line.size());
            at += line.size();
        }
        *at++ = '\r';
        *at++ = '\n';
    }
    return out;
}

// The bytes the store's SaveFile writes.
inline std::string FileForm(const MemberStore& store)
{
    std::string bytes;
    store.WriteFileForm([&bytes](std::span<const std::string_view> pieces) {
        for (const std::string_view piece : pieces)
            bytes.append(piece);
        return true;
    });
    return bytes;
}

} // namespace memberfile
