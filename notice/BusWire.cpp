/*
 * Speaks the D-Bus wire protocol by hand: it turns a bus address into Unix socket endpoints,
 * writes the EXTERNAL authentication line and reads its answer, lays out method-call messages in
 * the machine's own byte order, and frames and parses incoming messages. Arguments collects a
 * call's body and signature, MethodCall puts the header in front of it, MessageLength tells when a
 * received buffer holds a whole message, ParseMessage splits that message into header fields and
 * body, and Reader walks the body. Every string argument passes through ValidString, so neither
 * invalid UTF-8 nor a NUL reaches the bus inside an argument.
 */
#include "BusWire.h"

#include "Text.h"

#include <bit>
#include <cstring>

namespace buswire {

namespace {

// The byte-order flag written first in each message. write32 stores values in native order, so the
// flag must name the machine's order.
constexpr char kOurOrder = std::endian::native == std::endian::little ? 'l' : 'B';
// The largest header field array the format allows.
constexpr std::uint64_t kMaxFields = 64u << 20;
// An authentication answer with no CRLF within this many bytes is refused rather than waited for.
constexpr std::size_t kMaxAuthLine = 4096;

// Rounds at up to a multiple of boundary: aligned(13, 8) is 16, and aligned(16, 8) stays 16.
constexpr std::size_t aligned(std::size_t at, std::size_t boundary)
{
    return (at + boundary - 1) / boundary * boundary;
}

// Reads the four bytes at at as one value in the message's byte order; for little-endian the last
// byte is taken first, as the highest. The caller must make sure four bytes exist.
std::uint32_t read32(std::string_view bytes, std::size_t at, bool bigEndian)
{
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
        const auto byte = static_cast<unsigned char>(bytes[at + (bigEndian ? i : 3 - i)]);
        value = value << 8 | byte;
    }
    return value;
}

void write32(std::string& bytes, std::size_t at, std::uint32_t value)
{
    std::memcpy(bytes.data() + at, &value, 4); // in our own order, as the message says
}

// Percent-decodes an address value: "%2f" becomes "/". A "%" without two following hex digits, as
// at the end of "ab%4", makes the whole value invalid.
std::optional<std::string> unescape(std::string_view value)
{
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '%') {
            out += value[i];
            continue;
        }
        if (i + 2 >= value.size())
            return std::nullopt;
        const int high = qx::HexDigit(value[i + 1]);
        const int low = qx::HexDigit(value[i + 2]);
        if (high < 0 || low < 0)
            return std::nullopt;
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return out;
}

// Reads one address entry; only the unix transport is taken. Example: "unix:path=/run/bus,guid=ab"
// yields "/run/bus", not abstract. An entry with no path or abstract key yields nothing.
std::optional<Endpoint> parseEntry(std::string_view entry)
{
    constexpr std::string_view kUnix = "unix:";
    if (entry.substr(0, kUnix.size()) != kUnix)
        return std::nullopt;
    entry.remove_prefix(kUnix.size());
    std::optional<Endpoint> found;
    while (!entry.empty()) {
        const std::size_t comma = entry.find(',');
        const std::string_view pair = entry.substr(0, comma);
        entry = comma == std::string_view::npos ? std::string_view() : entry.substr(comma + 1);
        const std::size_t equals = pair.find('=');
        if (equals == std::string_view::npos)
            return std::nullopt;
        const std::string_view key = pair.substr(0, equals);
        if (key != "path" && key != "abstract")
            continue; // guid and the like
        const std::optional<std::string> value = unescape(pair.substr(equals + 1));
        // A second socket key, a bad escape, or a value that is empty or holds a NUL would leave
        // the socket name ambiguous or unusable, so the entry is dropped.
        if (found || !value || value->empty() || value->find('\0') != std::string::npos)
            return std::nullopt;
        found = Endpoint{*value, key == "abstract"};
    }
    return found;
}

// The bytes of one UTF-8 sequence starting at text[at] when it is a valid
// one for a D-Bus string, else 0.
std::size_t validSequence(std::string_view text, std::size_t at)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
    const unsigned char lead = byte(0);
    if (lead == 0)
        return 0;
    if (lead < 0x80)
        return 1;
    std::size_t length = 0;
    // Some leads narrow the second byte's range: E0 and F0 raise its low end to refuse overlong
    // forms. C0, C1 and F5 onward are never valid leads.
    unsigned char low = 0x80, high = 0xBF; // the second byte's range
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;
        if (lead == 0xED)
            high = 0x9F; // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        if (lead == 0xF4)
            high = 0x8F; // nothing above U+10FFFF
    } else {
        return 0;
    }
    // The length check comes first, so byte(1) is never read past the text; a sequence cut short
    // at the end is invalid.
    if (at + length > text.size() || byte(1) < low || byte(1) > high)
        return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (byte(i) < 0x80 || byte(i) > 0xBF)
            return 0;
    return length;
}

// A cursor over a message's bytes; alignment counts from its start.
class Cursor {
public:
    Cursor(std::string_view bytes, std::size_t at, std::size_t end, bool bigEndian)
        : m_bytes(bytes), m_at(at), m_end(end), m_bigEndian(bigEndian)
    {
    }

    // Fails without moving when the padding would pass the end, so the cursor never leaves its
    // range and m_end - m_at cannot wrap.
    bool Align(std::size_t boundary)
    {
        const std::size_t to = aligned(m_at, boundary);
        if (to > m_end)
            return false;
        m_at = to;
        return true;
    }
    std::optional<unsigned char> Byte()
    {
        if (m_at >= m_end)
            return std::nullopt;
        return static_cast<unsigned char>(m_bytes[m_at++]);
    }
    std::optional<std::uint32_t> U32()
    {
        if (!Align(4) || m_end - m_at < 4)
            return std::nullopt;
        m_at += 4;
        return read32(m_bytes, m_at - 4, m_bigEndian);
    }
    bool Skip(std::size_t boundary, std::size_t size)
    {
        if (!Align(boundary) || m_end - m_at < size)
            return false;
        m_at += size;
        return true;
    }
    // s and o: a 32-bit length; g: an 8-bit one. Either ends in a zero byte.
    std::optional<std::string> String(bool shortLength = false)
    {
        std::optional<std::uint32_t> length;
        if (shortLength) {
            if (const std::optional<unsigned char> byte = Byte())
                length = *byte;
        } else {
            length = U32();
        }
        // The declared length must leave room for the terminating zero inside the range: with 4
        // bytes left, a length of 3 is taken only when the fourth byte is zero.
        if (!length || m_end - m_at <= *length || m_bytes[m_at + *length] != '\0')
            return std::nullopt;
        std::string value(m_bytes.substr(m_at, *length));
        m_at += *length + 1;
        return value;
    }
    std::size_t At() const { return m_at; }

private:
    std::string_view m_bytes;
    std::size_t m_at;
    std::size_t m_end;
    bool m_bigEndian;
};

// Skips a header field's value of a basic type this does not read.
bool skipBasic(Cursor& cursor, char type)
{
    // Sizes follow the D-Bus basic types, each fixed-size value aligned to its own size first.
    switch (type) {
    case 'y':
        return cursor.Skip(1, 1);
    case 'n':
    case 'q':
        return cursor.Skip(2, 2);
    case 'b':
    case 'i':
    case 'u':
    case 'h':
        return cursor.Skip(4, 4);
    case 'x':
    case 't':
    case 'd':
        return cursor.Skip(8, 8);
    case 's':
    case 'o':
        return cursor.String().has_value();
    case 'g':
        return cursor.String(true).has_value();
    default:
        return false; // a container: not in any header this reads
    }
}

} // namespace

// Entries are split at ";" and kept in their order; one that parseEntry rejects is skipped, so the
// result may be empty.
std::vector<Endpoint> ParseAddress(std::string_view address)
{
    std::vector<Endpoint> endpoints;
    while (!address.empty()) {
        const std::size_t semicolon = address.find(';');
        if (std::optional<Endpoint> endpoint = parseEntry(address.substr(0, semicolon)))
            endpoints.push_back(std::move(*endpoint));
        address = semicolon == std::string_view::npos ? std::string_view() : address.substr(semicolon + 1);
    }
    return endpoints;
}

std::vector<Endpoint> SessionEndpoints(const char* address, const char* runtimeDirectory)
{
    // An address that is set but unusable yields no endpoints rather than falling back to the
    // runtime directory; only an absolute runtime directory gives runtimeDirectory + "/bus".
    if (address && *address)
        return ParseAddress(address);
    if (runtimeDirectory && *runtimeDirectory == '/')
        return {Endpoint{std::string(runtimeDirectory) + "/bus", false}};
    return {};
}

std::string AuthRequest(unsigned userId)
{
    static constexpr char kHex[] = "0123456789abcdef";
    // The leading zero byte is the credentials byte the protocol wants before any text; the
    // explicit length 15 keeps it, where a plain C string would stop at it. The user id goes out
    // as the hex of its decimal digits: 1000 becomes "31303030".
    std::string request("\0AUTH EXTERNAL ", 15);
    for (const char digit : std::to_string(userId)) {
        request += kHex[static_cast<unsigned char>(digit) >> 4];
        request += kHex[static_cast<unsigned char>(digit) & 15];
    }
    return request + "\r\n";
}

AuthAnswer ReadAuthAnswer(std::string_view bytes, std::size_t& lineLength)
{
    // Only the first kMaxAuthLine bytes are searched. No CRLF there means wait for more, unless
    // that many bytes have already arrived. lineLength is set only when a line is found and tells
    // the caller how many bytes the answer took.
    const std::size_t end = bytes.substr(0, kMaxAuthLine).find("\r\n");
    if (end == std::string_view::npos)
        return bytes.size() >= kMaxAuthLine ? AuthAnswer::Refused : AuthAnswer::Incomplete;
    lineLength = end + 2;
    return bytes.substr(0, 3) == "OK " ? AuthAnswer::Accepted : AuthAnswer::Refused;
}

std::string ValidString(std::string_view text)
{
    std::string valid;
    valid.reserve(text.size());
    // Each byte that starts no valid sequence becomes U+FFFD on its own: "a", 0xFF, "b" gives "a",
    // EF BF BD, "b". A NUL is replaced the same way.
    for (std::size_t at = 0; at < text.size();) {
        if (const std::size_t length = validSequence(text, at)) {
            valid.append(text.substr(at, length));
            at += length;
        } else {
            valid += "\xEF\xBF\xBD";
            ++at;
        }
    }
    return valid;
}

void Arguments::align(std::size_t boundary)
{
    // Pads with zero bytes counted from the body's start; the body begins on an 8-byte boundary of
    // the message, so this is also the message's alignment.
    m_bytes.resize(aligned(m_bytes.size(), boundary), '\0');
}

void Arguments::put32(std::uint32_t value)
{
    align(4);
    m_bytes.resize(m_bytes.size() + 4);
    write32(m_bytes, m_bytes.size() - 4, value);
}

void Arguments::putString(std::string_view value)
{
    // The length written excludes the terminating zero and is that of the mended text, not of
    // value.
    const std::string valid = ValidString(value);
    put32(static_cast<std::uint32_t>(valid.size()));
    m_bytes += valid;
    m_bytes += '\0';
}

Arguments& Arguments::U32(std::uint32_t value)
{
    m_signature += 'u';
    put32(value);
    return *this;
}

Arguments& Arguments::I32(std::int32_t value)
{
    m_signature += 'i';
    put32(static_cast<std::uint32_t>(value));
    return *this;
}

Arguments& Arguments::String(std::string_view value)
{
    m_signature += 's';
    putString(value);
    return *this;
}

Arguments& Arguments::Strings(const std::vector<std::string>& values)
{
    m_signature += "as";
    // The array length is patched in once the elements are written. Strings align to 4, where the
    // length already ends, so no padding sits before the first element. For {"default", "x"} it is
    // 12 + 6 = 18.
    put32(0);
    const std::size_t lengthAt = m_bytes.size() - 4;
    const std::size_t start = m_bytes.size();
    for (const std::string& value : values)
        putString(value);
    write32(m_bytes, lengthAt, static_cast<std::uint32_t>(m_bytes.size() - start));
    return *this;
}

Arguments& Arguments::StringHints(const std::vector<std::pair<std::string, std::string>>& hints)
{
    m_signature += "a{sv}";
    put32(0);
    const std::size_t lengthAt = m_bytes.size() - 4;
    align(8); // the entries' alignment, which the length does not count
    const std::size_t start = m_bytes.size();
    for (const auto& [key, value] : hints) {
        align(8);
        putString(key);
        // Each value is a variant: its signature "s" goes out as a one-byte length, the type
        // character and a zero, then the string aligned to 4.
        m_bytes.append("\1s\0", 3);
        putString(value);
    }
    write32(m_bytes, lengthAt, static_cast<std::uint32_t>(m_bytes.size() - start));
    return *this;
}

std::string MethodCall(std::uint32_t serial, const Call& call, const Arguments& arguments)
{
    // Header bytes: order flag, message type, no flags, protocol version 1. The body length,
    // serial and field-array length follow at offsets 4, 8 and 12.
    std::string message{kOurOrder, static_cast<char>(Type::MethodCall), 0, 1};
    message.resize(16);
    write32(message, 4, static_cast<std::uint32_t>(arguments.Bytes().size()));
    write32(message, 8, serial);
    // Each field starts on an 8-byte boundary with its code and a one-character signature; a g
    // value has a one-byte length, the others a 4-aligned 32-bit one.
    const auto field = [&message](char code, char type, std::string_view value) {
        message.resize(aligned(message.size(), 8), '\0');
        message += code;
        message += '\1';
        message += type;
        message += '\0';
        if (type == 'g') {
            message += static_cast<char>(value.size());
        } else {
            message.resize(aligned(message.size(), 4), '\0');
            message.resize(message.size() + 4);
            write32(message, message.size() - 4, static_cast<std::uint32_t>(value.size()));
        }
        message += value;
        message += '\0';
    };
    field(1, 'o', call.Path);
    field(2, 's', call.Interface);
    field(3, 's', call.Member);
    field(6, 's', call.Destination);
    // A call without arguments carries no signature field.
    if (!arguments.Signature().empty())
        field(8, 'g', arguments.Signature());
    // The field-array length excludes the padding added next, which brings the body to an 8-byte
    // boundary.
    write32(message, 12, static_cast<std::uint32_t>(message.size() - 16));
    message.resize(aligned(message.size(), 8), '\0');
    return message + arguments.Bytes();
}

std::optional<std::size_t> MessageLength(std::string_view bytes, std::size_t limit)
{
    // Zero means more bytes are needed; nullopt means the bytes are no message or too long.
    // Example: a 100-byte field array and a 40-byte body give aligned(116, 8) + 40 = 160.
    if (bytes.size() < 16)
        return 0;
    if ((bytes[0] != 'l' && bytes[0] != 'B') || bytes[3] != 1)
        return std::nullopt;
    const bool bigEndian = bytes[0] == 'B';
    const std::uint64_t fields = read32(bytes, 12, bigEndian);
    if (fields > kMaxFields)
        return std::nullopt;
    const std::uint64_t total = aligned(16 + fields, 8) + read32(bytes, 4, bigEndian);
    if (total > limit)
        return std::nullopt;
    return bytes.size() >= total ? static_cast<std::size_t>(total) : 0;
}

std::optional<Message> ParseMessage(std::string_view whole)
{
    const std::optional<std::size_t> length = MessageLength(whole, whole.size());
    // The buffer must hold exactly one message; a trailing byte or a shortfall rejects it.
    if (!length || *length != whole.size())
        return std::nullopt;
    Message message;
    message.BigEndian = whole[0] == 'B';
    const auto kind = static_cast<unsigned char>(whole[1]);
    // Only message types 1 to 4 are taken, and below a zero serial is refused.
    if (kind < 1 || kind > 4)
        return std::nullopt;
    message.Kind = static_cast<Type>(kind);
    message.Serial = read32(whole, 8, message.BigEndian);
    if (message.Serial == 0)
        return std::nullopt;

    const std::size_t fieldsEnd = 16 + read32(whole, 12, message.BigEndian);
    // The cursor ends where the field array ends, so no field can be read from the padding or the
    // body.
    Cursor cursor(whole, 16, fieldsEnd, message.BigEndian);
    while (cursor.At() < fieldsEnd) {
        if (!cursor.Align(8))
            return std::nullopt;
        const std::optional<unsigned char> code = cursor.Byte();
        const std::optional<unsigned char> signatureLength = cursor.Byte();
        const std::optional<unsigned char> type = cursor.Byte();
        const std::optional<unsigned char> end = cursor.Byte();
        // Every field's signature must be one type character; a field of a known code with another
        // type fails the whole message.
        if (!code || signatureLength != 1 || !type || end != 0)
            return std::nullopt;
        const auto expect = [&](char wanted, std::string& into) {
            if (*type != wanted)
                return false;
            std::optional<std::string> value = cursor.String(wanted == 'g');
            if (!value)
                return false;
            into = std::move(*value);
            return true;
        };
        std::string ignored;
        bool read = false;
        // A repeated field keeps its last value. Codes 6 and 7 are checked as strings and dropped;
        // unknown codes are skipped when their type is basic.
        switch (*code) {
        case 1: read = expect('o', message.Path); break;
        case 2: read = expect('s', message.Interface); break;
        case 3: read = expect('s', message.Member); break;
        case 4: read = expect('s', message.ErrorName); break;
        case 5:
            if (*type == 'u')
                if (const std::optional<std::uint32_t> serial = cursor.U32()) {
                    message.ReplySerial = *serial;
                    read = true;
                }
            break;
        case 6:
        case 7: read = expect('s', ignored); break;
        case 8: read = expect('g', message.Signature); break;
        default: read = skipBasic(cursor, static_cast<char>(*type)); break;
        }
        if (!read)
            return std::nullopt;
    }
    // MessageLength has shown that the padded field array fits in whole, so the body is everything
    // after it.
    message.Body = std::string(whole.substr(aligned(fieldsEnd, 8)));
    return message;
}

// The body starts on an 8-byte boundary of the message, so alignment counted
// from the body's start is the message's.
std::optional<std::uint32_t> Reader::U32()
{
    // Each read builds a cursor from the kept position and stores where it stopped, so successive
    // calls follow the body's layout.
    Cursor cursor(m_body, m_at, m_body.size(), m_bigEndian);
    const std::optional<std::uint32_t> value = cursor.U32();
    m_at = cursor.At();
    return value;
}

std::optional<std::string> Reader::String()
{
    Cursor cursor(m_body, m_at, m_body.size(), m_bigEndian);
    std::optional<std::string> value = cursor.String();
    m_at = cursor.At();
    return value;
}

} // namespace buswire
