#pragma once
// What the background watcher runs from and for: its program file and the
// files folder it watches for, each known by device and inode as they stood
// when it began. A package removed, a folder deleted, an upgrade that put a
// new program file in the old one's place, or a backup put back in place of
// the folder leave the watcher running from, or recording into, what is no
// longer there; looking again tells it so.

#include <optional>
#include <string>
#include <sys/types.h>

class RunningFrom {
public:
    struct Identity {
        dev_t Device = 0;
        ino_t Inode = 0;
        bool operator==(const Identity&) const = default;
    };

    // program is the path the program file was started from, image a path
    // that names the file running now (/proc/self/exe, which follows the
    // file even once it is removed or replaced).
    RunningFrom(std::string program, const std::string& image, std::string folder);

    enum class Change {
        None,
        ProgramGone,     // nothing stands at the program's path
        ProgramReplaced, // another file stands there: an upgrade
        FolderReplaced,  // the folder's path names another folder, or none
    };
    // The folder first: a folder put back from a copy holds a copy of the
    // program too, which is not this watcher's to start. A path that cannot
    // be looked at for another reason (a folder on the way made unreadable,
    // a disk error) changes nothing.
    Change Look() const;

    const std::string& Program() const { return m_program; }

    // What stands at path, following links; nothing when nothing does, or
    // when it cannot be told.
    static std::optional<Identity> At(const std::string& path, bool* missing = nullptr);

private:
    std::string m_program;
    std::string m_folder;
    std::optional<Identity> m_programIdentity;
    std::optional<Identity> m_folderIdentity;
};
