// Stays, read and written out. Drawing: the History page's 日ごと view of one
// member's last 14 days (the rows made from what the file gave, then drawn),
// and of eight members on one day, each beside the heat map of the same
// member drawn at the same size; the member comes two or three times a day
// for 30 to 180 minutes, with a fill every 30 seconds. The export: 90 days of
// 2,000 members watched every 3 minutes written to a CSV file, beside the
// sqlite3 shell writing the same rows with .mode csv from the same file; the
// two files are checked to hold the same fields.

#include "BenchData.h"
#include "BenchSummary.h"
#include "DayStaysView.h"
#include "HeatMap.h"
#include "HistoryDatabase.h"
#include "StaysExport.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <random>
#include <spawn.h>
#include <sys/wait.h>

using namespace history;

extern char** environ;

namespace {

constexpr Seconds kNow = 1797163200; // 2026-12-13 21:00 in Tokyo
constexpr Seconds kWatch = 30;
constexpr int kExported = 2000;
const QSize kDrawn(640, 340);

QTemporaryDir* g_dir = nullptr;

std::string path(const char* name)
{
    return (g_dir->path() + "/" + name).toStdString();
}

// Fourteen days of fills every 30 s up to now, and for each member two or
// three stays a day of 30 to 180 minutes and a fill or two alone.
StaysRead fortnight(int members)
{
    StaysRead read;
    const LocalDay today = DayOf(kNow);
    read.From = DayAfter(today, 1 - StayDays).Start;
    read.To = today.End;
    read.FirstFill = read.From;
    for (Seconds t = read.From; t <= kNow; t += kWatch)
        read.Fills.push_back(t);
    std::mt19937 random(13);
    for (int m = 0; m < members; ++m) {
        read.Numbers.push_back(bench::HistoryNumber(m));
        std::vector<Stay> stays;
        for (Seconds day = read.From; day < kNow; day += Day) {
            Seconds at = day + Seconds(random() % 3600);
            const int count = 2 + int(random() % 2);
            for (int s = 0; s < count; ++s) {
                at += Seconds(random() % (6 * 3600));
                const Seconds length = 1800 + Seconds(random() % (150 * 60));
                stays.push_back(Stay{at - at % kWatch, std::min(at - at % kWatch + length, kNow), false});
                at += length + 600;
                stays.push_back(Stay{at - at % kWatch, at - at % kWatch, false});
                at += 600;
            }
        }
        std::erase_if(stays, [](const Stay& stay) { return stay.First > kNow; });
        if (!stays.empty() && stays.back().Last == kNow)
            stays.back().Listed = true;
        read.Stays.push_back(std::move(stays));
    }
    return read;
}

// The member's hour cells over the same fills, as the heat map gets them.
HourCells cellsOf(const StaysRead& read, std::size_t member)
{
    HourCells cells{};
    std::size_t next = 0;
    const std::vector<Stay>& stays = read.Stays[member];
    for (const Seconds fill : read.Fills) {
        const int cell = LocalCell(fill);
        ++cells[cell].Fills;
        while (next < stays.size() && stays[next].Last < fill)
            ++next;
        cells[cell].Listed += next < stays.size() && stays[next].First <= fill;
    }
    return cells;
}

const StaysRead& oneMember()
{
    static const StaysRead read = fortnight(1);
    return read;
}

const StaysRead& eightMembers()
{
    static const StaysRead read = fortnight(8);
    return read;
}

template<typename Widget>
Widget& shown(Widget& widget)
{
    widget.resize(kDrawn);
    widget.show();
    QCoreApplication::processEvents();
    return widget;
}

void DrawHeatMap(benchmark::State& state)
{
    HeatMap map;
    shown(map);
    const HourCells cells = cellsOf(oneMember(), 0);
    for (auto _ : state) {
        map.SetMember(oneMember().Numbers[0], cells);
        benchmark::DoNotOptimize(map.grab());
    }
}
BENCHMARK(DrawHeatMap)->Unit(benchmark::kMillisecond);

void DrawDaysOfOne(benchmark::State& state)
{
    DayStaysView view;
    shown(view);
    for (auto _ : state) {
        view.ShowDays(oneMember().Numbers[0], LastDays(oneMember(), 0, kNow));
        benchmark::DoNotOptimize(view.grab());
    }
    if (view.Rows().size() != std::size_t(StayDays) || view.Rows().front()->Row().Pieces.empty())
        state.SkipWithError("the days were not drawn");
}
BENCHMARK(DrawDaysOfOne)->Unit(benchmark::kMillisecond);

void DrawDayOfEight(benchmark::State& state)
{
    DayStaysView view;
    shown(view);
    const LocalDay yesterday = DayAfter(DayOf(kNow), -1);
    for (auto _ : state) {
        std::vector<DayStaysView::Member> rows;
        for (std::size_t m = 0; m < 8; ++m)
            rows.push_back({eightMembers().Numbers[m], int(m % 4), RowOn(eightMembers(), m, yesterday)});
        view.ShowMembers(yesterday, std::move(rows), false, true, true);
        benchmark::DoNotOptimize(view.grab());
    }
    if (view.Rows().size() != 8)
        state.SkipWithError("the day was not drawn");
}
BENCHMARK(DrawDayOfEight)->Unit(benchmark::kMillisecond);

std::vector<ExportMember> exportedMembers()
{
    std::vector<ExportMember> members;
    for (int i = 0; i < kExported; ++i)
        members.push_back({bench::HistoryNumber(i), 0});
    return members;
}

bool exportOnce(const std::string& out)
{
    StaysExport work(path("History.db"), exportedMembers(), out);
    const StaysExport::Result result = work.Run();
    return result.What == StaysExport::Outcome::Written && result.Lines > 0;
}

void ExportCsv(benchmark::State& state)
{
    for (auto _ : state) {
        if (!exportOnce(path("export.csv")))
            state.SkipWithError("the export failed");
    }
}
BENCHMARK(ExportCsv)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The same rows: the faces are the ordinary one, as for members seen but not
// tagged, and the zone is Tokyo's, as the benchmark sets it.
const char* const kShellQuery =
    "WITH latest AS (SELECT max(time) AS t FROM fills),"
    " stays AS (SELECT m.key AS key, m.number AS number, s.first AS first, coalesce(s.last, latest.t) AS last"
    "  FROM spans s JOIN members m ON m.id = s.member, latest WHERE m.id <= 2000)"
    " SELECT number AS 番号, '普通' AS 顔,"
    "  strftime('%Y-%m-%dT%H:%M:%S', first, 'unixepoch', 'localtime') || '+09:00' AS 来た時刻,"
    "  strftime('%Y-%m-%dT%H:%M:%S', last, 'unixepoch', 'localtime') || '+09:00' AS 帰った時刻,"
    "  last - first AS 秒,"
    "  (SELECT count(*) FROM fills WHERE time BETWEEN stays.first AND stays.last) AS 回"
    " FROM stays ORDER BY first DESC, key";

bool shellOnce(const std::string& out)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const std::string file = path("History.db");
    const char* argv[] = {"sqlite3", "-readonly", "-header", "-cmd", ".mode csv", file.c_str(), kShellQuery, nullptr};
    pid_t pid = 0;
    const bool spawned = ::posix_spawnp(&pid, "sqlite3", &actions, nullptr, const_cast<char**>(argv), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    return spawned && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void ShellCsv(benchmark::State& state)
{
    for (auto _ : state) {
        if (!shellOnce(path("shell.csv")))
            state.SkipWithError("the sqlite3 shell failed");
    }
}
BENCHMARK(ShellCsv)->Unit(benchmark::kMillisecond)->MinTime(2.0);

QByteArray bytesOf(const std::string& file)
{
    QFile in(QString::fromStdString(file));
    return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("TZ", "Asia/Tokyo");
    tzset();
    QApplication app(argc, argv);
    QTemporaryDir dir;
    g_dir = &dir;
    const long long spans = bench::NinetyDaysHistory(path("History.db"), kNow, kExported);
    // The two files hold the same fields: the shell quotes text that is not
    // ASCII, and writes no byte order mark.
    long long lines = -1;
    if (exportOnce(path("export.csv")) && shellOnce(path("shell.csv"))) {
        QByteArray mine = bytesOf(path("export.csv"));
        QByteArray shell = bytesOf(path("shell.csv"));
        if (mine.startsWith("\xef\xbb\xbf") && mine.mid(3) == shell.replace("\"", ""))
            lines = mine.count("\r\n") - 1;
    }
    return bench::RunBenchmarks(argc, argv, [spans, lines](bench::BenchSummary& summary) {
        summary.AtMostSlower("日ごと of one member, 14 days at 30 s, vs its heat map", "DrawDaysOfOne", "DrawHeatMap", 2.0);
        summary.AtMostSlower("日ごと of eight members on a day vs one heat map", "DrawDayOfEight", "DrawHeatMap", 2.0);
        summary.AtMostSlower("export of 90 days of 2,000 members vs the sqlite3 shell", "ExportCsv", "ShellCsv", 1.5);
        char measured[96];
        std::snprintf(measured, sizeof measured, "%lld lines of %lld spans", lines, spans);
        summary.Row("the export and the shell's file hold the same fields", "same", lines > 0 ? measured : "differ", lines > 0);
    });
}
