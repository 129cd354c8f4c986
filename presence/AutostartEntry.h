#pragma once
// The login entry that starts the background watcher: an XDG autostart
// desktop entry, "<app id>.Watch.desktop" in the user's autostart folder,
// which the window writes when the user asks for the watch to go on after
// it closes and removes when the user stops asking.
//
// The entry names the watcher of the copy of the program that wrote it last,
// on its Exec line and again on its TryExec line, so that a desktop skips it
// once that file is gone. A file of that name counts as the program's own
// only when its bytes are exactly the entry the program would write for the
// watcher its Exec line names, or the one its previous version wrote (the
// same without TryExec). Anything else there (an entry the user edited, one
// made by hand, a link) is the user's, and is never replaced or removed.

#include <string>
#include <string_view>

namespace autostart {

// "$XDG_CONFIG_HOME/autostart" when configHome is an absolute path, else
// "<home>/.config/autostart"; a relative or empty configHome is ignored, as
// the desktop's rules say. Empty when neither gives a folder.
std::string AutostartFolder(const std::string& configHome, const std::string& home);
// The same for this process: XDG_CONFIG_HOME and HOME from its environment,
// the user's home folder from the password database when HOME is empty.
std::string AutostartFolderForThisUser();

// QUORRIX_APP_ID ".Watch.desktop".
std::string AutostartEntryName();

// The entry's exact text (UTF-8) for the watcher program at watcherPath,
// its path quoted for the Exec line as desktop entries require, and as a
// plain string value on the TryExec line. Empty when the path cannot stand
// in a desktop entry: not absolute, or holding a line break or another
// control character but tab, or bytes that are not UTF-8.
std::string AutostartEntryText(const std::string& watcherPath);

// Whether text is UTF-8, as a desktop entry is throughout: a path that is
// not can never be named by one.
bool IsUtf8(std::string_view text);

// Writes the entry for watcherPath into folder, making the folder and any
// missing folders above it (mode 0700). Any other entry of the program's own
// (for another watcher, or the previous version's) is replaced; any other
// file of that name is left as it is and the call returns false. The entry takes its place in one step
// (mode 0644), so the folder never holds a half-written entry. False on any
// failure, and then no temporary file is left behind.
bool InstallAutostartEntry(const std::string& folder, const std::string& watcherPath);

// For a window that starts with the watch asked to go on: an entry of the
// program's own that is not exactly the entry for watcherPath (one written by
// a copy elsewhere, or by the previous version) is replaced by it, in one
// step as above. No entry, or a file that is not the program's, is left as
// it is: true. False when an entry of the program's own stands there and
// could not be replaced, or could not be read.
bool UpdateAutostartEntry(const std::string& folder, const std::string& watcherPath);

// Removes an entry of the program's own, whichever watcher it names; one the
// user edited, or any other file of that name, stays. True when no entry of
// the program's own remains, also when there was none; false when one could
// not be read or removed.
bool RemoveAutostartEntry(const std::string& folder);

} // namespace autostart
