/*
 * Derives the wait before the next refresh, doubling the interval per failure from the third on,
 * capped.
 */
#include "Schedule.h"

#include <algorithm>

namespace {

constexpr int kFailuresBeforeBackingOff = 3;
constexpr int kLongestWait = 3600;

} // namespace

int SecondsUntilNextRefresh(int interval, int failuresInARow)
{
    interval = std::max(interval, 1);
    const int longest = std::max(interval, kLongestWait);
    long long wait = interval;
    // Interval 600 with four failures: 1200, then 2400.
    for (int failure = kFailuresBeforeBackingOff; failure <= failuresInARow && wait < longest; ++failure)
        wait *= 2;
    return static_cast<int>(std::min<long long>(wait, longest));
}
