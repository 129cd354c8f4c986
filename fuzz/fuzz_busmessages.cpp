// Feeds arbitrary bytes to the D-Bus wire reader as the bus would send them,
// and as text to the writer, and checks:
// - the reader takes the stream apart into messages no longer than it is,
//   and reads every argument of each within its body;
// - every string the writer is given becomes valid UTF-8 without zero
//   bytes, and a call built from it reads back as written;
// - addresses parse into endpoints with a name and no zero byte.

#include "BusWire.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

void check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

void readStream(std::string_view stream)
{
    while (!stream.empty()) {
        const std::optional<std::size_t> length = buswire::MessageLength(stream, 1 << 20);
        if (!length || *length == 0)
            return;
        check(*length >= 16 && *length <= stream.size());
        if (const std::optional<buswire::Message> message = buswire::ParseMessage(stream.substr(0, *length))) {
            check(message->Body.size() < *length);
            buswire::Reader reader(*message);
            for (const char type : message->Signature) {
                if (type == 's')
                    reader.String();
                else
                    reader.U32();
            }
        }
        stream.remove_prefix(*length);
    }
}

void checkValid(const std::string& text)
{
    check(text.find('\0') == std::string::npos);
    check(buswire::ValidString(text) == text);
}

void roundTrip(std::string_view text)
{
    buswire::Arguments arguments;
    arguments.String(text).U32(7).Strings({std::string(text), "x"}).StringHints({{std::string(text), std::string(text)}}).I32(-1);
    const std::string call = buswire::MethodCall(3, {"a.b", "/a", "a.b", "M"}, arguments);
    check(buswire::MessageLength(call, call.size()) == call.size());
    const std::optional<buswire::Message> message = buswire::ParseMessage(call);
    check(message && message->Serial == 3 && message->Signature == "suasa{sv}i" && message->Member == "M");
    buswire::Reader reader(*message);
    const std::optional<std::string> first = reader.String();
    check(first && *first == buswire::ValidString(text));
    check(reader.U32() == 7u);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    readStream(bytes);
    checkValid(buswire::ValidString(bytes));
    roundTrip(bytes);
    for (const buswire::Endpoint& endpoint : buswire::ParseAddress(bytes))
        check(!endpoint.Name.empty() && endpoint.Name.find('\0') == std::string::npos);
    std::size_t line = 0;
    if (buswire::ReadAuthAnswer(bytes, line) != buswire::AuthAnswer::Incomplete && line != 0)
        check(line <= size);
    return 0;
}
