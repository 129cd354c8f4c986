#pragma once
// The signals that ask a desktop program to end (SIGTERM at logout or
// shutdown, SIGHUP, SIGINT), taken in the event loop, so that the program
// ends as the user's close would and what the close saves is saved. A signal
// that arrives while the program is still starting is kept until it can be
// taken.

#include <functional>

class QObject;

namespace qx {

// Takes over the three signals (and unblocks them, should the parent have
// blocked them), except those the parent left ignored, which stay ignored;
// call it first thing in the entry.
void CatchTerminationSignals();

// From now on, for as long as context lives, each caught signal (those kept
// so far included) calls action once the event loop runs.
void OnTerminationSignals(QObject* context, std::function<void()> action);

} // namespace qx
