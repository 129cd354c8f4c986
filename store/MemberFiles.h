#pragma once
// The member files, the profile cache "Prof.txt" and the face tags
// "flag.txt", read at start-up. The program reads them on a thread of their
// own, begun before the application object is made, so that they are read
// while the application object connects to the display. The profile cache,
// which may be tens of megabytes and which the first frame does not need,
// may instead only be checked then and read after the first frame.

#include "FileLocations.h"
#include "MemberStore.h"

#include <future>

struct MemberFiles {
    MemberStore Profiles;
    MemberStore Faces;
    // The profile file still to be read, when it exists and was only checked.
    std::string ProfilesToRead;

    // The files of files that exist; throws qx::Error
    // "ファイル %s は開けません" when one exists but cannot be read. With
    // profilesLater the profile file is only checked (a regular file this
    // user may read) and left in ProfilesToRead.
    static MemberFiles Read(const FileLocations& files, bool profilesLater = false);
};

class MemberFilesReading {
public:
    // Begins reading, on a thread of its own where one can be had.
    explicit MemberFilesReading(const FileLocations& files, bool profilesLater = false);
    // Waits for the files; throws what the reading threw. Once only.
    MemberFiles Take();

private:
    std::future<MemberFiles> m_files;
};
