#pragma once
// The D-Bus wire format, as much of it as a desktop notice needs: where the
// session bus listens, the EXTERNAL handshake, method calls with a few
// argument types, and reading the replies and signals the bus sends back.
// Plain C++ over byte strings. What comes from the socket is bounded before
// use: a message this cannot read is skipped whole, and one whose frame
// cannot be trusted ends the connection.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace buswire {

// One socket a bus listens on: a path, or a name in the abstract namespace.
struct Endpoint {
    std::string Name;
    bool Abstract = false;
    bool operator==(const Endpoint&) const = default;
};

// The unix sockets a bus address names ("unix:path=/run/user/1000/bus",
// entries separated by ';', values %-escaped), in order. Other transports,
// and entries that are not well formed, are left out.
std::vector<Endpoint> ParseAddress(std::string_view address);

// Where the session bus is: the address in DBUS_SESSION_BUS_ADDRESS when it
// is set, else the bus socket in XDG_RUNTIME_DIR (an absolute path). Either
// may be null. Nothing means there is no session bus to ask.
std::vector<Endpoint> SessionEndpoints(const char* address, const char* runtimeDirectory);

// The client's first bytes: a zero byte and the EXTERNAL mechanism with the
// user's id, which the bus checks against the socket's credentials.
std::string AuthRequest(unsigned userId);
inline constexpr std::string_view kBegin = "BEGIN\r\n";

enum class AuthAnswer { Incomplete, Accepted, Refused };
// The bus's answer to AuthRequest at the start of bytes; lineLength is set
// to its length with the line end once it is complete.
AuthAnswer ReadAuthAnswer(std::string_view bytes, std::size_t& lineLength);

// text as a D-Bus string may hold it: valid UTF-8 without zero bytes. What
// is not is replaced by U+FFFD, since the bus drops the connection of a
// client that sends anything else.
std::string ValidString(std::string_view text);

// A method call's arguments, marshalled in order. Strings go through
// ValidString.
class Arguments {
public:
    Arguments& U32(std::uint32_t value);
    Arguments& I32(std::int32_t value);
    Arguments& String(std::string_view value);
    Arguments& Strings(const std::vector<std::string>& values);                            // as
    Arguments& StringHints(const std::vector<std::pair<std::string, std::string>>& hints); // a{sv}, each v a string

    const std::string& Signature() const { return m_signature; }
    const std::string& Bytes() const { return m_bytes; }

private:
    void align(std::size_t boundary);
    void put32(std::uint32_t value);
    void putString(std::string_view value);

    std::string m_signature;
    std::string m_bytes;
};

struct Call {
    std::string Destination;
    std::string Path;
    std::string Interface;
    std::string Member;
};

// A whole method call message, in this machine's byte order.
std::string MethodCall(std::uint32_t serial, const Call& call, const Arguments& arguments = {});

enum class Type : std::uint8_t { MethodCall = 1, Reply = 2, Error = 3, Signal = 4 };

// The size of the message at the start of bytes: 0 while more bytes are
// needed, nothing when they cannot start a message of at most limit bytes.
std::optional<std::size_t> MessageLength(std::string_view bytes, std::size_t limit);

struct Message {
    Type Kind = Type::MethodCall;
    bool BigEndian = false;
    std::uint32_t Serial = 0;
    std::uint32_t ReplySerial = 0;
    std::string Path;
    std::string Interface;
    std::string Member;
    std::string ErrorName;
    std::string Signature;
    std::string Body;
};

// One whole message, as MessageLength measured it. Nothing when it is not
// well formed or carries a header field this does not read.
std::optional<Message> ParseMessage(std::string_view whole);

// Reads a message's arguments in order; each read is nothing once the body
// has no such value where the next one should be.
class Reader {
public:
    explicit Reader(const Message& message) : m_body(message.Body), m_bigEndian(message.BigEndian) {}
    std::optional<std::uint32_t> U32();
    std::optional<std::string> String();

private:
    std::string_view m_body;
    bool m_bigEndian;
    std::size_t m_at = 0;
};

} // namespace buswire
