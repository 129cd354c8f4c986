/*
 * Loads the profile and face files that exist into two stores, possibly on a thread of their own,
 * and leaves the profile file only checked when asked to.
 */
#include "MemberFiles.h"

#include "FileNames.h"

MemberFiles MemberFiles::Read(const FileLocations& files, bool profilesLater)
{
    MemberFiles read;
    const std::string profiles = files.ReadPathOf("Prof.txt");
    // A missing file is no error: its store, and ProfilesToRead, stay empty.
    if (qx::FileExists(profiles)) {
        if (profilesLater) {
            MemberStore::CheckReadable(profiles);
            read.ProfilesToRead = profiles;
        } else {
            read.Profiles.LoadFile(profiles);
        }
    }
    const std::string faces = files.ReadPathOf("flag.txt");
    if (qx::FileExists(faces))
        read.Faces.LoadFile(faces);
    return read;
}

MemberFilesReading::MemberFilesReading(const FileLocations& files, bool profilesLater)
    // Either policy: without a thread to spare, Take reads them itself.
    : m_files(std::async(std::launch::async | std::launch::deferred, [files, profilesLater] { return MemberFiles::Read(files, profilesLater); }))
{
}

MemberFiles MemberFilesReading::Take()
{
    return m_files.get();
}
