// Start-up and close of the whole program, seen from outside: the program
// file, copied into a scratch folder of its own, is started under a private
// Xvfb server with no member files and with a profile file of 100,000 entries
// (about 31 MB), beside a Qt main window that shows one Japanese label. The
// close is timed with a profile file it may leave as it is (the program wrote
// it, and the session changed nothing), with one whose one line it writes
// anew (that line stored with an LF end, which the program writes as CR LF:
// the close then writes the file as after a session that fetched one
// profile, the other lines from where they were loaded), and with one it
// must write again line by line (LF line ends throughout). Each close is set
// beside a script's safe save of the same bytes. The cache's load is timed
// by a close asked for as soon as the window shows, which waits for the
// load: the run with the cache against one with a cache of one entry, which
// waits for the first frame alike; the difference is set beside a plain read
// of the file into memory by a fresh process (dd). A
// start ends when the X server reports the first top-level window mapped (a
// MapNotify on the root window), which needs nothing from the program and
// costs the program nothing; a close
// runs from a WM_DELETE_WINDOW message, as a window manager sends it, until
// the process has ended. Each figure is the median of its runs, and the runs
// of the kinds being compared take turns, so that a slower moment of the
// shared machine falls on all of them alike. The start with a 90-day history
// file is set beside the start without files, and that start beside a second
// one of the same kind, whose ratio shows how finely the machine measures.

#include "BenchData.h"
#include "BenchSummary.h"
#include "FileContents.h"
#include "MemberFileText.h"
#include "MemberStore.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <random>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kRuns = 11;
// Rounds of the starts that are only timed to the first frame; they are
// short, so more of them fit, and the machine's slower spells, which last
// a few starts, fall on their median less.
constexpr int kStartRounds = 31;

struct Server {
    pid_t Pid = -1;
    std::string Name;
    xcb_connection_t* Connection = nullptr;
    xcb_window_t Root = 0;
    xcb_atom_t Protocols = 0;
    xcb_atom_t DeleteWindow = 0;
};
Server g_server;

xcb_atom_t atom(const char* name)
{
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(g_server.Connection, xcb_intern_atom(g_server.Connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t result = reply ? reply->atom : 0;
    std::free(reply);
    return result;
}

bool startServer()
{
    int fds[2];
    if (::pipe(fds) != 0)
        return false;
    g_server.Pid = ::fork();
    if (g_server.Pid == 0) {
        ::close(fds[0]);
        const std::string fd = std::to_string(fds[1]);
        ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    // The server writes the number and its line end separately, and fails
    // when the pipe has closed in between: read up to the line end.
    std::string number;
    char c = 0;
    for (ssize_t n; (n = ::read(fds[0], &c, 1)) != 0 && c != '\n';) {
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            break;
        number += c;
    }
    ::close(fds[0]);
    if (number.empty() || c != '\n')
        return false;
    g_server.Name = ":" + number;
    g_server.Connection = xcb_connect(g_server.Name.c_str(), nullptr);
    if (xcb_connection_has_error(g_server.Connection))
        return false;
    g_server.Root = xcb_setup_roots_iterator(xcb_get_setup(g_server.Connection)).data->root;
    const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(g_server.Connection, g_server.Root, XCB_CW_EVENT_MASK, &mask);
    g_server.Protocols = atom("WM_PROTOCOLS");
    g_server.DeleteWindow = atom("WM_DELETE_WINDOW");
    xcb_flush(g_server.Connection);
    return true;
}

void stopServer()
{
    if (g_server.Connection)
        xcb_disconnect(g_server.Connection);
    if (g_server.Pid > 0) {
        ::kill(g_server.Pid, SIGTERM);
        ::waitpid(g_server.Pid, nullptr, 0);
    }
}

// The next event, or nullptr after timeout seconds without one.
xcb_generic_event_t* nextEvent(double timeout)
{
    const Clock::time_point until = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(timeout));
    for (;;) {
        if (xcb_generic_event_t* event = xcb_poll_for_event(g_server.Connection))
            return event;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        if (left <= 0)
            return nullptr;
        pollfd watch{xcb_get_file_descriptor(g_server.Connection), POLLIN, 0};
        ::poll(&watch, 1, static_cast<int>(left));
    }
}

void drainEvents()
{
    while (xcb_generic_event_t* event = xcb_poll_for_event(g_server.Connection))
        std::free(event);
}

// The processor time every thread of the process still running has taken,
// from the scheduler's own count in nanoseconds.
double cpuSeconds(pid_t pid)
{
    double seconds = 0;
    std::error_code error;
    for (const fs::directory_entry& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        std::ifstream stat(task.path() / "schedstat");
        long long nanoseconds = 0;
        if (stat >> nanoseconds)
            seconds += double(nanoseconds) * 1e-9;
    }
    return seconds;
}

struct Run {
    double Start = 0; // seconds to the first mapped window, 0 on failure
    double StartCpu = 0; // processor seconds the program had taken by then
    double Close = 0; // seconds from the close request to the process's end
    double Ended = 0; // seconds from the start to the process's end
};

// Starts program in its folder, waits for its window, then closes it (or
// kills it when close is false), at once when early.
Run runOnce(const std::string& program, bool close, bool early = false)
{
    Run run;
    drainEvents();
    std::vector<std::string> variables{"DISPLAY=" + g_server.Name, "QT_QPA_PLATFORM=xcb"};
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "DISPLAY=", 8) != 0 && std::strncmp(*e, "QT_QPA_PLATFORM=", 16) != 0)
            variables.emplace_back(*e);
    std::vector<char*> environment;
    for (std::string& v : variables)
        environment.push_back(v.data());
    environment.push_back(nullptr);
    std::string argument0 = program;
    char* argv[] = {argument0.data(), nullptr};

    const Clock::time_point started = Clock::now();
    pid_t pid = -1;
    if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environment.data()) != 0)
        return run;
    xcb_window_t window = 0;
    while (xcb_generic_event_t* event = nextEvent(30)) {
        if ((event->response_type & 0x7F) == XCB_MAP_NOTIFY) {
            const auto* map = reinterpret_cast<xcb_map_notify_event_t*>(event);
            if (!map->override_redirect)
                window = map->window;
        }
        std::free(event);
        if (window)
            break;
    }
    if (window) {
        run.Start = std::chrono::duration<double>(Clock::now() - started).count();
        run.StartCpu = cpuSeconds(pid);
    }
    if (window && close) {
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window;
        message.type = g_server.Protocols;
        message.data.data32[0] = g_server.DeleteWindow;
        message.data.data32[1] = XCB_CURRENT_TIME;
        // The work left after the window is mapped (its first paint, the
        // cache's load) ends first, so that the close is timed alone.
        if (!early)
            ::usleep(1'000'000);
        const Clock::time_point closing = Clock::now();
        xcb_send_event(g_server.Connection, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
        xcb_flush(g_server.Connection);
        int status = 0;
        for (int waited = 0; waited < 30'000; ++waited) {
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                run.Close = std::chrono::duration<double>(Clock::now() - closing).count();
                run.Ended = std::chrono::duration<double>(Clock::now() - started).count();
                pid = -1;
                break;
            }
            ::usleep(500);
        }
    }
    if (pid > 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    // What an ended program leaves to others, the X server's freeing of its
    // windows and the system's of its memory, is done before the next start,
    // so that it falls into none of them.
    while (window) {
        xcb_generic_event_t* event = nextEvent(2);
        if (!event)
            break;
        const bool destroyed = (event->response_type & 0x7F) == XCB_DESTROY_NOTIFY
            && reinterpret_cast<xcb_destroy_notify_event_t*>(event)->window == window;
        std::free(event);
        if (destroyed)
            break;
    }
    ::usleep(50'000);
    return run;
}

double median(std::vector<double> values)
{
    values.erase(std::remove(values.begin(), values.end(), 0.0), values.end());
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct Figures {
    double EmptyWindow = 0;
    double NoFiles = 0;
    double WithCache = 0;
    double BareInCloseLoop = 0; // the start without files the cache's start is set beside
    double CloseNoFiles = 0;
    double CloseWithCache = 0;
    double CloseOneChanged = 0;
    double CloseRewritingCache = 0;
    double PlainWrite = 0;
    // Start to end with a close asked for at once, with a cache of one
    // entry and with the whole cache: the load's share.
    double EarlySmallCache = 0;
    double EarlyWithCache = 0;
    double PlainRead = 0;
    std::size_t CacheBytes = 0;
    // To the first frame with the 90-day history and without it, by the
    // clock and by processor time, and a second start without anything, the
    // same kind as the first: how far two medians of one kind lie apart.
    double WithHistory = 0;
    double WithoutHistory = 0;
    double WithHistoryCpu = 0;
    double WithoutHistoryCpu = 0;
    double NoFilesAgain = 0;
    long long HistorySpans = 0;
};
Figures g_figures;
fs::path g_scratch;

// The program file alone in a folder of its own, so that the files it reads
// and writes beside itself are the benchmark's.
std::string programIn(const std::string& folder)
{
    const fs::path directory = g_scratch / folder;
    fs::create_directories(directory);
    const fs::path copy = directory / "quorrix";
    fs::copy_file(QUORRIX_PROGRAM, copy, fs::copy_options::overwrite_existing);
    return copy.string();
}

// Removes what a close wrote, keeping the program file and the profile file
// (which the close left as it was).
void tidy(const std::string& program, bool keepProfiles)
{
    for (const fs::directory_entry& entry : fs::directory_iterator(fs::path(program).parent_path())) {
        const std::string name = entry.path().filename().string();
        if (name != "quorrix" && !(keepProfiles && name == "Prof.TXT"))
            fs::remove(entry.path());
    }
}

// The plain write is a safe replacement of a file of the cache's size, as
// the close's save is: the bytes go to a new file, which is synced and takes
// the old one's place by a rename, and the directory is synced. Writing into
// a fresh file alone would leave out the freeing of the old file's blocks,
// which every safe replacement of an existing file pays for.
double plainWriteSeconds(const std::string& bytes)
{
    const std::string path = (g_scratch / "plain.TXT").string();
    const std::string temporary = (g_scratch / ".plain.TXT.new").string();
    const Clock::time_point started = Clock::now();
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    bool written = fd >= 0 && ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) && ::fsync(fd) == 0;
    if (fd >= 0)
        ::close(fd);
    written = written && ::rename(temporary.c_str(), path.c_str()) == 0;
    if (const int dir = ::open(g_scratch.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    return written ? seconds : 0;
}

// A plain read of the whole file into memory by a fresh process, from its
// start to its end: dd with one buffer of the file's size, as the program
// reads the cache into one block (the bytes thrown away after).
double plainReadSeconds(const std::string& path, std::size_t size)
{
    std::string dd = "dd";
    std::string input = "if=" + path;
    std::string output = "of=/dev/null";
    std::string block = "bs=" + std::to_string(size + 1);
    std::string quiet = "status=none";
    char* argv[] = {dd.data(), input.data(), output.data(), block.data(), quiet.data(), nullptr};
    const Clock::time_point started = Clock::now();
    pid_t pid = -1;
    if (::posix_spawnp(&pid, "dd", nullptr, nullptr, argv, environ) != 0)
        return 0;
    int status = 0;
    ::waitpid(pid, &status, 0);
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : 0;
}

void StartUpAndClose(benchmark::State& state)
{
    const std::string cache = memberfile::JoinLines(bench::ProfileLines(1'000'000'000, 100'000));
    g_figures.CacheBytes = cache.size();
    const std::string empty = (g_scratch / "empty_window").string();
    fs::copy_file(QUORRIX_EMPTY_WINDOW, empty, fs::copy_options::overwrite_existing);
    std::string lfCache;
    lfCache.reserve(cache.size());
    for (const char c : cache)
        if (c != '\r')
            lfCache += c;
    // One line in the middle ends with LF alone.
    std::string oneLfCache = cache;
    {
        const std::size_t at = oneLfCache.find("\r\n", oneLfCache.size() / 2);
        oneLfCache.erase(at, 1);
    }
    const std::string bare = programIn("bare");
    const std::string starting = programIn("starting");
    const std::string small = programIn("small");
    const std::string cached = programIn("cached");
    const std::string oneChanged = programIn("onechanged");
    const std::string rewriting = programIn("rewriting");
    const std::string withHistory = programIn("history");
    const std::string historyFile = (fs::path(withHistory).parent_path() / "History.db").string();
    const std::string storedHistory = (g_scratch / "History.db").string();
    g_figures.HistorySpans = bench::NinetyDaysHistory(storedHistory, std::time(nullptr));
    const std::string historyBytes = qx::ReadFileContents(storedHistory).value_or(std::string());
    const std::string cachedFile = (fs::path(cached).parent_path() / "Prof.TXT").string();
    const std::string oneChangedFile = (fs::path(oneChanged).parent_path() / "Prof.TXT").string();
    const std::string rewritten = (fs::path(rewriting).parent_path() / "Prof.TXT").string();
    qx::ReplaceFileContents(cachedFile, cache);
    qx::ReplaceFileContents((fs::path(small).parent_path() / "Prof.TXT").string(), cache.substr(0, cache.find("\r\n") + 2));
    plainWriteSeconds(cache); // the file each plain write replaces

    for (auto _ : state) {
        // The starts compared with each other take turns in an order drawn
        // anew for every round, so that none of them always follows the same
        // one, and every round begins alike: the history file each start
        // with it finds is written through to the disk first, as a file kept
        // from earlier runs is, so that the system's writing of a fresh copy
        // does not fall into whichever start comes next. Each program is
        // killed as soon as its window shows, and what it left is removed.
        enum Kind { Label, NoFiles, NoFilesAgain, History, Kinds };
        const std::string programs[Kinds] = {empty, starting, starting, withHistory};
        std::vector<double> starts[Kinds], cpu[Kinds];
        std::mt19937 shuffler(12);
        int order[Kinds] = {Label, NoFiles, NoFilesAgain, History};
        for (int round = 0; round < kStartRounds; ++round) {
            qx::ReplaceFileContents(historyFile, historyBytes);
            std::shuffle(std::begin(order), std::end(order), shuffler);
            for (const int kind : order) {
                const Run run = runOnce(programs[kind], false);
                if (kind != Label)
                    tidy(programs[kind], false);
                starts[kind].push_back(run.Start);
                cpu[kind].push_back(run.StartCpu);
            }
        }
        g_figures.EmptyWindow = median(starts[Label]);
        g_figures.NoFiles = median(starts[NoFiles]);
        g_figures.NoFilesAgain = median(starts[NoFilesAgain]);
        g_figures.WithoutHistory = g_figures.NoFiles;
        g_figures.WithHistory = median(starts[History]);
        g_figures.WithoutHistoryCpu = median(cpu[NoFiles]);
        g_figures.WithHistoryCpu = median(cpu[History]);

        std::vector<double> bareStarts, cachedStarts, bareCloses, cachedCloses, oneChangedCloses, rewritingCloses, writes;
        std::vector<double> earlySmall, earlyCached, reads;
        for (int i = 0; i < kRuns; ++i) {
            const Run b = runOnce(bare, true);
            tidy(bare, false);
            const Run c = runOnce(cached, true);
            tidy(cached, true);
            // Each close wrote its file with CR LF, which it would leave alone.
            qx::ReplaceFileContents(oneChangedFile, oneLfCache);
            const Run o = runOnce(oneChanged, true);
            tidy(oneChanged, false);
            qx::ReplaceFileContents(rewritten, lfCache);
            const Run r = runOnce(rewriting, true);
            tidy(rewriting, false);
            const Run eb = runOnce(small, true, true);
            tidy(small, true);
            const Run ec = runOnce(cached, true, true);
            tidy(cached, true);
            bareStarts.push_back(b.Start);
            bareCloses.push_back(b.Close);
            cachedStarts.push_back(c.Start);
            cachedCloses.push_back(c.Close);
            oneChangedCloses.push_back(o.Close);
            rewritingCloses.push_back(r.Close);
            earlySmall.push_back(eb.Ended);
            earlyCached.push_back(ec.Ended);
            writes.push_back(plainWriteSeconds(cache));
            reads.push_back(plainReadSeconds(cachedFile, cache.size()));
        }
        // The cache's start is set beside the starts of the same loop.
        g_figures.BareInCloseLoop = median(bareStarts);
        g_figures.WithCache = median(cachedStarts);
        g_figures.CloseNoFiles = median(bareCloses);
        g_figures.CloseWithCache = median(cachedCloses);
        g_figures.CloseOneChanged = median(oneChangedCloses);
        g_figures.CloseRewritingCache = median(rewritingCloses);
        g_figures.PlainWrite = median(writes);
        g_figures.EarlySmallCache = median(earlySmall);
        g_figures.EarlyWithCache = median(earlyCached);
        g_figures.PlainRead = median(reads);
    }
    const Figures& f = g_figures;
    if (f.EmptyWindow == 0 || f.NoFiles == 0 || f.NoFilesAgain == 0 || f.BareInCloseLoop == 0 || f.WithCache == 0 || f.CloseNoFiles == 0 || f.CloseWithCache == 0 || f.CloseOneChanged == 0
        || f.CloseRewritingCache == 0 || f.EarlySmallCache == 0 || f.EarlyWithCache == 0 || f.WithHistory == 0)
        state.SkipWithError("a start or a close did not complete");
    state.counters["empty_ms"] = f.EmptyWindow * 1e3;
    state.counters["nofiles_ms"] = f.NoFiles * 1e3;
    state.counters["nofiles_again_ms"] = f.NoFilesAgain * 1e3;
    state.counters["cache_ms"] = f.WithCache * 1e3;
    state.counters["close_ms"] = f.CloseNoFiles * 1e3;
    state.counters["close_cache_ms"] = f.CloseWithCache * 1e3;
    state.counters["close_one_ms"] = f.CloseOneChanged * 1e3;
    state.counters["close_rewrite_ms"] = f.CloseRewritingCache * 1e3;
    state.counters["loaded_ms"] = (f.EarlyWithCache - f.EarlySmallCache) * 1e3;
    state.counters["read_ms"] = f.PlainRead * 1e3;
    state.counters["write_ms"] = f.PlainWrite * 1e3;
    state.counters["history_ms"] = f.WithHistory * 1e3;
    state.counters["history_cpu_ms"] = f.WithHistoryCpu * 1e3;
    state.counters["nofiles_cpu_ms"] = f.WithoutHistoryCpu * 1e3;
}
BENCHMARK(StartUpAndClose)->Unit(benchmark::kMillisecond)->Iterations(1);

std::string ratio(double value, const char* extra = "")
{
    char text[64];
    std::snprintf(text, sizeof text, "%.2fx%s", value, extra);
    return text;
}

} // namespace

int main(int argc, char** argv)
{
    std::string scratch = (fs::temp_directory_path() / "quorrix-start-XXXXXX").string();
    if (!::mkdtemp(scratch.data())) {
        std::perror("mkdtemp");
        return 2;
    }
    g_scratch = scratch;
    if (!startServer()) {
        std::fprintf(stderr, "cannot start Xvfb\n");
        stopServer();
        return 2;
    }
    const int result = bench::RunBenchmarks(argc, argv, [](bench::BenchSummary& summary) {
        const Figures& f = g_figures;
        if (f.EmptyWindow > 0 && f.NoFiles > 0)
            summary.Row("start, no files vs a window with one Japanese label", "<= 1.10x",
                        ratio(f.NoFiles / f.EmptyWindow, (" (" + bench::FormatSeconds(f.NoFiles) + " vs " + bench::FormatSeconds(f.EmptyWindow) + ")").c_str()),
                        f.NoFiles / f.EmptyWindow <= 1.1);
        if (f.NoFiles > 0 && f.NoFilesAgain > 0)
            summary.Row("start, no files vs the same start again (information)", "-",
                        ratio(f.NoFilesAgain / f.NoFiles, (" (" + bench::FormatSeconds(f.NoFilesAgain) + " vs " + bench::FormatSeconds(f.NoFiles) + ")").c_str()),
                        true);
        if (f.BareInCloseLoop > 0 && f.WithCache > 0)
            summary.Row("start, 31 MB cache vs no files", "<= 1.10x",
                        ratio(f.WithCache / f.BareInCloseLoop, (" (+" + bench::FormatSeconds(f.WithCache - f.BareInCloseLoop) + ")").c_str()),
                        f.WithCache / f.BareInCloseLoop <= 1.1);
        if (f.EarlySmallCache > 0 && f.EarlyWithCache > 0 && f.PlainRead > 0) {
            const double added = f.EarlyWithCache - f.EarlySmallCache;
            summary.Row("cache loaded and indexed vs a plain read by a fresh process", "<= 1.50x",
                        ratio(added / f.PlainRead, (" (+" + bench::FormatSeconds(added) + " vs " + bench::FormatSeconds(f.PlainRead) + ")").c_str()),
                        added <= 1.5 * f.PlainRead);
        }
        if (f.WithoutHistory > 0 && f.WithHistory > 0)
            summary.Row("start to the first frame, 90-day history vs none", "<= 1.05x",
                        ratio(f.WithHistory / f.WithoutHistory,
                              (" (" + bench::FormatSeconds(f.WithHistory) + " vs " + bench::FormatSeconds(f.WithoutHistory) + ", " +
                               std::to_string(f.HistorySpans) + " spans)").c_str()),
                        f.WithHistory / f.WithoutHistory <= 1.05);
        if (f.WithoutHistoryCpu > 0 && f.WithHistoryCpu > 0)
            summary.Row("processor time to the first frame, 90-day history vs none", "<= 1.05x",
                        ratio(f.WithHistoryCpu / f.WithoutHistoryCpu,
                              (" (" + bench::FormatSeconds(f.WithHistoryCpu) + " vs " + bench::FormatSeconds(f.WithoutHistoryCpu) + ")").c_str()),
                        f.WithHistoryCpu / f.WithoutHistoryCpu <= 1.05);
        const auto closeRow = [&](const char* what, double close, const char* target, double factor) {
            if (f.CloseNoFiles <= 0 || close <= 0 || f.PlainWrite <= 0)
                return;
            const double added = close - f.CloseNoFiles;
            summary.Row(what, target,
                        ratio(added / f.PlainWrite, (" (+" + bench::FormatSeconds(added) + " vs " + bench::FormatSeconds(f.PlainWrite) + ")").c_str()),
                        added <= factor * f.PlainWrite);
        };
        closeRow("close, cache as loaded vs a safe save", f.CloseWithCache, "<= 1.10x", 1.1);
        closeRow("close, one entry changed vs a safe save", f.CloseOneChanged, "<= 1.25x", 1.25);
        closeRow("close, every line written anew vs a safe save", f.CloseRewritingCache, "<= 1.25x", 1.25);
    });
    stopServer();
    fs::remove_all(g_scratch);
    return result;
}
