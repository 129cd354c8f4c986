#include "AutostartEntry.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <pwd.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace autostart {

namespace {

// Characters that make a desktop launcher read an Exec argument differently
// unless the argument is quoted.
constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";
// Characters that take a backslash inside a quoted argument.
constexpr std::string_view kEscapedWhenQuoted = "\"`$\\";
// A file larger than this is never the program's own entry, and is not read.
constexpr off_t kLargestOwnEntry = 64 * 1024;

std::string environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

bool isUtf8(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        std::size_t length = 0;
        char32_t code = 0;
        char32_t smallest = 0;
        if ((lead & 0xE0) == 0xC0) {
            length = 2;
            code = lead & 0x1F;
            smallest = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            code = lead & 0x0F;
            smallest = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
            code = lead & 0x07;
            smallest = 0x10000;
        } else {
            return false;
        }
        if (text.size() - i < length)
            return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (next & 0x3F);
        }
        if (code < smallest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

// String values may hold no control character; a tab alone has an escape
// of its own.
bool mayStandInEntry(std::string_view path)
{
    if (path.empty() || path.front() != '/')
        return false;
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && c != '\t') || byte == 0x7F)
            return false;
    }
    return isUtf8(path);
}

// The Exec value as it stands in the file. Two levels of escaping: first the
// launcher's quoting and its field codes, then the escapes of a string value,
// which a reader undoes first.
std::string execValueFor(std::string_view path)
{
    std::string argument;
    if (path.find_first_of(kReserved) == std::string_view::npos) {
        argument = path;
    } else {
        argument = '"';
        for (const char c : path) {
            if (kEscapedWhenQuoted.find(c) != std::string_view::npos)
                argument += '\\';
            argument += c;
        }
        argument += '"';
    }

    std::string value;
    for (const char c : argument) {
        if (c == '%')
            value += "%%";
        else if (c == '\\')
            value += "\\\\";
        else if (c == '\t')
            value += "\\t";
        else
            value += c;
    }
    return value;
}

// The path an Exec value names, undoing execValueFor; nothing when the value
// is not a single program path as execValueFor writes one. A caller still
// compares the whole file with the entry for that path, so this need only
// invert execValueFor, not judge the value.
std::optional<std::string> pathNamedBy(std::string_view value)
{
    std::string unescaped;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\') {
            unescaped += value[i];
            continue;
        }
        if (++i == value.size())
            return std::nullopt;
        switch (value[i]) {
        case '\\': unescaped += '\\'; break;
        case 't': unescaped += '\t'; break;
        case 's': unescaped += ' '; break;
        case 'n': unescaped += '\n'; break;
        case 'r': unescaped += '\r'; break;
        default: return std::nullopt;
        }
    }

    std::string argument;
    if (!unescaped.empty() && unescaped.front() == '"') {
        if (unescaped.size() < 2 || unescaped.back() != '"')
            return std::nullopt;
        const std::string_view inner = std::string_view(unescaped).substr(1, unescaped.size() - 2);
        for (std::size_t i = 0; i < inner.size(); ++i) {
            if (inner[i] == '"')
                return std::nullopt;
            if (inner[i] == '\\') {
                if (++i == inner.size() || kEscapedWhenQuoted.find(inner[i]) == std::string_view::npos)
                    return std::nullopt;
            }
            argument += inner[i];
        }
    } else {
        argument = std::move(unescaped);
    }

    std::string path;
    for (std::size_t i = 0; i < argument.size(); ++i) {
        if (argument[i] == '%' && (++i == argument.size() || argument[i] != '%'))
            return std::nullopt;
        path += argument[i];
    }
    return path;
}

// TryExec is a plain string value: the path with only a string value's
// escapes, which no launcher reads as quoting or field codes. A path never
// starts with a space, so none needs one.
std::string tryExecValueFor(std::string_view path)
{
    std::string value;
    for (const char c : path) {
        if (c == '\\')
            value += "\\\\";
        else if (c == '\t')
            value += "\\t";
        else
            value += c;
    }
    return value;
}

// The entry for a path that may stand in one; without TryExec, as the
// program's previous version wrote it.
std::string entryText(const std::string& watcherPath, bool withTryExec)
{
    // 1.4 is the newest edition of the desktop entry format that Debian 12's
    // desktop-file-validate accepts; the entry uses nothing newer.
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Version=1.4\n"
           "Name=Quorrix\n"
           "GenericName=オンライン履歴の記録\n"
           "Comment=ウィンドウを閉じている間もオンライン一覧を見て履歴を記録します\n"
        + (withTryExec ? "TryExec=" + tryExecValueFor(watcherPath) + "\n" : std::string())
        + "Exec=" + execValueFor(watcherPath) + "\n"
           "Icon=" QUORRIX_APP_ID "\n"
           "Terminal=false\n"
           "NoDisplay=true\n"
           "X-GNOME-Autostart-enabled=true\n";
}

std::optional<std::string_view> execValueIn(std::string_view entry)
{
    constexpr std::string_view key = "Exec=";
    std::size_t start = 0;
    while (start < entry.size()) {
        std::size_t end = entry.find('\n', start);
        if (end == std::string_view::npos)
            end = entry.size();
        const std::string_view line = entry.substr(start, end - start);
        if (line.starts_with(key))
            return line.substr(key.size());
        start = end + 1;
    }
    return std::nullopt;
}

// Exactly what this version or the previous one writes for the watcher the
// Exec line names.
bool isOwnEntry(std::string_view bytes)
{
    const std::optional<std::string_view> exec = execValueIn(bytes);
    if (!exec)
        return false;
    const std::optional<std::string> path = pathNamedBy(*exec);
    return path && mayStandInEntry(*path) && (entryText(*path, true) == bytes || entryText(*path, false) == bytes);
}

enum class Found { Nothing, RegularFile, SomethingElse, Unreadable };

// What stands at path, without following a link: a link, even one to an
// entry of the program's own, is something the user set up.
Found readEntry(const std::string& path, std::string& bytes)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // A missing folder, or a file where a folder should be, holds no entry.
        if (errno == ENOENT || errno == ENOTDIR)
            return Found::Nothing;
        return errno == ELOOP ? Found::SomethingElse : Found::Unreadable;
    }
    struct stat status {};
    Found found = Found::RegularFile;
    if (::fstat(fd, &status) != 0) {
        found = Found::Unreadable;
    } else if (!S_ISREG(status.st_mode) || status.st_size > kLargestOwnEntry) {
        found = Found::SomethingElse;
    } else {
        char buffer[4096];
        for (;;) {
            const ssize_t count = ::read(fd, buffer, sizeof buffer);
            if (count > 0) {
                bytes.append(buffer, static_cast<std::size_t>(count));
            } else if (count == 0) {
                break;
            } else if (errno != EINTR) {
                found = Found::Unreadable;
                break;
            }
        }
    }
    ::close(fd);
    return found;
}

bool makeFolders(const std::string& folder)
{
    if (folder.empty())
        return false;
    for (std::size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        const std::string prefix = folder.substr(0, slash);
        if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
        if (slash == std::string::npos)
            break;
    }
    struct stat status {};
    return ::stat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool writeAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t count = ::write(fd, bytes.data(), bytes.size());
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(count));
    }
    return true;
}

bool replaceAtomically(const std::string& folder, const std::string& target, std::string_view bytes)
{
    // A leftover of a crash is hidden and does not end in ".desktop", so no
    // session ever starts it.
    std::string temporary = folder + "/." + AutostartEntryName() + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    bool written = ::fchmod(fd, 0644) == 0 && writeAll(fd, bytes) && ::fsync(fd) == 0;
    written = ::close(fd) == 0 && written;
    if (!written || ::rename(temporary.c_str(), target.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    if (const int directory = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); directory >= 0) {
        ::fsync(directory);
        ::close(directory);
    }
    return true;
}

} // namespace

std::string AutostartFolder(const std::string& configHome, const std::string& home)
{
    if (!configHome.empty() && configHome.front() == '/')
        return configHome + "/autostart";
    if (home.empty())
        return {};
    return home + "/.config/autostart";
}

std::string AutostartFolderForThisUser()
{
    std::string home = environment("HOME");
    if (home.empty()) {
        if (const passwd* user = ::getpwuid(::getuid()); user && user->pw_dir)
            home = user->pw_dir;
    }
    return AutostartFolder(environment("XDG_CONFIG_HOME"), home);
}

std::string AutostartEntryName()
{
    return QUORRIX_APP_ID ".Watch.desktop";
}

std::string AutostartEntryText(const std::string& watcherPath)
{
    return mayStandInEntry(watcherPath) ? entryText(watcherPath, true) : std::string();
}

bool IsUtf8(std::string_view text)
{
    return isUtf8(text);
}

bool InstallAutostartEntry(const std::string& folder, const std::string& watcherPath)
{
    const std::string text = AutostartEntryText(watcherPath);
    if (text.empty() || !makeFolders(folder))
        return false;
    const std::string target = folder + "/" + AutostartEntryName();
    std::string existing;
    switch (readEntry(target, existing)) {
    case Found::Nothing:
        break;
    case Found::RegularFile:
        if (existing == text)
            return true;
        if (!isOwnEntry(existing))
            return false;
        break;
    case Found::SomethingElse:
    case Found::Unreadable:
        return false;
    }
    return replaceAtomically(folder, target, text);
}

bool UpdateAutostartEntry(const std::string& folder, const std::string& watcherPath)
{
    const std::string target = folder + "/" + AutostartEntryName();
    std::string existing;
    switch (readEntry(target, existing)) {
    case Found::Nothing:
    case Found::SomethingElse:
        return true;
    case Found::Unreadable:
        return false;
    case Found::RegularFile:
        break;
    }
    if (!isOwnEntry(existing))
        return true;
    const std::string text = AutostartEntryText(watcherPath);
    return existing == text || (!text.empty() && replaceAtomically(folder, target, text));
}

bool RemoveAutostartEntry(const std::string& folder)
{
    const std::string target = folder + "/" + AutostartEntryName();
    std::string existing;
    switch (readEntry(target, existing)) {
    case Found::Nothing:
    case Found::SomethingElse:
        return true;
    case Found::Unreadable:
        return false;
    case Found::RegularFile:
        break;
    }
    if (!isOwnEntry(existing))
        return true;
    return ::unlink(target.c_str()) == 0 || errno == ENOENT;
}

} // namespace autostart
