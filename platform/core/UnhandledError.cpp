/*
 * Routes each reported error through one process-wide handler, kept as a function-local static,
 * with two fallbacks when none is set.
 */
#include "UnhandledError.h"

#include "Error.h"
#include "RunEnvironment.h"

#include <cstdio>
#include <utility>

namespace qx {

namespace {

std::function<void(const std::exception&)>& handler()
{
    // Built on first call, so the handler can be set or read during any static initialisation.
    static std::function<void(const std::exception&)> h;
    return h;
}

} // namespace

void SetUnhandledErrorHandler(std::function<void(const std::exception&)> h)
{
    handler() = std::move(h);
}

void ReportUnhandledError(const std::exception& error)
{
    if (handler())
        handler()(error);
    else if (const auto& show = ThisRun().ShowErrorBox)
        show(ErrorBoxText(error.what()));
    else
        std::fprintf(stderr, "%s\n", error.what());
}

} // namespace qx
