#pragma once
// The record written out for a spreadsheet: every stay of the members a list
// shows, over the whole record, one line a stay, in a file that is written
// whole or not at all. The one place where text leaves code page 932: the
// file is UTF-8 with a byte order mark, so that a spreadsheet on a Japanese
// desktop opens it as it is; numbers and face names are converted, bytes
// that do not convert becoming U+FFFD. RFC 4180: CRLF line ends, a field
// holding a comma, a quote or a line break quoted with its quotes doubled.
// The first line names the columns, 番号,顔,来た時刻,帰った時刻,秒,回 (the
// face by its name; the times in ISO 8601 with the local offset; the stay's
// length in seconds; the fills that listed the member in it); then the
// stays, newest first, then by number. A stay still going on ends at the
// latest fill. Plain C++: no widgets; Run reads the history file through a
// connection of its own, so it may run on any thread.

#include "HistoryDatabase.h"
#include "Stays.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace history {

struct ExportMember {
    std::string Number; // code page 932, as the list shows it
    int Face = 0;       // 0 to 3; others count as 0
};

// One line of the file: a stay of members[Member].
struct ExportRow {
    std::uint32_t Member = 0;
    Seconds First = 0;
    Seconds Last = 0;
    std::uint32_t Fills = 0;
};

// The lines of read, which holds the stays of members in their order: each
// stay with the fills of read.Fills it covers, newest first, then by number
// without regard to letter case.
std::vector<ExportRow> ExportRows(const StaysRead& read, const std::vector<ExportMember>& members);

// "2026-12-13T21:04:10+09:00": time in local time with the zone's offset.
// Lines of a file name many times of a few hours each; the zone is looked up
// once an hour of them, except in an hour where it changes.
class LocalTimeFormat {
public:
    void Append(std::string& out, Seconds time);

private:
    struct Hour {
        Seconds Start = -1;
        bool Uniform = false; // one offset for the whole hour
        long Offset = 0;
    };
    Hour m_hours[64];
};

// A field as RFC 4180 writes it: quoted when it holds a comma, a quote, a
// carriage return or a line feed.
void AppendField(std::string& out, std::string_view utf8);

class StaysExport {
public:
    enum class Outcome {
        Written,
        Cancelled,
        NotRead,    // the history file could not be read
        NotWritten, // the file could not be made or written
    };
    struct Result {
        Outcome What = Outcome::Written;
        int Error = 0;      // the system's error number, when not written
        std::string Detail; // the history's own words, when not read
        std::size_t Lines = 0;
    };

    StaysExport(std::string historyPath, std::vector<ExportMember> members, std::string path);

    // Reads the record and writes the file; a cancel, or any failure, leaves
    // a file already there as it was and no new one.
    Result Run();
    // From any thread, while Run runs or before: Run ends at the next batch
    // of lines, or once the record is read when it is reading.
    void Cancel();
    // From any thread: the stays read, once read, and the lines written.
    std::size_t Total() const { return m_total; }
    std::size_t Written() const { return m_written; }

    // Called on Run's thread after each batch of lines is written.
    std::function<void()> AfterBatch;

private:
    Database m_db;
    std::vector<ExportMember> m_members;
    std::string m_path;
    std::atomic<bool> m_cancel{false};
    std::atomic<std::size_t> m_total{0};
    std::atomic<std::size_t> m_written{0};
};

} // namespace history
