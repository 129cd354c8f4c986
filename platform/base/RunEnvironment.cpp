/*
 * Keeps one process-wide environment in a function-local static, which ThisRun reads and
 * InstallRunEnvironment overwrites whole.
 */
#include "RunEnvironment.h"

#include <utility>

namespace qx {

namespace {

RunEnvironment& installed()
{
    static RunEnvironment environment;
    return environment;
}

} // namespace

const RunEnvironment& ThisRun()
{
    return installed();
}

void InstallRunEnvironment(RunEnvironment environment)
{
    installed() = std::move(environment);
}

} // namespace qx
