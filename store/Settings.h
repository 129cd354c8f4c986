#pragma once
// The program's settings as they stand in its settings file: the HTTP proxy
// ("Proxy": USE, ADDR, PORT), the watch that refreshes the list by itself
// ("WATCH": USE, INTERVAL, NOTIFY, BACKGROUND), whether the online history is recorded
// ("HISTORY": USE), the history of list addresses ("URLLIST") and the
// window's remembered place ("Window": REMEMBER, GEOMETRY, WIDTHS, PAGE,
// HISTORYVIEW).

#include "IniFile.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct ProxySettings {
    bool Use = false;
    std::string Addr = "10.0.0.1";
    std::string Port = "8080";
};

// USE is on when it reads as a non-zero integer; a key that is present but
// empty reads as empty, not as its default.
ProxySettings ReadProxySettings(const IniFile& ini);

// The interval's bounds and start value here are the only ones: the watch
// and the Setting page take theirs from here.
struct WatchSettings {
    static constexpr int MinInterval = 30;
    static constexpr int MaxInterval = 3600;
    static constexpr int DefaultInterval = 180;
    bool Use = false;
    int Interval = DefaultInterval; // seconds
    bool Notify = true;
    // Whether the background watcher goes on watching once the window closes.
    bool Background = false;
};

// A missing value, or one that is not a 32-bit integer, takes its default; USE,
// NOTIFY and BACKGROUND are on when non-zero; an INTERVAL outside 30 to 3600 is brought to
// the nearer bound.
WatchSettings ReadWatchSettings(const IniFile& ini);

// USE, NOTIFY and BACKGROUND as "1" or "0", INTERVAL in decimal.
void WriteWatchSettings(IniFile& ini, const WatchSettings& watch);

// "HISTORY" USE: whether the online history is recorded; on unless it reads
// as 0.
bool ReadHistoryUse(const IniFile& ini);
void WriteHistoryUse(IniFile& ini, bool use);

struct WindowSettings {
    static constexpr std::size_t ColumnCount = 7;
    static constexpr int MaxColumnWidth = 4000;
    bool Remember = false;
    // The bytes of the window's saved geometry; empty when there are none.
    std::string Geometry;
    // A width that is missing or unusable is empty: the column keeps its
    // designed width.
    std::array<std::optional<int>, ColumnCount> Widths;
    std::optional<int> Page;
    // The History page's view: 0 曜日ごと, 1 日ごと.
    std::optional<int> HistoryView;
};

// REMEMBER is on when it reads as a non-zero integer. The other keys are
// read only while it is on: GEOMETRY as hexadecimal digits (anything else
// reads as none), WIDTHS as comma-separated integers of which each one that
// is not a number, is negative or is above MaxColumnWidth reads as empty,
// PAGE and HISTORYVIEW as non-negative integers.
WindowSettings ReadWindowSettings(const IniFile& ini);

// REMEMBER as "1" or "0". While it is on, GEOMETRY in hexadecimal, WIDTHS
// in decimal (an empty width as nothing between its commas), PAGE and
// HISTORYVIEW in decimal (each removed when empty); while it is off the
// other keys are removed.
void WriteWindowSettings(IniFile& ini, const WindowSettings& window);

// Every non-empty value of "URLLIST" in file order, cut to its first 99
// bytes; key names are not looked at.
std::vector<std::string> ReadAddressHistory(const IniFile& ini);

// USE as "1" or "0", ADDR and PORT as they are, then URL0 to URL9 from the
// first ten addresses of history. Other keys of "URLLIST" stay as they were.
void WriteSettings(IniFile& ini, const ProxySettings& proxy, const std::vector<std::string>& history);

// Puts text at the front of items unless it is empty or an item equals it
// without regard to letter case; true when it was added.
bool RememberAddress(std::vector<std::string>& items, std::string_view text);
