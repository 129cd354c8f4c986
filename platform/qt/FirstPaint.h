#pragma once
// Work that is not part of a window's first frame waits until that frame is
// drawn, so that the user sees the window sooner; but not longer than a
// second, since a desktop may not draw the window at all for a while (one
// started on another workspace, or minimised).

#include <chrono>
#include <functional>

class QWidget;

namespace qx {

// How long work waits for a first frame that does not come.
constexpr std::chrono::milliseconds FirstPaintLatest{1000};

// Runs work once: when the event loop is next free after window has been
// painted for the first time, or FirstPaintLatest after this call if it has
// not been painted by then; never when window goes before that.
void AfterFirstPaint(QWidget* window, std::function<void()> work);

} // namespace qx
