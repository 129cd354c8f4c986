#pragma once
// The online history on disk: one SQLite file, in WAL mode, its schema
// version in user_version and the program's mark in application_id. One
// object is one connection and is used from one thread only (the history's
// worker); everything here waits for the disk. A file that is not this
// program's history, or is damaged, is never written: the history is then
// unavailable and says why.

#include "History.h"
#include "Stays.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace history {

// Why the history cannot be used or written just now.
enum class Fault {
    None,
    FolderTakesNoFile, // no new file in the folder, or the file may not be written
    NotHistory,        // not a database, or another program's database
    Damaged,
    Newer, // made by a later version of the program
    DiskFull,
    Busy, // another copy held the file for too long
    Other,
};

struct Fill {
    Seconds Time = 0;
    int Interval = 180;
    std::vector<std::string> Numbers; // as the page listed them
};

// What the background watcher last did, kept in the history file so that
// the window can tell what happened while it was closed.
struct WatcherState {
    enum Fault { None, Connection, NoList, TooLarge, TimedOut, NotRecorded };
    Seconds Refreshed = 0; // the last refresh whose fill was recorded; 0 for none
    Seconds Failed = 0;    // the last refresh that failed; 0 for none
    int Failures = 0;      // failed refreshes in a row since the last recorded one
    Fault LastFault = None; // why the last failed refresh failed
    bool Known() const { return Refreshed != 0 || Failed != 0; }
    bool operator==(const WatcherState&) const = default;
};

// The newest fill in the file and the numbers it listed, as the page gave
// them; at 0 and listing nobody when the file holds no fill.
struct LatestPage {
    Seconds Time = 0;
    std::vector<std::string> Numbers;
};

struct MemberHistory {
    std::string Key;    // folded number
    std::string Number; // as first listed
    Seconds LastSeen = 0;
    // When last seen before the current span while listed on the latest
    // fill, else LastSeen; 0 for never.
    Seconds Previous = 0;
    bool ListedNow = false;
    int Usual = -1;
    std::array<std::uint16_t, CellCount> Listed{}; // in the last 28 days
};

// What the pages show, made on the worker and handed over whole.
struct Snapshot {
    Seconds Made = 0;
    Seconds LatestFill = 0;
    std::array<std::uint16_t, CellCount> Fills{}; // per cell, last 28 days
    std::vector<MemberHistory> Members;            // newest sighting first
    std::unordered_map<std::string, std::size_t> ByKey;
    WatcherState Watcher;

    const MemberHistory* Find(std::string_view number) const;
    HourCells CellsOf(const MemberHistory& member) const;
};

class Database {
public:
    static constexpr int SchemaVersion = 3;
    static constexpr std::int32_t ApplicationId = 0x51527848; // "QRxH"

    explicit Database(std::string path);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Opens the file for writing, making it when missing, or only for
    // reading (a missing file then stays missing and the history is empty).
    bool Open(bool writable);
    // Opens the file only for reading, as it stands when its WAL holds
    // nothing: for a disk without room even for the WAL's index.
    bool OpenAsStored();
    void Close();
    bool Writable() const { return m_writable; }

    // Records one fill in one transaction, at its time or, when a recorded
    // fill (this connection's or another's) has that second, at the next
    // second free. False when it was not written; Fault() then tells why
    // (None: a fill that lists nobody, which is not recorded by rule).
    bool Record(const Fill& fill, int cell);
    // Drops spans and fills that ended before cutoff, and members left
    // without a span.
    bool RemoveBefore(Seconds cutoff);
    // Drops what is more than the days kept older than both the newest fill
    // not later than now and the newest fill of an earlier local day: a clock
    // wrong on one day of recording (set ahead, or set back before every
    // fill) removes nothing a right clock would keep, and what a machine off
    // for months kept goes on its second day of recording.
    bool RemoveOld(Seconds now);
    // Whether the last fill recorded was the first of a local day other
    // than the newest fill's before it, which may let older records go.
    bool OpenedDay() const { return m_openedDay; }
    // Keeps what the background watcher last did, in place of what it kept.
    bool NoteWatcher(const WatcherState& state);
    // Empties every table and gives the space back.
    bool Clear();
    // Writes the WAL back into the file and empties it.
    bool Checkpoint();
    // Only the members listed on this run's latest fill, recorded or not,
    // read as online: a fill recorded before the start says nothing of now.
    void Listed(Seconds time, const std::vector<std::string>& numbers);
    Snapshot Read(Seconds now);
    // The newest fill, recorded by this copy or another.
    LatestPage ReadLatestPage();
    // The stays of numbers (as a list gives them) that reach into from..to,
    // the fills of that range and the first fill recorded, in one read.
    // A stay is listed when it holds this run's latest fill and that fill,
    // recorded, listed the number.
    StaysRead ReadStays(std::vector<std::string> numbers, Seconds from, Seconds to);

    history::Fault LastFault() const { return m_fault; }
    const std::string& Detail() const { return m_detail; }
    const std::string& Path() const { return m_path; }

    // From any thread: ends the statement running now, which then fails.
    void Interrupt();

private:
    struct Statements;

    bool open(bool writable, bool asStored);
    bool openOnce(bool writable, bool asStored);
    bool openConnection(bool writable, bool asStored);
    bool probe();
    bool check();
    bool migrate();
    bool prepare();
    bool loadState();
    WatcherState readWatcher();
    bool exec(const char* sql);
    bool fail(int code);
    int lastErrno() const;
    std::int64_t dataVersion();
    Seconds freeTime(Seconds time);
    static int busy(void* self, int attempt);

    std::string m_path;
    sqlite3* m_db = nullptr;
    std::atomic<sqlite3*> m_interruptible{nullptr};
    std::atomic<bool> m_interrupted{false};
    std::unique_ptr<Statements> m_statements;
    bool m_writable = false;
    history::Fault m_fault = history::Fault::None;
    std::string m_detail;

    HistoryRecord m_record;
    Seconds m_newest = 0; // the latest time of any recorded fill
    bool m_openedDay = false;
    std::unordered_map<std::string, std::int64_t> m_ids; // folded number -> member id
    bool m_stateLoaded = false;
    Seconds m_listedAt = 0;
    std::unordered_set<std::string> m_listedNow; // folded numbers
    Seconds m_recordedAt = 0; // this run's latest fill as recorded; 0 when it was not
    std::int64_t m_dataVersion = -1;
};

} // namespace history
