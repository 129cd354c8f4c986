// The simulated directory's history, written as the record would have
// written it: a session becomes one span from the first to the last fill it
// covers.

#include "BenchData.h"

#include "HistoryDatabase.h"

#include <algorithm>
#include <random>
#include <sqlite3.h>

namespace bench {

using namespace history;

namespace {

constexpr Seconds kStep = 180;

} // namespace

std::string HistoryNumber(int i)
{
    return MemberNumber(6'000'000'000LL + i);
}

long long NinetyDaysHistory(const std::string& file, long long now, int numbers)
{
    Database made(file);
    made.Open(true); // the schema
    made.Close();
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    sqlite3_exec(db, "PRAGMA synchronous=OFF; BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* member = nullptr;
    sqlite3_stmt* span = nullptr;
    sqlite3_stmt* fill = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO members(id, key, number) VALUES(?1, ?2, ?2)", -1, &member, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO spans VALUES(?1, ?2, ?3)", -1, &span, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO fills VALUES(?1, ?2)", -1, &fill, nullptr);
    const Seconds start = now - KeptFor + kStep;
    const Seconds end = now;
    for (Seconds t = start; t <= end; t += kStep) {
        sqlite3_bind_int64(fill, 1, t);
        sqlite3_bind_int64(fill, 2, LocalCell(t));
        sqlite3_step(fill);
        sqlite3_reset(fill);
    }
    std::mt19937 random(21);
    long long spans = 0;
    for (int i = 0; i < numbers; ++i) {
        const std::string key = HistoryNumber(i);
        sqlite3_bind_int64(member, 1, i + 1);
        sqlite3_bind_blob(member, 2, key.data(), int(key.size()), SQLITE_STATIC);
        sqlite3_step(member);
        sqlite3_reset(member);
        // A favourite hour, so that the usual hours are not all alike.
        const int favourite = int(random() % 24);
        Seconds lastEnd = 0;
        for (Seconds day = start - start % Day; day < end; day += Day) {
            const int sessions = 1 + int(random() % 3);
            for (int s = 0; s < sessions; ++s) {
                const Seconds begin = day + ((favourite + s * 7 + int(random() % 3)) % 24) * 3600 + Seconds(random() % 3600);
                const Seconds length = 1800 + Seconds(random() % (150 * 60 + 1));
                // The fills the session covers, after the one that ended the last span.
                Seconds first = std::max(begin, start);
                first = start + (first - start + kStep - 1) / kStep * kStep;
                Seconds last = std::min(begin + length, end);
                last = start + (last - start) / kStep * kStep;
                if (first <= lastEnd + kStep)
                    first = lastEnd + 2 * kStep; // sessions of one member do not touch
                if (first > last)
                    continue;
                sqlite3_bind_int64(span, 1, i + 1);
                sqlite3_bind_int64(span, 2, first);
                if (last == end)
                    sqlite3_bind_null(span, 3); // still open at the latest fill
                else
                    sqlite3_bind_int64(span, 3, last);
                if (sqlite3_step(span) == SQLITE_DONE)
                    ++spans;
                sqlite3_reset(span);
                lastEnd = last;
            }
        }
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_finalize(member);
    sqlite3_finalize(span);
    sqlite3_finalize(fill);
    sqlite3_close(db);
    return spans;
}

} // namespace bench
