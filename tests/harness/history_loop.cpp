// A program that does nothing but record fills in the history file in DIR.
// The history tests kill it while it writes, and run two at once.
//
// Usage: history_loop DIR loop        records fills of 5,000 numbers until
//                                     killed; prints "recording" after the first
//        history_loop DIR count N     records N fills of 500 numbers, stamped
//                                     by the clock in milliseconds / 10, and
//                                     prints "recorded R rule U skipped S"

#include "HistoryDatabase.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace history;

namespace {

Fill fillOf(Seconds time, int size)
{
    Fill fill;
    fill.Time = time;
    fill.Interval = 180;
    for (int i = 0; i < size; ++i)
        fill.Numbers.push_back(std::to_string(9000000000LL + (i * 7 + time) % (size * 2)));
    return fill;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    Database db(std::string(argv[1]) + "/History.db");
    if (std::strcmp(argv[2], "loop") == 0) {
        if (!db.Open(true))
            return 3;
        Seconds time = db.Read(0).LatestFill + 1;
        for (bool first = true;; first = false, time += 180) {
            if (!db.Record(fillOf(time, 5000), int(time / 3600 % CellCount)) && db.LastFault() != Fault::None)
                return 4;
            if (first) {
                std::puts("recording");
                std::fflush(stdout);
            }
        }
    }
    if (std::strcmp(argv[2], "count") == 0 && argc == 4) {
        if (!db.Open(true)) {
            std::fprintf(stderr, "not opened: fault %d, %s\n", int(db.LastFault()), db.Detail().c_str());
            return 3;
        }
        int recorded = 0, rule = 0, skipped = 0;
        for (int i = 0, n = std::atoi(argv[3]); i < n; ++i) {
            const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::system_clock::now().time_since_epoch()).count() / 10;
            if (db.Record(fillOf(now, 500), 0))
                ++recorded;
            else if (db.LastFault() == Fault::None)
                ++rule;
            else
                ++skipped;
        }
        std::printf("recorded %d rule %d skipped %d\n", recorded, rule, skipped);
        return 0;
    }
    return 2;
}
