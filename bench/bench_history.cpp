// The online history: recording a fill of 2,000 members on the worker's
// connection beside one SQLite transaction that inserts 2,000 rows of the
// same sizes into an empty table; and, over 90 days of a simulated directory
// of 1,000 members online drawn from 5,000 numbers (sessions of 30 to 180
// minutes, one to three a day, watched every 180 s) with 500 tagged members,
// the History page shown (the file read, the list filled and the heat map of
// the first member drawn) beside a plain SELECT of the spans and fills of the
// last 28 days, and the bytes the file takes per span kept.

#include "BenchData.h"
#include "BenchSummary.h"
#include "HistoryDatabase.h"
#include "HistoryPage.h"

#include <QApplication>
#include <QTemporaryDir>
#include <cstdio>
#include <sqlite3.h>
#include <sys/stat.h>

using namespace history;

namespace {

QTemporaryDir* g_dir = nullptr;
constexpr Seconds kNow = 1796936700;
constexpr Seconds kStep = 180;
constexpr int kTagged = 500;

std::string path(const char* name)
{
    return (g_dir->path() + "/" + name).toStdString();
}

std::string number(int i)
{
    return bench::HistoryNumber(i);
}

// The fill at step k of the recording benchmark: 2,000 numbers, of which one
// in twenty change from one fill to the next.
Fill recordingFill(long long k)
{
    Fill fill;
    fill.Time = kNow + k * kStep;
    for (int i = 0; i < 2000; ++i)
        fill.Numbers.push_back(number(i % 20 == 0 ? int(2000 + (i + k * 37) % 3000) : i));
    return fill;
}

void RecordFill2000(benchmark::State& state)
{
    std::remove(path("Record.db").c_str());
    Database db(path("Record.db"));
    if (!db.Open(true)) {
        state.SkipWithError("the history could not be opened");
        return;
    }
    long long k = 0;
    db.Record(recordingFill(k++), 0);
    for (auto _ : state) {
        state.PauseTiming();
        const Fill fill = recordingFill(k++);
        state.ResumeTiming();
        if (!db.Record(fill, int(k % CellCount)))
            state.SkipWithError("a fill was not recorded");
    }
}
BENCHMARK(RecordFill2000)->Unit(benchmark::kMillisecond);

// The floor of any record: one transaction of 2,000 inserts into an empty
// table, on a connection set up as the history's is.
void InsertRows2000(benchmark::State& state)
{
    std::remove(path("Floor.db").c_str());
    sqlite3* db = nullptr;
    sqlite3_open(path("Floor.db").c_str(), &db);
    sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    for (auto _ : state) {
        state.PauseTiming();
        sqlite3_exec(db, "DROP TABLE IF EXISTS rows; CREATE TABLE rows(member INTEGER NOT NULL, first INTEGER NOT NULL,"
                         " last INTEGER NOT NULL, PRIMARY KEY(member, first)) WITHOUT ROWID;", nullptr, nullptr, nullptr);
        sqlite3_prepare_v2(db, "INSERT INTO rows VALUES(?1, ?2, ?2)", -1, &insert, nullptr);
        state.ResumeTiming();
        sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        for (int i = 0; i < 2000; ++i) {
            sqlite3_bind_int64(insert, 1, 1000 + i);
            sqlite3_bind_int64(insert, 2, kNow);
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        state.PauseTiming();
        sqlite3_finalize(insert);
        state.ResumeTiming();
    }
    sqlite3_close(db);
}
BENCHMARK(InsertRows2000)->Unit(benchmark::kMillisecond);

long long g_spans = 0;

void PlainSelect28Days(benchmark::State& state)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(path("History.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* spans = nullptr;
    sqlite3_stmt* fills = nullptr;
    sqlite3_prepare_v2(db, "SELECT member, first, last FROM spans WHERE last >= ?1", -1, &spans, nullptr);
    sqlite3_prepare_v2(db, "SELECT time, cell FROM fills WHERE time >= ?1", -1, &fills, nullptr);
    std::int64_t sum = 0;
    for (auto _ : state) {
        for (sqlite3_stmt* stmt : {spans, fills}) {
            sqlite3_bind_int64(stmt, 1, kNow - CellWindow);
            while (sqlite3_step(stmt) == SQLITE_ROW)
                sum += sqlite3_column_int64(stmt, 0) + sqlite3_column_int64(stmt, 1);
            sqlite3_reset(stmt);
        }
    }
    benchmark::DoNotOptimize(sum);
    sqlite3_finalize(spans);
    sqlite3_finalize(fills);
    sqlite3_close(db);
}
BENCHMARK(PlainSelect28Days)->Unit(benchmark::kMillisecond);

void ShowHistoryPage(benchmark::State& state)
{
    HistoryService service(path("History.db"), true, nullptr, [] { return kNow + 60; });
    MemberStore faces;
    MemberStore profiles;
    for (int i = 0; i < kTagged; ++i)
        faces.Append(number(i * 7) + "=" + std::to_string(1 + i % 3));
    HistoryPage page(service, faces, profiles);
    page.resize(800, 600);
    page.show();
    int changed = 0;
    QObject::connect(&service, &HistoryService::Changed, [&changed] { ++changed; });
    service.Start();
    while (changed == 0)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (page.List->Count() != kTagged) {
        state.SkipWithError("the history did not open");
        return;
    }
    for (auto _ : state) {
        changed = 0;
        service.Reread();
        while (changed == 0)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        page.List->SetSelected(0);
        benchmark::DoNotOptimize(page.Map->grab());
    }
    if (page.Map->Cells()[0].Fills == 0)
        state.SkipWithError("the heat map was empty");
}
BENCHMARK(ShowHistoryPage)->Unit(benchmark::kMillisecond);

std::int64_t fileBytes(const std::string& file)
{
    struct stat info{};
    return ::stat(file.c_str(), &info) == 0 ? info.st_size : 0;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    g_dir = &dir;
    g_spans = bench::NinetyDaysHistory(path("History.db"), kNow);
    {
        Database db(path("History.db"));
        db.Open(true);
        db.RemoveBefore(kNow - KeptFor);
        db.Checkpoint();
    }
    const double perSpan = double(fileBytes(path("History.db")) + fileBytes(path("History.db-wal"))) / double(g_spans);
    return bench::RunBenchmarks(argc, argv, [perSpan](bench::BenchSummary& summary) {
        summary.AtMostSlower("fill of 2,000 recorded vs 2,000 inserts", "RecordFill2000", "InsertRows2000", 2.0);
        summary.AtMostSlower("History page shown vs plain SELECT of 28 days", "ShowHistoryPage", "PlainSelect28Days", 2.0);
        char measured[64];
        std::snprintf(measured, sizeof measured, "%.1f bytes (%lld spans)", perSpan, g_spans);
        summary.Row("history file per span kept", "<= 48 bytes", measured, perSpan <= 48);
    });
}
