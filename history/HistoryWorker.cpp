/*
 * Runs the history file's work on one background thread: the public calls push Jobs onto a
 * mutex-guarded queue, run takes them in order, perform applies each to the database and the
 * status, and report posts the status, any latest page and, when worthwhile, a fresh snapshot
 * through the post callback. Stays jobs skip perform and are answered directly. Close sets
 * m_stopping so no job enters again, lets run drain the queue, and on timeout interrupts the
 * database and counts the recorded fills it drops.
 */
#include "HistoryWorker.h"

#include <algorithm>
#include <ctime>
#include <sys/stat.h>

namespace history {

namespace {

std::int64_t sizeOf(const std::string& path)
{
    struct stat info{};
    // A file that cannot be stat'ed counts as 0 bytes, so a missing WAL file adds nothing to
    // FileSize.
    return ::stat(path.c_str(), &info) == 0 ? info.st_size : 0;
}

} // namespace

Worker::Worker(std::string path, bool recording, Post post, Clock clock)
    : m_db(std::move(path)), m_post(std::move(post)), m_clock(clock ? std::move(clock) : Clock([] { return Seconds(std::time(nullptr)); }))
{
    m_status.Recording = recording;
    m_status.Path = m_db.Path();
}

Worker::~Worker()
{
    Close();
}

void Worker::post(Job job)
{
    {
        std::lock_guard lock(m_mutex);
        // Jobs posted once closing has begun are discarded.
        if (m_stopping)
            return;
        m_queue.push_back(std::move(job));
    }
    m_wake.notify_one();
}

void Worker::Start()
{
    {
        std::lock_guard lock(m_mutex);
        // Start works once: a second call, or one after Close, does nothing.
        if (m_stopping || m_thread.joinable())
            return;
        m_queue.push_back(Job{Job::Open, {}, false, {}});
        // A page asked for before the start is read from the file opened.
        std::stable_partition(m_queue.begin(), m_queue.end(), [](const Job& job) { return job.What != Job::Latest; });
    }
    m_thread = std::thread([this] { run(); });
}

void Worker::Record(Fill fill)
{
    post(Job{Job::Fill, std::move(fill), false, {}});
}

void Worker::SetRecording(bool on)
{
    post(Job{Job::Recording, {}, on, {}});
}

void Worker::Clear()
{
    post(Job{Job::Clear, {}, false, {}});
}

void Worker::RemoveOld()
{
    post(Job{Job::Remove, {}, false, {}});
}

void Worker::NoteWatcher(WatcherState state)
{
    post(Job{Job::Watcher, {}, false, state});
}

void Worker::Reread()
{
    post(Job{Job::Read, {}, false, {}});
}

void Worker::AskLatestPage()
{
    post(Job{Job::Latest, {}, false, {}});
}

void Worker::ReadStays(StaysAsk ask)
{
    post(Job{Job::Stays, {}, false, {}, std::move(ask)});
}

int Worker::Close(std::chrono::milliseconds timeout)
{
    if (!m_thread.joinable()) {
        // Never started: nothing was opened, and no fill was written.
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        for (const Job& left : m_queue)
            m_dropped += left.What == Job::Fill && m_status.Recording;
        m_queue.clear();
        return m_dropped;
    }
    {
        std::unique_lock lock(m_mutex);
        m_stopping = true;
        m_wake.notify_one();
        // m_finished is set by run only after the database is closed.
        if (!m_done.wait_for(lock, timeout, [this] { return m_finished; })) {
            // On timeout, m_abandon makes run stop after its current job, and Interrupt cuts the
            // running database call short.
            m_abandon = true;
            m_db.Interrupt();
            m_wake.notify_one();
        }
    }
    // Joined outside the lock, which run needs in order to finish.
    m_thread.join();
    return m_dropped;
}

void Worker::run()
{
    for (;;) {
        Job job;
        bool more = false;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return !m_queue.empty() || m_stopping; });
            // An empty queue here means closing has begun; otherwise run keeps draining the queue
            // even while stopping.
            if (m_abandon || m_queue.empty()) {
                for (const Job& left : m_queue)
                    m_dropped += left.What == Job::Fill && m_status.Recording;
                m_queue.clear();
                break;
            }
            job = std::move(m_queue.front());
            m_queue.pop_front();
            // Fills queued behind this one make reading it now needless.
            for (const Job& next : m_queue)
                more = more || next.What == Job::Fill;
        }
        // Stays answers change no status and send no status report.
        if (job.What == Job::Stays) {
            answerStays(job.Asked);
            continue;
        }
        const bool changed = perform(job);
        bool abandoned;
        {
            std::lock_guard lock(m_mutex);
            abandoned = m_abandon;
            // A fill that made no change while abandoning counts as dropped.
            if (abandoned && job.What == Job::Fill && !changed)
                m_dropped += 1;
        }
        if (!abandoned)
            report(changed && !more);
    }
    m_db.Close();
    std::lock_guard lock(m_mutex);
    m_finished = true;
    m_done.notify_all();
}

bool Worker::openAsAsked()
{
    // The database opens according to whether recording is on.
    bool opened = m_db.Open(m_status.Recording);
    m_status.Fault = m_db.LastFault();
    m_status.Detail = m_db.Detail();
    // Without room even for the file's index beside it, what was recorded
    // is still shown.
    if (!opened && m_status.Recording && m_status.Fault == Fault::DiskFull)
        opened = m_db.OpenAsStored();
    m_status.Open = opened;
    m_status.Writable = opened && m_db.Writable();
    return opened;
}

// True when what the pages show may have changed.
bool Worker::perform(Job& job)
{
    switch (job.What) {
    case Job::Open:
        // Marks that later recording switches must reopen the file.
        m_started = true;
        if (openAsAsked() && m_status.Writable) {
            // A removal that returns true is followed by a checkpoint; false with no fault means
            // nothing was removed.
            if (m_db.RemoveOld(m_clock()))
                m_db.Checkpoint();
            else if (m_db.LastFault() != Fault::None) {
                m_status.Fault = m_db.LastFault();
                m_status.Detail = m_db.Detail();
            }
        }
        return true;
    case Job::Recording:
        // The same choice on an open file changes nothing; on a closed one it retries the open.
        if (job.On == m_status.Recording && m_status.Open)
            return false;
        m_status.Recording = job.On;
        if (!m_started)
            return false; // the file is opened by the start
        openAsAsked();
        return true;
    case Job::Fill: {
        // Room may have been made since the disk was found full.
        if (!m_status.Writable && m_status.Recording && m_status.Fault == Fault::DiskFull)
            openAsAsked();
        if (!m_status.Writable) {
            // Counts as skipped only while recording is on, yet the list is still noted for who
            // reads as online.
            m_status.Skipped += m_status.Recording;
            m_db.Listed(job.Data.Time, job.Data.Numbers);
            return !job.Data.Numbers.empty(); // who reads as online has changed
        }
        if (m_db.Record(job.Data, LocalCell(job.Data.Time))) {
            m_status.Fault = Fault::None;
            // A new day of recording may let go what the day before kept.
            if (m_db.OpenedDay() && m_db.RemoveOld(m_clock()))
                m_db.Checkpoint();
            return true;
        }
        if (m_db.LastFault() == Fault::None)
            return !job.Data.Numbers.empty(); // not recorded by rule, yet listed now
        ++m_status.Skipped;
        m_status.Fault = m_db.LastFault();
        m_status.Detail = m_db.Detail();
        // A damaged or foreign file is closed so no later job writes to it.
        if (m_status.Fault == Fault::Damaged || m_status.Fault == Fault::NotHistory) {
            m_db.Close();
            m_status.Open = m_status.Writable = false;
        }
        return false;
    }
    case Job::Clear: {
        const bool recording = m_status.Recording;
        // To clear an unwritable file, recording is switched on for the open; when it was off, it
        // is switched back below and the file reopened as asked.
        if (!m_status.Writable) {
            m_status.Recording = true;
            openAsAsked();
        }
        if (m_status.Writable && !m_db.Clear()) {
            m_status.Fault = m_db.LastFault();
            m_status.Detail = m_db.Detail();
        }
        if (!recording) {
            m_status.Recording = false;
            m_db.Close(); // the last connection leaves no WAL behind
            openAsAsked();
        }
        return true;
    }
    case Job::Read:
        return true;
    case Job::Stays:
        return false; // answered on its own
    case Job::Watcher:
        // Reports a change only when the file is writable and NoteWatcher returns true.
        return m_status.Writable && m_db.NoteWatcher(job.Noted);
    case Job::Latest:
        // Returns false, yet the report after this job still carries m_latest.
        m_latest = std::make_shared<const LatestPage>(m_status.Open ? m_db.ReadLatestPage() : LatestPage{});
        return false;
    case Job::Remove:
        if (m_status.Writable && m_db.RemoveOld(m_clock()))
            m_db.Checkpoint();
        return true;
    }
    return false;
}

void Worker::answerStays(StaysAsk& ask)
{
    // With no post callback, the stays are not read at all.
    if (!m_post)
        return;
    Report report;
    report.Stays = std::make_shared<const StaysRead>(m_db.ReadStays(std::move(ask.Numbers), ask.From, ask.To));
    m_post(std::move(report));
}

void Worker::report(bool read)
{
    Report report;
    // The size includes the WAL file beside it.
    m_status.FileSize = sizeOf(m_db.Path()) + sizeOf(m_db.Path() + "-wal");
    report.State = m_status;
    report.Latest = std::move(m_latest);
    // A snapshot is read only when asked to and when m_reads allows it.
    if (read && m_reads)
        report.Data = std::make_shared<const Snapshot>(m_db.Read(m_clock()));
    if (m_post)
        m_post(std::move(report));
}

} // namespace history
