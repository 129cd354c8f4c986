#pragma once
// When the watch refreshes next, in the window as in the background watcher.
// While refreshes succeed, or fail now and then, it keeps the watch's
// interval; once three have failed in a row, each further failure doubles
// the wait, up to an hour (or the interval, should that be longer), so that a
// server that is down is not asked every few minutes all night. A success
// brings back the interval.

// Seconds to wait after a refresh, given how many refreshes have failed in a
// row (0 after a success).
int SecondsUntilNextRefresh(int interval, int failuresInARow);
