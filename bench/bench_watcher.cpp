// The background watcher beside the window it stands in for while the window
// is closed. Resident memory: the real quorrix-watch after its first refresh
// (to a proxy that refuses it) beside the real quorrix on a display of its
// own (Xvfb, as a user's window is shown) after its start, each copied into a folder of its own without
// files and run as a process of its own. Processor time of one refresh, from
// the page's answer to the fill recorded in the history file: the watcher's
// own RecordPage beside the window's ParseOnlineList with its rows shown and
// the history's answer taken in, both in this process on the same full list
// pages (as many rows as the scan's window holds, about 680: no page lists
// 2,000), each page one member in twenty different from the one before, the
// two sides' fills taken in turns.

#include "BackgroundWatcher.h"
#include "BenchData.h"
#include "BenchSummary.h"
#include "FileLocations.h"
#include "HistoryQuery.h"
#include "HistoryService.h"
#include "TWebPhoneForm.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Resident memory -----------------------------------------------------------

// A loopback port that nothing listens on.
int closedPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), size);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    ::close(fd);
    return ntohs(address.sin_port);
}

// A process's resident bytes, and those of them that are its own: the
// shared libraries' pages that other programs map too are not.
struct Resident {
    long long All = 0;
    long long Anonymous = 0;
};

Resident residentOf(qint64 pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    Resident bytes;
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0)
            bytes.All = std::atoll(line.c_str() + 6) * 1024;
        else if (line.rfind("RssAnon:", 0) == 0)
            bytes.Anonymous = std::atoll(line.c_str() + 8) * 1024;
    }
    return bytes;
}

// The window's settings as the watcher reads them: the watch going on in the
// background, its fetches refused by the proxy.
QByteArray watcherSettings()
{
    return "[WATCH]\r\nUSE=1\r\nINTERVAL=30\r\nBACKGROUND=1\r\n[Proxy]\r\nUSE=1\r\nADDR=127.0.0.1\r\nPORT=" + QByteArray::number(closedPort())
        + "\r\n";
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A display for the window, as the user's: an X server of the bench's own.
class Display {
public:
    Display()
    {
        m_server.start("Xvfb", {"-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"});
        if (m_server.waitForStarted(10000) && m_server.waitForReadyRead(10000))
            m_name = ':' + QString::fromLatin1(m_server.readLine().trimmed());
    }
    ~Display()
    {
        m_server.terminate();
        m_server.waitForFinished(5000);
    }
    // Empty when no X server could be started.
    const QString& Name() const { return m_name; }

private:
    QProcess m_server;
    QString m_name;
};

// Both programs run without a session bus, as a watcher started at a text
// console would: neither holds a connection to it. The window is shown on
// display, or offscreen where there is none.
QProcessEnvironment quietEnvironment(const QString& display)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove("DBUS_SESSION_BUS_ADDRESS");
    environment.remove("XDG_RUNTIME_DIR");
    if (display.isEmpty()) {
        environment.insert("QT_QPA_PLATFORM", "offscreen");
    } else {
        environment.insert("QT_QPA_PLATFORM", "xcb");
        environment.insert("DISPLAY", display);
    }
    return environment;
}

// Starts program copied into a folder of its own, waits until ready says it
// has done what it does at its start, reads its resident memory and ends it
// as the session would. Nothing when it did not get there.
Resident residentAfterStart(const char* program, const QByteArray& settings, const std::function<bool(const QString& folder)>& ready,
                           const QString& display = {})
{
    QTemporaryDir folder;
    const QString copy = folder.filePath(QFileInfo(QString::fromLocal8Bit(program)).fileName());
    if (!QFile::copy(QString::fromLocal8Bit(program), copy) || (!settings.isEmpty() && !writeFile(folder.filePath("quorrix.INI"), settings)))
        return {};
    QProcess process;
    process.setProcessEnvironment(quietEnvironment(display));
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(copy, {});
    if (!process.waitForStarted(5000))
        return {};
    QDeadlineTimer deadline(10000);
    while (!ready(folder.path()) && !deadline.hasExpired() && process.state() == QProcess::Running)
        process.waitForFinished(50);
    const Resident bytes = process.state() == QProcess::Running && !deadline.hasExpired() ? residentOf(process.processId()) : Resident{};
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
    return bytes;
}

Resident watcherResident()
{
    // The first refresh is over once its outcome is kept in the history file.
    return residentAfterStart(QUORRIX_WATCHER, watcherSettings(), [](const QString& folder) {
        return QFile::exists(folder + "/History.db") && queryHistoryFile(folder + "/History.db", "SELECT count(*) FROM watcher") == "1";
    });
}

Resident windowResident(const QString& display)
{
    // The window has shown its first frame and opened its history well
    // within this time.
    QDeadlineTimer shown(2000);
    return residentAfterStart(QUORRIX_PROGRAM, {}, [&shown](const QString&) { return shown.hasExpired(); }, display);
}

std::vector<Resident> g_watcherBytes;
std::vector<Resident> g_windowBytes;

// A process's resident memory varies by a megabyte or so from one start to
// the next; the figures are medians of this many starts of each, by turns.
constexpr int kStarts = 3;

void ResidentAfterStart(benchmark::State& state)
{
    const Display display;
    for (auto _ : state) {
        for (int i = 0; i < kStarts; ++i) {
            g_watcherBytes.push_back(watcherResident());
            g_windowBytes.push_back(windowResident(display.Name()));
        }
    }
    const auto failed = [](const std::vector<Resident>& runs) {
        return std::any_of(runs.begin(), runs.end(), [](const Resident& run) { return run.All == 0; });
    };
    if (failed(g_watcherBytes) || failed(g_windowBytes))
        state.SkipWithError("a program did not start as asked");
    state.counters["watcher_MB"] = static_cast<double>(g_watcherBytes.back().All) / 1e6;
    state.counters["window_MB"] = static_cast<double>(g_windowBytes.back().All) / 1e6;
}
BENCHMARK(ResidentAfterStart)->Unit(benchmark::kMillisecond)->Iterations(1);

// The median of each figure over the runs; nothing when one failed.
Resident median(const std::vector<Resident>& runs)
{
    const auto middle = [&runs](long long Resident::*field) -> long long {
        std::vector<long long> values;
        for (const Resident& run : runs)
            values.push_back(run.*field);
        std::sort(values.begin(), values.end());
        return values.empty() || values.front() == 0 ? 0 : values[values.size() / 2];
    };
    return {middle(&Resident::All), middle(&Resident::Anonymous)};
}

// One refresh's processor time -----------------------------------------------

// Consecutive pages differ in one member in twenty, so that each record
// opens and closes spans as a watched directory's do.
long long g_shift = 1;
constexpr long long kFirstNumber = 7'000'000'000;

// The n-th page of the run; both sides are given the same pages in turn.
std::string pageAt(long long n)
{
    return bench::ListPage(kFirstNumber + n * g_shift);
}

// Fills made before the measured ones at each run of a side, so that the
// first fill's lookups and the history's first write are not measured.
constexpr int kWarmFills = 2;
// Each fill needs a second of its own, so a run takes about a second a fill.
constexpr int kFills = 8;

double processSeconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// The history records one fill a second: a fill in the second of one
// recorded before is moved on to the next second free. Waits in the event
// loop for the clock's next second, so that each fill keeps the clock's
// time and whatever the last fill left to do is done before the next.
void awaitNextSecond()
{
    const std::time_t now = std::time(nullptr);
    while (std::time(nullptr) == now) {
        timespec clock{};
        ::clock_gettime(CLOCK_REALTIME, &clock);
        QEventLoop loop;
        QTimer::singleShot(int(1000 - clock.tv_nsec / 1'000'000) + 5, &loop, &QEventLoop::quit);
        loop.exec();
    }
}

// Takes in the history's answers until reports reaches wanted, then whatever
// they posted (the rows and pages redrawn).
bool awaitReports(const int& reports, int wanted)
{
    QDeadlineTimer deadline(5000);
    while (reports < wanted && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    QCoreApplication::processEvents();
    return reports >= wanted;
}

// Lets whatever the last fill posted or left to its history's thread be done,
// so that none of it is counted to the fill after.
void settle()
{
    QEventLoop loop;
    QTimer::singleShot(100, &loop, &QEventLoop::quit);
    loop.exec();
}

// A side of the comparison: a folder whose history file takes its fills, the
// count of fills given so far (all recorded, or the side fails), the
// history's answers so far, and the processor time of each measured fill.
struct Side {
    QTemporaryDir Folder;
    long long Fills = 0;
    int Reports = 0;
    std::vector<double> Seconds;
    std::string Program() const { return Folder.filePath("quorrix").toStdString(); }
    QString History() const { return Folder.filePath("History.db"); }
    bool AllRecorded() const { return queryHistoryFile(History(), "SELECT count(*) FROM fills") == QString::number(Fills); }
};
Side* g_window = nullptr;
Side* g_watcher = nullptr;
int g_rows = 0; // as the window shows them

// Gives the side its next page through fill, which hands it over and tells
// how many answers of the history's to wait for, and times it in processor
// time of the whole process, the history's thread included. False when the
// history did not answer as told: an answer more than told would end a
// fill's time too soon, so none may come between the fills.
bool fillOnce(Side& side, const std::function<int(std::string)>& fill, double* seconds = nullptr)
{
    std::string page = pageAt(side.Fills++);
    const double started = processSeconds();
    const int settled = side.Reports + fill(std::move(page));
    const bool answered = awaitReports(side.Reports, settled);
    if (seconds)
        *seconds = processSeconds() - started;
    settle();
    return answered && side.Reports == settled;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The window and the watcher in this process, each on a folder of its own,
// given the same pages in turns: whatever else the machine does meanwhile
// weighs on both sides alike. Which side goes first changes each time.
void Refresh(benchmark::State& state)
{
    TWebPhoneForm form(nullptr, FileLocations::ForProgram(g_window->Program()));
    form.show();
    QObject::connect(form.History, &HistoryService::Changed, [] { ++g_window->Reports; });
    // The history opens after the first frame; the first fill starts it
    // otherwise, which is not what is measured.
    if (!awaitReports(g_window->Reports, g_window->Reports + 1)) {
        state.SkipWithError("the window's history did not open");
        return;
    }
    // A minute for each of the watch's seconds: the refresh after the
    // first one, which the refusing proxy fails, falls after the run.
    BackgroundWatcher watcher(g_watcher->Program(), std::chrono::minutes(1));
    if (watcher.Begin() != BackgroundWatcher::Begun::Watching) {
        state.SkipWithError("the watcher did not begin");
        return;
    }
    QObject::connect(watcher.findChild<HistoryService*>(), &HistoryService::Changed, [] { ++g_watcher->Reports; });
    QDeadlineTimer deadline(5000);
    while (queryHistoryFile(g_watcher->History(), "SELECT count(*) FROM watcher") != "1" && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    if (deadline.hasExpired()) {
        state.SkipWithError("the first refresh did not end");
        return;
    }
    settle();

    // The window's answer: the fill recorded, with the pages' snapshot read
    // again. The watcher's two: the fill recorded, and the refresh noted as
    // its latest.
    const auto windowFill = [&form](std::string page) {
        form.ParseOnlineList(std::move(page));
        return 1;
    };
    const auto watcherFill = [&watcher](std::string page) {
        watcher.RecordPage(page);
        return 2;
    };
    // Each history file records one fill a second, and the first fill's
    // lookups and first write are not what is measured.
    for (int i = 0; i < kWarmFills; ++i) {
        awaitNextSecond();
        if (!fillOnce(*g_window, windowFill) || !fillOnce(*g_watcher, watcherFill)) {
            state.SkipWithError("the history did not answer as told");
            return;
        }
    }
    bool windowFirst = true;
    for (auto _ : state) {
        awaitNextSecond();
        double windowSeconds = 0, watcherSeconds = 0;
        const bool answered = windowFirst ? fillOnce(*g_window, windowFill, &windowSeconds) && fillOnce(*g_watcher, watcherFill, &watcherSeconds)
                                          : fillOnce(*g_watcher, watcherFill, &watcherSeconds) && fillOnce(*g_window, windowFill, &windowSeconds);
        windowFirst = !windowFirst;
        if (!answered) {
            state.SkipWithError("the history did not answer as told");
            return;
        }
        g_window->Seconds.push_back(windowSeconds);
        g_watcher->Seconds.push_back(watcherSeconds);
        state.SetIterationTime(windowSeconds + watcherSeconds);
    }
    if (!g_window->AllRecorded() || !g_watcher->AllRecorded())
        state.SkipWithError("a fill was not recorded");
    g_rows = form.LVOnline->Count();
    state.counters["rows"] = g_rows;
    state.counters["window_ms"] = median(g_window->Seconds) * 1e3;
    state.counters["watcher_ms"] = median(g_watcher->Seconds) * 1e3;
}
BENCHMARK(Refresh)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(kFills);

} // namespace

int main(int argc, char** argv)
{
    // Neither side finds a session bus, as in the programs measured above:
    // a runtime folder of its own holds none.
    QTemporaryDir runtime;
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    // A window started with the background watch asked for points the
    // user's login entry at itself: the benchmark's windows have a
    // configuration folder of their own.
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    // A blinking cursor in the window would be counted to whichever fill it
    // falls in, the watcher's too.
    QApplication::setCursorFlashTime(0);
    g_shift = std::max(1, bench::ListPageRows(bench::ListPage(kFirstNumber)) / 20);
    Side window, watcher;
    g_window = &window;
    g_watcher = &watcher;
    if (!writeFile(watcher.Folder.filePath("quorrix.INI"), watcherSettings())) {
        std::fprintf(stderr, "cannot write the watcher's settings\n");
        return 2;
    }
    return bench::RunBenchmarks(argc, argv, [](bench::BenchSummary& summary) {
        const Resident watcherBytes = median(g_watcherBytes), windowBytes = median(g_windowBytes);
        const auto compared = [](long long watcher, long long window) {
            char measured[64];
            std::snprintf(measured, sizeof measured, "%.2fx (%s vs %s)", double(watcher) / double(window), bench::FormatMegabytes(watcher).c_str(),
                          bench::FormatMegabytes(window).c_str());
            return std::string(measured);
        };
        if (watcherBytes.All > 0 && windowBytes.All > 0 && windowBytes.Anonymous > 0) {
            summary.Row("resident after start, watcher vs window", "<= 0.30x", compared(watcherBytes.All, windowBytes.All),
                        double(watcherBytes.All) <= 0.3 * double(windowBytes.All));
            summary.Row("  of it anonymous (information)", "-", compared(watcherBytes.Anonymous, windowBytes.Anonymous), true);
        }
        // Medians over every fill of every run, the two sides' taken in turns.
        const double watcherRefresh = median(g_watcher->Seconds), windowRefresh = median(g_window->Seconds);
        if (watcherRefresh > 0 && windowRefresh > 0) {
            const double ratio = watcherRefresh / windowRefresh;
            char measured[64];
            std::snprintf(measured, sizeof measured, "%.2fx (%s vs %s)", ratio, bench::FormatSeconds(watcherRefresh).c_str(),
                          bench::FormatSeconds(windowRefresh).c_str());
            summary.Row("refresh of " + std::to_string(g_rows) + " members, watcher vs window (processor)", "<= 0.50x", measured, ratio <= 0.5);
        }
    });
}
