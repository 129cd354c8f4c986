#pragma once
// Cuts a member file's bytes into lines as they arrive: CR LF, CR and LF end a line, a NUL ends the text.

#include <cstddef>

namespace qx {

// The first byte in [from, end) of text that can end a line, end the text
// or start an escape: CR, LF, NUL or "<"; other control bytes below CR may
// be reported too, and are passed over by the caller. end when there is
// none. No byte of a double-byte character is below 0x40.
extern std::size_t (*const FindLineSpecial)(const char* text, std::size_t from, std::size_t end);

// Splits the bytes as they are read, so that each part is split while it is
// still in the cache. For every line it calls line(start, end, next, hasLt):
// the line's bytes are [start, end), the next line starts at next, and hasLt
// tells whether a "<" is among its bytes. A final line end adds no empty
// line.
class LineSplitter {
public:
    // The bytes [0, available) are there; more follow unless last. Returns
    // false once the text has ended at a NUL.
    template <typename Line>
    bool Feed(const char* text, std::size_t available, bool last, const Line& line)
    {
        while (!m_ended) {
            const std::size_t at = FindLineSpecial(text, m_scan, available);
            if (at == available) {
                m_scan = available;
                if (last) {
                    if (m_start < available)
                        line(m_start, available, available, m_hasLt);
                    m_ended = true;
                    m_end = available;
                }
                break;
            }
            const char c = text[at];
            if (c != '<' && c != '\r' && c != '\n' && c != '\0') {
                m_scan = at + 1;
                continue;
            }
            if (c == '<') {
                m_hasLt = true;
                m_scan = at + 1;
                continue;
            }
            if (c == '\0') {
                if (m_start < at)
                    line(m_start, at, at, m_hasLt);
                m_ended = true;
                m_end = at;
                break;
            }
            std::size_t next = at + 1;
            if (c == '\r') {
                // Whether an LF follows is not known yet.
                if (next == available && !last) {
                    m_scan = at;
                    break;
                }
                if (next < available && text[next] == '\n')
                    ++next;
            }
            line(m_start, at, next, m_hasLt);
            m_start = m_scan = next;
            m_hasLt = false;
        }
        return !m_ended;
    }

    // Where the text ended: at its NUL or at the end of the bytes.
    std::size_t End() const { return m_end; }

private:
    std::size_t m_start = 0;
    std::size_t m_scan = 0;
    std::size_t m_end = 0;
    bool m_hasLt = false;
    bool m_ended = false;
};

} // namespace qx
