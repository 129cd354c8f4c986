// The list fill through the real main window on the offscreen platform: a
// full people-list page handed to ParseOnlineList with large member stores
// (100,000 cached profiles, 1,000,000 numbers seen, 10,000 faces) beside the
// same fill with empty stores. The stores hold none of the page's numbers and
// every iteration gets a page of fresh numbers, so every row is new and is
// added to the numbers seen, as in a session that has run for a long time.

#include "BenchData.h"
#include "BenchSummary.h"
#include "HistoryGroup.h"
#include "HistoryService.h"
#include "ProgramFile.h"
#include "TWebPhoneForm.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

namespace {

constexpr long long kProfileNumbers = 2'000'000'000;
constexpr long long kSeenNumbers = 3'000'000'000;
constexpr long long kFaceNumbers = 4'000'000'000;
// The seen numbers grow by one page per iteration; this many pages stay
// within the room their lookup index was built with, so no iteration pays
// for regrowing it.
constexpr int kIterations = 40;

struct Stores {
    MemberStore ProfList;
    MemberStore SeenList;
    MemberStore FlagList;
};

Stores makeStores(bool indexed)
{
    Stores stores;
    for (std::string& line : bench::ProfileLines(kProfileNumbers, 100'000))
        stores.ProfList.Append(std::move(line));
    for (long long i = 0; i < 1'000'000; ++i)
        stores.SeenList.Append(bench::MemberNumber(kSeenNumbers + i));
    for (long long i = 0; i < 10'000; ++i)
        stores.FlagList.Append(bench::MemberNumber(kFaceNumbers + i) + "=" + std::to_string(i % 4));
    if (indexed) {
        // As after the first fill of a session, which builds the indexes.
        stores.ProfList.FindName("");
        stores.SeenList.FindLine("");
        stores.FlagList.FindName("");
    }
    return stores;
}

const Stores& largeStores()
{
    static const Stores stores = makeStores(true);
    return stores;
}

double threadSeconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

long long g_nextNumber = 5'000'000'000;

std::string freshPage()
{
    std::string page = bench::ListPage(g_nextNumber);
    g_nextNumber += 10'000;
    return page;
}

void fill(benchmark::State& state, bool large)
{
    TWebPhoneForm form;
    form.show();
    if (large) {
        form.ProfList = largeStores().ProfList;
        form.SeenList = largeStores().SeenList;
        form.FlagList = largeStores().FlagList;
    }
    // One fill first: the copied stores have no spare room, and the first
    // number added would otherwise charge the regrowth of a million lines to
    // the measured fills.
    // Fills come minutes apart: the worker has written one before the next
    // is made, so its work is not charged to the next fill's window thread.
    int reports = 0;
    QObject::connect(form.History, &HistoryService::Changed, [&reports] { ++reports; });
    // The window thread's processor time for the worker's answers, beside
    // the fills: what recording costs the window after each fill.
    double answers = 0;
    auto settle = [&](int before) {
        const double started = threadSeconds();
        QDeadlineTimer deadline(2000);
        while (reports == before && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        QCoreApplication::processEvents();
        answers += threadSeconds() - started;
    };
    int before = reports;
    form.ParseOnlineList(freshPage());
    for (auto _ : state) {
        state.PauseTiming();
        settle(before);
        if (!large)
            form.SeenList.Clear();
        std::string page = freshPage();
        before = reports;
        state.ResumeTiming();
        form.ParseOnlineList(std::move(page));
    }
    state.counters["rows"] = form.LVOnline->Count();
    state.counters["answer_cpu_ms"] = answers * 1e3 / double(state.iterations());
}

void ListFillEmptyStores(benchmark::State& state)
{
    fill(state, false);
}
BENCHMARK(ListFillEmptyStores)->Unit(benchmark::kMillisecond)->Iterations(kIterations);

void ListFillLargeStores(benchmark::State& state)
{
    fill(state, true);
}
BENCHMARK(ListFillLargeStores)->Unit(benchmark::kMillisecond)->Iterations(kIterations);

// The same fill with the online history recorded and not, in two windows
// filled by turns, each round in the other order: whatever one fill leaves
// behind in the caches and the allocator (the worker's writing included)
// falls on both alike, as it does on fills minutes apart. The medians of the
// rounds go to the table.
double g_recordedFill = 0;
double g_unrecordedFill = 0;

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

void ListFillRecordedAndNot(benchmark::State& state)
{
    struct Side {
        std::unique_ptr<TWebPhoneForm> Form = std::make_unique<TWebPhoneForm>();
        int Reports = 0;
        std::vector<double> Times;
    };
    Side sides[2];
    for (int i = 0; i < 2; ++i) {
        Side& side = sides[i];
        side.Form->GroupBox3->Use->setChecked(i == 0);
        side.Form->show();
        side.Form->ProfList = largeStores().ProfList;
        side.Form->SeenList = largeStores().SeenList;
        side.Form->FlagList = largeStores().FlagList;
        QObject::connect(side.Form->History, &HistoryService::Changed, [&side] { ++side.Reports; });
        side.Form->ParseOnlineList(freshPage());
    }
    auto settle = [&sides](Side& side, int before) {
        QDeadlineTimer deadline(2000);
        while (&side == &sides[0] && side.Reports == before && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        QCoreApplication::processEvents();
    };
    int round = 0;
    for (auto _ : state) {
        for (int turn = 0; turn < 2; ++turn) {
            Side& side = sides[(round + turn) % 2];
            state.PauseTiming();
            const int before = side.Reports;
            std::string page = freshPage();
            state.ResumeTiming();
            const auto started = std::chrono::steady_clock::now();
            side.Form->ParseOnlineList(std::move(page));
            side.Times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
            state.PauseTiming();
            settle(side, before);
            state.ResumeTiming();
        }
        ++round;
    }
    g_recordedFill = median(sides[0].Times);
    g_unrecordedFill = median(sides[1].Times);
    state.counters["recorded_ms"] = g_recordedFill * 1e3;
    state.counters["not_recorded_ms"] = g_unrecordedFill * 1e3;
}
BENCHMARK(ListFillRecordedAndNot)->Unit(benchmark::kMillisecond)->Iterations(kIterations / 2);

// The first fill after start-up: the stores are as loaded from the files,
// without lookup indexes, and nothing has been seen yet.
void FirstListFillAfterStartUp(benchmark::State& state)
{
    static const Stores loaded = makeStores(false);
    TWebPhoneForm form;
    form.show();
    for (auto _ : state) {
        state.PauseTiming();
        form.ProfList = loaded.ProfList;
        form.FlagList = loaded.FlagList;
        form.SeenList.Clear();
        std::string page = freshPage();
        QCoreApplication::processEvents();
        state.ResumeTiming();
        form.ParseOnlineList(std::move(page));
    }
}
BENCHMARK(FirstListFillAfterStartUp)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    // The window reads and writes its files in a directory of its own.
    QTemporaryDir directory;
    bench::UseProgramFolder(directory.path().toStdString());
    return bench::RunBenchmarks(argc, argv, [](bench::BenchSummary& summary) {
        summary.AtMostSlower("fill, large vs empty stores", "ListFillLargeStores", "ListFillEmptyStores", 1.5);
        summary.AtMostSeconds("fill with large stores", "ListFillLargeStores", 5e-3);
        if (g_recordedFill > 0 && g_unrecordedFill > 0) {
            const double ratio = g_recordedFill / g_unrecordedFill;
            char measured[64];
            std::snprintf(measured, sizeof measured, "%.2fx (%s vs %s)", ratio, bench::FormatSeconds(g_recordedFill).c_str(),
                          bench::FormatSeconds(g_unrecordedFill).c_str());
            summary.Row("fill, history recorded vs not", "<= 1.1x", measured, ratio <= 1.1);
        }
        const double first = summary.Seconds("FirstListFillAfterStartUp");
        if (first > 0)
            summary.Row("first fill after start-up", "(shown only)", bench::FormatSeconds(first), true);
    });
}
