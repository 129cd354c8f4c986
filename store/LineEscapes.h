#pragma once
// The file form of one line: CR, LF, NUL and a "<" that would start an escape are written as "<#13>", "<#10>", "<#0>", "<#60>".
//
// A member file holds one line of the store per line of text. A line whose
// bytes would break it (a profile text with line breaks) is written with
// those bytes escaped, so that it stays one line; reading takes the escapes
// back, and a "<#" that starts no escape stands for itself.

#include <cstddef>
#include <string_view>

namespace qx::line_escapes {

// Whether the line's file form differs from the line itself.
bool NeedsEscapes(std::string_view line);
// The size of the escaped line.
std::size_t EscapedSize(std::string_view line);
// Writes the escaped line at out; returns the end of what was written.
char* WriteEscaped(char* out, std::string_view line);
// Replaces the escapes of a line read from a file by their bytes, in place:
// the text only ever shrinks. Returns the new size.
std::size_t UnescapeInPlace(char* line, std::size_t size);

} // namespace qx::line_escapes
