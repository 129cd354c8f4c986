#pragma once
// Where an error goes that a connection's event handler cannot return to a
// caller: the window's program shows it in its error box, a program without
// a window writes it to standard error. Until a handler is set, it goes to the
// run environment's error box when there is one, else to standard error.

#include <exception>
#include <functional>

namespace qx {

void SetUnhandledErrorHandler(std::function<void(const std::exception&)> handler);

void ReportUnhandledError(const std::exception& error);

} // namespace qx
