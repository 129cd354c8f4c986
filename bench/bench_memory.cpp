// Resident memory of the program after start-up with a profile file of
// 100,000 entries (about 31 MB), and after one list fill, beside the same
// start in a folder without files and beside an empty Qt window of the same
// build. Each is measured in processes of its own, started from this
// executable, so that none sees another's memory or the data the benchmark
// generates.

#include "BenchData.h"
#include "BenchSummary.h"
#include "FileContents.h"
#include "MemberFileText.h"
#include "MemberStore.h"
#include "RunEnvironment.h"
#include "TWebPhoneForm.h"

#include <QApplication>
#include <QMainWindow>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <vector>

namespace {

constexpr long long kFirstNumber = 1'000'000'000;

// Resident bytes of this process.
long long residentBytes()
{
    std::ifstream statm("/proc/self/statm");
    long long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * ::sysconf(_SC_PAGESIZE);
}

// The measured process: an empty window, or the main window started in
// directory (which holds the profile file) with one list fill.
int probe(int argc, char** argv, const std::string& what, const std::string& directory)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    if (what == "empty") {
        QMainWindow window;
        window.show();
        QCoreApplication::processEvents();
        std::printf("%lld %lld\n", residentBytes(), residentBytes());
        return 0;
    }
    qx::RunEnvironment run;
    run.ProgramFile = directory + "/quorrix";
    qx::InstallRunEnvironment(std::move(run));
    TWebPhoneForm window;
    window.show();
    QCoreApplication::processEvents();
    const long long started = residentBytes();
    // Members whose profiles are cached, so the rows carry profile texts.
    window.ParseOnlineList(bench::ListPage(kFirstNumber, 97));
    QCoreApplication::processEvents();
    std::printf("%lld %lld\n", started, residentBytes());
    return window.ProfList.Count() == (what == "bare" ? 0 : 100'000) ? 0 : 1;
}

// Resident bytes of one process: once its window shows, and after the fill.
struct Resident {
    long long Started = 0;
    long long Filled = 0;
};

struct Figures {
    Resident EmptyWindow;
    Resident ProgramWindow;
    Resident BareWindow;
    long long FileSize = 0;
};
Figures g_figures;
std::string g_directory;
std::string g_bareDirectory;

// Each kind is measured in this many processes, taking turns; a figure is
// the median of its kind, since a process's resident memory varies by a
// megabyte or so from one start to the next (the font cache's pages, the
// heap's arenas).
constexpr int kProbes = 5;

Resident runProbe(const std::string& what)
{
    const std::string command = "/proc/" + std::to_string(::getpid()) + "/exe --probe=" + what + " '"
        + (what == "bare" ? g_bareDirectory : g_directory) + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    Resident bytes;
    if (!pipe || std::fscanf(pipe, "%lld %lld", &bytes.Started, &bytes.Filled) != 2)
        bytes = {};
    if (pipe && ::pclose(pipe) != 0)
        bytes = {};
    return bytes;
}

Resident median(std::vector<Resident> runs)
{
    const auto middle = [&](long long Resident::*field) {
        std::vector<long long> values;
        for (const Resident& run : runs)
            values.push_back(run.*field);
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    };
    Resident result{middle(&Resident::Started), middle(&Resident::Filled)};
    for (const Resident& run : runs)
        if (run.Started == 0)
            result = {};
    return result;
}

void ResidentMemory(benchmark::State& state)
{
    for (auto _ : state) {
        std::vector<Resident> empty, program, bare;
        for (int i = 0; i < kProbes; ++i) {
            empty.push_back(runProbe("empty"));
            program.push_back(runProbe("window"));
            bare.push_back(runProbe("bare"));
        }
        g_figures.EmptyWindow = median(empty);
        g_figures.ProgramWindow = median(program);
        g_figures.BareWindow = median(bare);
    }
    if (g_figures.EmptyWindow.Started == 0 || g_figures.ProgramWindow.Started == 0 || g_figures.BareWindow.Started == 0)
        state.SkipWithError("a measuring process failed");
    state.counters["empty_MB"] = static_cast<double>(g_figures.EmptyWindow.Filled) / 1e6;
    state.counters["program_MB"] = static_cast<double>(g_figures.ProgramWindow.Filled) / 1e6;
    state.counters["nofiles_MB"] = static_cast<double>(g_figures.BareWindow.Filled) / 1e6;
    state.counters["file_MB"] = static_cast<double>(g_figures.FileSize) / 1e6;
}
BENCHMARK(ResidentMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 3 && std::string(argv[1]).rfind("--probe=", 0) == 0)
        return probe(argc, argv, std::string(argv[1]).substr(8), argv[2]);

    std::string directory = (std::filesystem::temp_directory_path() / "quorrix-bench-XXXXXX").string();
    if (!::mkdtemp(directory.data())) {
        std::perror("mkdtemp");
        return 2;
    }
    g_directory = directory;
    g_bareDirectory = directory + "/bare";
    std::filesystem::create_directory(g_bareDirectory);
    const std::string bytes = memberfile::JoinLines(bench::ProfileLines(kFirstNumber, 100'000));
    g_figures.FileSize = static_cast<long long>(bytes.size());
    if (qx::ReplaceFileContents(g_directory + "/Prof.txt", bytes) != qx::ReplaceResult::Replaced) {
        std::fprintf(stderr, "cannot write the profile file\n");
        return 2;
    }
    const int result = bench::RunBenchmarks(argc, argv, [](bench::BenchSummary& summary) {
        const Figures& f = g_figures;
        if (f.EmptyWindow.Started == 0 || f.ProgramWindow.Started == 0 || f.BareWindow.Started == 0)
            return;
        const auto added = [&](long long program, long long bare) {
            char measured[64];
            std::snprintf(measured, sizeof measured, "%.3fx (%s)", static_cast<double>(program - bare) / static_cast<double>(f.FileSize),
                          bench::FormatMegabytes(program - bare).c_str());
            return std::string(measured);
        };
        const long long cache = f.ProgramWindow.Started - f.BareWindow.Started;
        summary.Row("resident added by the cache vs file size", "<= 1.05x", added(f.ProgramWindow.Started, f.BareWindow.Started),
                    static_cast<double>(cache) <= 1.05 * static_cast<double>(f.FileSize));
        // The rows of a fill also hold the profile texts of the members the
        // cache knows, which a fill without the cache leaves empty.
        summary.Row("  after a fill of cached members (information)", "-", added(f.ProgramWindow.Filled, f.BareWindow.Filled), true);
        const long long limit = f.EmptyWindow.Filled + 2 * f.FileSize;
        summary.Row("resident after start-up and a fill", "<= " + bench::FormatMegabytes(limit), bench::FormatMegabytes(f.ProgramWindow.Filled),
                    f.ProgramWindow.Filled <= limit);
        summary.Row("  over an empty window", "<= " + bench::FormatMegabytes(2 * f.FileSize), bench::FormatMegabytes(f.ProgramWindow.Filled - f.EmptyWindow.Filled),
                    f.ProgramWindow.Filled - f.EmptyWindow.Filled <= 2 * f.FileSize);
    });
    std::filesystem::remove_all(g_directory);
    return result;
}
