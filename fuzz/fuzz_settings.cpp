// Feeds arbitrary settings files to the settings reader and writer, the way a
// start and a close go through them: read the proxy settings and the address
// history, put a typed address in front, write it all back. Every line of the
// file that the program does not own (other sections and keys, comments,
// junk, blank lines, line ends) must come back unchanged and in its order,
// and the file written must read back as what was written.

#include "AnsiText.h"
#include "IniFile.h"
#include "Settings.h"
#include "Text.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

void check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

struct Line {
    std::string text;
    std::string ending;
};

// The reference reading below is written from the file's rules, byte by
// byte, rather than taken from the program's text operations, so that the
// two can disagree.

// CR LF, CR and LF each end a line; text after the last line end is a line
// without an ending.
std::vector<Line> splitLines(std::string_view text)
{
    std::vector<Line> lines;
    Line current;
    bool afterCr = false;
    for (const char c : text) {
        if (afterCr) {
            afterCr = false;
            if (c == '\n') {
                current.ending += c;
                lines.push_back(std::move(current));
                current = {};
                continue;
            }
            lines.push_back(std::move(current));
            current = {};
        }
        if (c == '\r') {
            current.ending = "\r";
            afterCr = true;
        } else if (c == '\n') {
            current.ending = "\n";
            lines.push_back(std::move(current));
            current = {};
        } else {
            current.text += c;
        }
    }
    if (afterCr || !current.text.empty())
        lines.push_back(std::move(current));
    return lines;
}

// Blanks are every byte up to the space, control bytes included.
bool isBlank(char c)
{
    return static_cast<unsigned char>(c) <= 0x20;
}

std::string trimmed(std::string_view text)
{
    std::string out(text);
    while (!out.empty() && isBlank(out.back()))
        out.pop_back();
    std::size_t lead = 0;
    while (lead < out.size() && isBlank(out[lead]))
        ++lead;
    return out.substr(lead);
}

// The names the program owns are plain ASCII, so a byte of a double-byte
// character never matches them, and folding ASCII letters is enough.
bool sameAscii(std::string_view text, std::string_view name)
{
    if (text.size() != name.size())
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        char n = name[i];
        if (n >= 'a' && n <= 'z')
            n = static_cast<char>(n - 'a' + 'A');
        if (c != n)
            return false;
    }
    return true;
}

// "[" first after the blanks and a "]" somewhere after it; the name is what
// stands between them, blanks off. Empty when the line is no header.
std::optional<std::string> headerName(std::string_view line)
{
    const std::string text = trimmed(line);
    if (text.size() < 2 || text[0] != '[')
        return std::nullopt;
    for (std::size_t i = 1; i < text.size(); ++i)
        if (text[i] == ']')
            return trimmed(std::string_view(text).substr(1, i - 1));
    return std::nullopt;
}

bool isHeader(std::string_view line, std::string_view name)
{
    const std::optional<std::string> found = headerName(line);
    return found && sameAscii(*found, name);
}

// A key=value line whose key is one the program writes.
bool isOwned(std::string_view line)
{
    const std::string text = trimmed(line);
    if (text.empty() || text[0] == ';' || headerName(text))
        return false;
    std::string key;
    bool sawEquals = false;
    for (const char c : text) {
        if (c == '=') {
            sawEquals = true;
            break;
        }
        key += c;
    }
    if (!sawEquals)
        return false;
    key = trimmed(key);
    if (sameAscii(key, "USE") || sameAscii(key, "ADDR") || sameAscii(key, "PORT"))
        return true;
    return key.size() == 4 && sameAscii(key.substr(0, 3), "URL") && key[3] >= '0' && key[3] <= '9';
}

// A value that reads back as written: no blanks at its ends, no enclosing
// quotes, no line break, and no NUL (a written value ends before one).
bool isPlain(std::string_view value)
{
    if (value != trimmed(value) || value.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos)
        return false;
    return !(value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front());
}

std::string scratchPath()
{
    static const std::string path = [] {
        char name[] = "/tmp/fuzz_settings.XXXXXX";
        const int fd = ::mkstemp(name);
        if (fd >= 0)
            ::close(fd);
        return std::string(name);
    }();
    return path;
}

void writeFile(const std::string& path, std::string_view bytes)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    check(file != nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::string path = scratchPath();
    writeFile(path, input);

    IniFile ini(path);
    check(ini.Contents() == input);
    const ProxySettings proxy = ReadProxySettings(ini);
    std::vector<std::string> history = ReadAddressHistory(ini);
    for (const std::string& address : history)
        check(!address.empty() && address.size() <= 99);
    RememberAddress(history, "http://typed.example/people-l.html");
    WriteSettings(ini, proxy, history);
    const std::string written = ini.Contents();

    const std::vector<Line> before = splitLines(input);
    const std::vector<Line> after = splitLines(written);
    bool hadProxy = false;
    bool hadUrlList = false;
    for (const Line& line : before) {
        hadProxy = hadProxy || isHeader(line.text, "Proxy");
        hadUrlList = hadUrlList || isHeader(line.text, "URLLIST");
    }
    std::vector<const Line*> keptBefore;
    for (const Line& line : before)
        if (!isOwned(line.text))
            keptBefore.push_back(&line);
    std::vector<const Line*> keptAfter;
    for (const Line& line : after) {
        if (isOwned(line.text))
            continue;
        if (!hadProxy && line.text == "[Proxy]") {
            hadProxy = true;
            continue;
        }
        if (!hadUrlList && line.text == "[URLLIST]") {
            hadUrlList = true;
            continue;
        }
        keptAfter.push_back(&line);
    }
    check(keptBefore.size() == keptAfter.size());
    for (std::size_t i = 0; i < keptBefore.size(); ++i) {
        check(keptBefore[i]->text == keptAfter[i]->text);
        check(keptBefore[i]->ending == keptAfter[i]->ending || keptBefore[i]->ending.empty());
    }

    writeFile(path, written);
    const IniFile reread(path);
    const ProxySettings back = ReadProxySettings(reread);
    check(back.Use == proxy.Use);
    if (isPlain(proxy.Addr))
        check(back.Addr == proxy.Addr);
    if (isPlain(proxy.Port))
        check(back.Port == proxy.Port);
    for (std::size_t i = 0; i < history.size() && i < 10; ++i)
        if (isPlain(history[i]))
            check(reread.ReadString("URLLIST", "URL" + std::to_string(i), "") == history[i]);
    return 0;
}
