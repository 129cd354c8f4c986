/*
 * Records the device and inode of the running program and its folder at construction. Look later
 * compares them with what stands at the same paths, checking the folder first.
 */
#include "RunningFrom.h"

#include <cerrno>
#include <sys/stat.h>
#include <utility>

// The program's identity is taken from image, so Look compares the program path with the file
// actually running. An identity that cannot be read turns its check off.
RunningFrom::RunningFrom(std::string program, const std::string& image, std::string folder)
    : m_program(std::move(program)), m_folder(std::move(folder)), m_programIdentity(At(image)), m_folderIdentity(At(m_folder))
{
}

std::optional<RunningFrom::Identity> RunningFrom::At(const std::string& path, bool* missing)
{
    struct stat info {};
    const bool found = ::stat(path.c_str(), &info) == 0;
    // Only ENOENT or ENOTDIR count as missing. Other stat failures give no identity and leave
    // missing false, so Look sees no change.
    if (missing)
        *missing = !found && (errno == ENOENT || errno == ENOTDIR);
    if (!found)
        return std::nullopt;
    return Identity{info.st_dev, info.st_ino};
}

RunningFrom::Change RunningFrom::Look() const
{
    bool missing = false;
    if (m_folderIdentity) {
        const std::optional<Identity> folder = At(m_folder, &missing);
        if (missing || (folder && *folder != *m_folderIdentity))
            return Change::FolderReplaced;
    }
    if (m_programIdentity) {
        const std::optional<Identity> program = At(m_program, &missing);
        if (missing)
            return Change::ProgramGone;
        if (program && *program != *m_programIdentity)
            return Change::ProgramReplaced;
    }
    return Change::None;
}
