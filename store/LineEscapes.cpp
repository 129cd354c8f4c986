// The escapes of the file form.
#include "LineEscapes.h"

#include <cstring>

namespace qx::line_escapes {

namespace {

// Escapes of the file form, and the bytes they stand for.
struct Escape {
    std::string_view text;
    char byte;
};
constexpr Escape kEscapes[] = {{"<#60>", '<'}, {"<#13>", '\r'}, {"<#10>", '\n'}, {"<#0>", '\0'}};

bool contains(std::string_view line, char byte)
{
    return !line.empty() && std::memchr(line.data(), byte, line.size()) != nullptr;
}

const Escape* escapeOf(char c)
{
    for (const Escape& e : kEscapes)
        if (e.byte == c)
            return &e;
    return nullptr;
}

} // namespace

// Profile texts are long and almost never hold these bytes, so each is
// looked for with memchr, and the escapes only when a "<" is there at all.
bool NeedsEscapes(std::string_view line)
{
    if (contains(line, '\r') || contains(line, '\n') || contains(line, '\0'))
        return true;
    if (!contains(line, '<'))
        return false;
    for (const Escape& e : kEscapes)
        if (line.find(e.text) != std::string_view::npos)
            return true;
    return false;
}

std::size_t EscapedSize(std::string_view line)
{
    std::size_t size = 0;
    for (const char c : line) {
        const Escape* escape = escapeOf(c);
        size += escape ? escape->text.size() : 1;
    }
    return size;
}

char* WriteEscaped(char* out, std::string_view line)
{
    for (const char c : line) {
        if (const Escape* escape = escapeOf(c)) {
            std::memcpy(out, escape->text.data(), escape->text.size());
            out += escape->text.size();
        } else {
            *out++ = c;
        }
    }
    return out;
}

std::size_t UnescapeInPlace(char* line, std::size_t size)
{
    const std::string_view text(line, size);
    std::size_t from = text.find("<#");
    if (from == std::string_view::npos)
        return size;
    std::size_t to = from;
    while (from < size) {
        const std::size_t at = text.find("<#", from);
        const std::size_t plain = (at == std::string_view::npos ? size : at) - from;
        std::memmove(line + to, line + from, plain);
        to += plain;
        from += plain;
        if (at == std::string_view::npos)
            break;
        const Escape* found = nullptr;
        for (const Escape& e : kEscapes)
            if (text.substr(at, e.text.size()) == e.text)
                found = &e;
        line[to++] = found ? found->byte : '<';
        from += found ? found->text.size() : 1;
    }
    return to;
}

} // namespace qx::line_escapes
