/*
 * Reads and writes the program's settings through the IniFile it is given, with one reader and one
 * writer per section, and keeps the address history list. Each reader starts from its struct's
 * defaults and takes a key only when it parses, so a missing or malformed key falls back to the
 * default. Writers store flags as "1" or "0" and numbers in decimal. Window geometry is kept as
 * uppercase hexadecimal bytes and column widths as a comma-separated list, and the helpers here
 * turn both back. No state is kept between calls.
 */
#include "Settings.h"

#include "AnsiText.h"
#include "Text.h"

#include <algorithm>

namespace {

constexpr std::string_view kProxy = "Proxy";
constexpr std::string_view kUrlList = "URLLIST";
constexpr std::string_view kWatch = "WATCH";
constexpr std::string_view kHistory = "HISTORY";
constexpr std::string_view kWindow = "Window";
// Addresses are cut to this many bytes when read; only the first kMaxWrittenAddresses are written
// back.
constexpr std::size_t kMaxStoredAddress = 99;
constexpr std::size_t kMaxWrittenAddresses = 10;

// Each byte becomes two uppercase digits, high nibble first, e.g. byte 0x3C gives "3C"; fromHex
// reads this form back.
std::string toHex(std::string_view bytes)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string hex;
    hex.reserve(bytes.size() * 2);
    for (const char byte : bytes) {
        hex += digits[static_cast<unsigned char>(byte) >> 4];
        hex += digits[static_cast<unsigned char>(byte) & 0xF];
    }
    return hex;
}

// Both letter cases are accepted, so digits edited by hand in lower case still read; -1 marks any
// other character.
int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// The bytes the digits stand for; empty when the text is not whole pairs of
// hexadecimal digits.
std::string fromHex(std::string_view hex)
{
    std::string bytes;
    if (hex.size() % 2 != 0)
        return bytes;
    bytes.reserve(hex.size() / 2);
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int high = hexDigit(hex[i]);
        const int low = hexDigit(hex[i + 1]);
        // One bad pair drops all the bytes, not only that pair: "3CZZ" gives empty, so the window
        // falls back to having no saved geometry.
        if (high < 0 || low < 0)
            return {};
        bytes += static_cast<char>(high << 4 | low);
    }
    return bytes;
}

// Surrounding spaces are trimmed, so " 120 " gives 120; 0 and 4000 are kept, while 4001, "-5" or
// an empty field give no width.
std::optional<int> columnWidth(std::string_view text)
{
    // -1 is never a usable width, so it marks text that is not a number.
    const int width = qx::StrToIntDef(qx::TrimView(text), -1);
    if (width < 0 || width > WindowSettings::MaxColumnWidth)
        return std::nullopt;
    return width;
}

} // namespace

ProxySettings ReadProxySettings(const IniFile& ini)
{
    ProxySettings proxy;
    // Missing ADDR and PORT keep the struct's values, because those are passed as the defaults.
    proxy.Use = qx::StrToIntDef(ini.ReadString(kProxy, "USE", "0"), 0) != 0;
    proxy.Addr = ini.ReadString(kProxy, "ADDR", proxy.Addr);
    proxy.Port = ini.ReadString(kProxy, "PORT", proxy.Port);
    return proxy;
}

WatchSettings ReadWatchSettings(const IniFile& ini)
{
    WatchSettings watch;
    // An empty default makes a missing key fail to parse, so StrToIntDef falls back to the
    // struct's own value, turned into 0 or 1.
    watch.Use = qx::StrToIntDef(ini.ReadString(kWatch, "USE", ""), watch.Use ? 1 : 0) != 0;
    // A missing INTERVAL gives 180; a stored 10 becomes 30 and 5000 becomes 3600.
    watch.Interval = std::clamp(qx::StrToIntDef(ini.ReadString(kWatch, "INTERVAL", ""), watch.Interval), WatchSettings::MinInterval,
                                WatchSettings::MaxInterval);
    watch.Notify = qx::StrToIntDef(ini.ReadString(kWatch, "NOTIFY", ""), watch.Notify ? 1 : 0) != 0;
    watch.Background = qx::StrToIntDef(ini.ReadString(kWatch, "BACKGROUND", ""), 0) != 0;
    return watch;
}

void WriteWatchSettings(IniFile& ini, const WatchSettings& watch)
{
    ini.WriteString(kWatch, "USE", watch.Use ? "1" : "0");
    ini.WriteString(kWatch, "INTERVAL", std::to_string(watch.Interval));
    ini.WriteString(kWatch, "NOTIFY", watch.Notify ? "1" : "0");
    ini.WriteString(kWatch, "BACKGROUND", watch.Background ? "1" : "0");
}

bool ReadHistoryUse(const IniFile& ini)
{
    // A missing or unparsable USE gives 1, so recording is on unless USE reads as 0.
    return qx::StrToIntDef(ini.ReadString(kHistory, "USE", ""), 1) != 0;
}

void WriteHistoryUse(IniFile& ini, bool use)
{
    ini.WriteString(kHistory, "USE", use ? "1" : "0");
}

WindowSettings ReadWindowSettings(const IniFile& ini)
{
    WindowSettings window;
    window.Remember = qx::StrToIntDef(ini.ReadString(kWindow, "REMEMBER", ""), 0) != 0;
    // With REMEMBER off, the other keys are not read, so Geometry stays empty and the widths, Page
    // and HistoryView stay unset.
    if (!window.Remember)
        return window;
    window.Geometry = fromHex(ini.ReadString(kWindow, "GEOMETRY", ""));
    const std::string widths = ini.ReadString(kWindow, "WIDTHS", "");
    std::size_t start = 0;
    // The condition start <= size lets a trailing comma give one more, empty, field. For
    // "100,,250": column 0 reads "100", column 1 reads "" (none), column 2 reads "250", then start
    // is 9, past the size of 8, and columns 3 to 6 stay empty. Fields after the seventh are
    // ignored.
    for (std::size_t column = 0; column < WindowSettings::ColumnCount && start <= widths.size(); ++column) {
        const std::size_t comma = std::min(widths.find(',', start), widths.size());
        window.Widths[column] = columnWidth(std::string_view(widths).substr(start, comma - start));
        start = comma + 1;
    }
    // The default -1 makes missing, unparsable and negative values leave Page unset.
    if (const int page = qx::StrToIntDef(ini.ReadString(kWindow, "PAGE", ""), -1); page >= 0)
        window.Page = page;
    if (const int view = qx::StrToIntDef(ini.ReadString(kWindow, "HISTORYVIEW", ""), -1); view >= 0)
        window.HistoryView = view;
    return window;
}

void WriteWindowSettings(IniFile& ini, const WindowSettings& window)
{
    ini.WriteString(kWindow, "REMEMBER", window.Remember ? "1" : "0");
    if (!window.Remember) {
        // Stale keys are removed, so a later read with REMEMBER on cannot pick up an old geometry.
        for (const std::string_view key : {"GEOMETRY", "WIDTHS", "PAGE", "HISTORYVIEW"})
            ini.DeleteKey(kWindow, key);
        return;
    }
    ini.WriteString(kWindow, "GEOMETRY", toHex(window.Geometry));
    std::string widths;
    // Every column gets its place, so seven columns always give six commas, e.g. "100,,250,,,,"
    // when only columns 0 and 2 have widths; the reader relies on this to keep positions.
    for (std::size_t column = 0; column < WindowSettings::ColumnCount; ++column) {
        if (column > 0)
            widths += ',';
        if (window.Widths[column])
            widths += std::to_string(*window.Widths[column]);
    }
    ini.WriteString(kWindow, "WIDTHS", widths);
    if (window.Page)
        ini.WriteString(kWindow, "PAGE", std::to_string(*window.Page));
    else
        ini.DeleteKey(kWindow, "PAGE");
    if (window.HistoryView)
        ini.WriteString(kWindow, "HISTORYVIEW", std::to_string(*window.HistoryView));
    else
        ini.DeleteKey(kWindow, "HISTORYVIEW");
}

std::vector<std::string> ReadAddressHistory(const IniFile& ini)
{
    std::vector<std::string> history;
    // The values of all keys are taken in the order ReadSection gives them, and empty values are
    // skipped.
    for (const auto& [key, value] : ini.ReadSection(kUrlList))
        if (!value.empty())
            history.push_back(value.substr(0, kMaxStoredAddress));
    return history;
}

void WriteSettings(IniFile& ini, const ProxySettings& proxy, const std::vector<std::string>& history)
{
    ini.WriteString(kProxy, "USE", proxy.Use ? "1" : "0");
    ini.WriteString(kProxy, "ADDR", proxy.Addr);
    ini.WriteString(kProxy, "PORT", proxy.Port);
    for (std::size_t i = 0; i < history.size() && i < kMaxWrittenAddresses; ++i)
        ini.WriteString(kUrlList, "URL" + std::to_string(i), history[i]);
}

bool RememberAddress(std::vector<std::string>& items, std::string_view text)
{
    if (text.empty())
        return false;
    // Addresses are compared without regard to case, so adding "A" when "a" is listed leaves the
    // list unchanged and gives false.
    for (const std::string& item : items)
        if (qx::AnsiSameText(item, text))
            return false;
    items.insert(items.begin(), std::string(text));
    return true;
}
