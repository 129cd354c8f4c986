#pragma once
// Where the program keeps its files for one run: the profile file, the face
// file and the settings file. They stand beside the program file when the
// user may keep them there, so a copied folder, a build folder and a per-user
// install keep their files with the program. A program the user may not
// write beside (installed for everyone in /usr, say) keeps each user's files
// in the user's data folder instead, "$XDG_DATA_HOME/quorrix" or
// "~/.local/share/quorrix".
//
// The choice is made once, before anything is read, and holds for the run.

#include <functional>
#include <string>

class FileLocations {
public:
    // What the choice depends on.
    struct Facts {
        std::string ProgramFile; // full path of the program file
        std::string DataHome;    // $XDG_DATA_HOME as set, or empty
        std::string Home;        // the user's home folder
        // Whether the user may make new files in a folder, and write a file.
        std::function<bool(const std::string& directory)> MayCreateFilesIn;
        std::function<bool(const std::string& path)> MayWrite;
    };

    // Beside the program file when new files may be made there, or when all
    // three files stand there already and may be written; otherwise the data
    // folder. A relative DataHome is ignored, as the desktop's rules say.
    static FileLocations Choose(const Facts& facts);
    // The choice for this process: its program file, its environment, and
    // the kernel's answers for its real user.
    static FileLocations ForThisRun();
    // The same choice for another program file of this user: the window's,
    // made for the background watcher that stands beside it.
    static FileLocations ForProgram(const std::string& programFile);

    // The path of the file called name in the chosen folder, matched
    // without regard to letter case.
    std::string PathOf(const std::string& name) const;
    // The settings file: "<program name>.INI" beside the program,
    // "quorrix.INI" in the data folder.
    std::string SettingsPath() const { return PathOf(m_settingsName); }

    // The path the file is read from: PathOf(name), or, while the data
    // folder holds nothing of that name yet, the file beside the program
    // when one stands there. So the files a user kept beside the program
    // move to the data folder at the first save, and nothing of theirs is
    // lost; the files beside the program are only ever read.
    std::string ReadPathOf(const std::string& name) const;
    std::string SettingsReadPath() const;

    // Makes the chosen folder and the folders above it when they are missing, so
    // that a data folder comes into being at the first save. Failures are
    // left for the save to report.
    void MakeDirectory() const;
    // The chosen folder.
    const std::string& Directory() const { return m_directory; }

private:
    std::string readPath(const std::string& path, const std::string& nameBesideProgram) const;

    std::string m_directory;
    std::string m_settingsName;
    bool m_besideProgram = true;
    // Where the program's files stand beside it, when they are kept elsewhere.
    std::string m_programDirectory;
    std::string m_programSettingsName;
};
