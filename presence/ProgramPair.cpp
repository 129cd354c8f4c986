/*
 * Derives the watcher's path from the window's and back again: the same folder, with the name
 * given or stripped of the suffix.
 */
#include "ProgramPair.h"

#include "ProgramFile.h"

namespace {

constexpr std::string_view kSuffix = "-watch";

std::string beside(const std::string& path, const std::string& name)
{
    const std::string directory = qx::DirectoryOf(path);
    // The root folder gives "/quorrix-watch" rather than "//quorrix-watch".
    return directory == "/" ? "/" + name : directory + "/" + name;
}

} // namespace

std::string WatcherProgramBeside(const std::string& windowProgram)
{
    return beside(windowProgram, qx::NameOf(windowProgram) + std::string(kSuffix));
}

std::string WindowProgramBeside(const std::string& watcherProgram)
{
    std::string name = qx::NameOf(watcherProgram);
    // A name that is only "-watch" would leave no name at all, so it falls back like any other.
    if (name.size() > kSuffix.size() && name.ends_with(kSuffix))
        name.resize(name.size() - kSuffix.size());
    else
        name = "quorrix";
    return beside(watcherProgram, name);
}
