#pragma once
// The history's worker: one thread that owns the one connection to the
// history file and does all of its work in order, so that the window never
// waits for the disk. What it finds is handed back through post, from the
// worker's thread, as plain values; the caller moves it to its own thread.

#include "HistoryDatabase.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace history {

struct Status {
    bool Open = false;      // the file is open, or there is none yet to read
    bool Writable = false;  // fills are being recorded
    bool Recording = true;  // as the user asked
    history::Fault Fault = history::Fault::None;
    std::string Detail;     // the database's own words, for the log
    std::string Path;
    std::int64_t FileSize = 0; // the file and its WAL
    int Skipped = 0;        // fills that could not be recorded
};

struct Report {
    Status State;
    std::shared_ptr<const Snapshot> Data; // null when unchanged
    std::shared_ptr<const LatestPage> Latest; // the answer to AskLatestPage, alone
    // The answer to ReadStays, alone in its report: the state then is not
    // the latest.
    std::shared_ptr<const StaysRead> Stays;
};

// Which stays ReadStays reads: those of the numbers, over From up to To.
struct StaysAsk {
    std::vector<std::string> Numbers;
    Seconds From = 0;
    Seconds To = 0;
};

class Worker {
public:
    using Post = std::function<void(Report)>;
    using Clock = std::function<Seconds()>;

    Worker(std::string path, bool recording, Post post, Clock clock = {});
    ~Worker();
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    // Starts the thread, which opens the file, removes what is older than
    // 90 days and reads it, after what was asked before; until then asking
    // only queues, so that a program makes the thread after its first frame.
    void Start();
    // Before the start: the reports carry no snapshot, for a program that
    // only records (the background watcher) and shows nothing.
    void RecordOnly() { m_reads = false; }
    void Record(Fill fill);
    void SetRecording(bool on);
    void Clear();
    void RemoveOld();
    // Keeps what the background watcher last did; only while recording.
    void NoteWatcher(WatcherState state);
    // Reads the file again and hands over what it holds.
    void Reread();
    // Reads the newest fill, once what was asked before is done and the
    // file is open, and hands it over in a report of its own.
    void AskLatestPage();
    // Reads the stays asked for and hands them over in a report of their own.
    void ReadStays(StaysAsk ask);
    // Finishes what is queued, waiting at most timeout; a fill not written
    // by then is dropped. Gives the number of dropped fills.
    int Close(std::chrono::milliseconds timeout = std::chrono::seconds(2));

private:
    struct Job {
        enum Kind { Open, Fill, Recording, Clear, Remove, Read, Watcher, Latest, Stays } What;
        history::Fill Data;
        bool On = false;
        WatcherState Noted;
        StaysAsk Asked = {};
    };

    void post(Job job);
    void run();
    bool perform(Job& job);
    void report(bool read);
    void answerStays(StaysAsk& ask);
    bool openAsAsked();

    Database m_db;
    Post m_post;
    Clock m_clock;
    Status m_status;
    bool m_started = false;
    bool m_reads = true;
    std::shared_ptr<const LatestPage> m_latest; // read, not yet handed over

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    std::deque<Job> m_queue;
    bool m_stopping = false;
    bool m_abandon = false;
    bool m_finished = false;
    int m_dropped = 0;
    std::thread m_thread;
};

} // namespace history
