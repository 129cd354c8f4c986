// The login entry that starts the background watcher: the folder it goes in,
// its exact text with the watcher's path quoted for the Exec line and escaped
// for the TryExec line, and which files of its name the program may replace
// or remove.

#include "AutostartEntry.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The path install and update are given in most rows; an entry holding it is the one the program
// would write for this copy.
const std::string kWatcher = "/usr/lib/quorrix/quorrix-watch";
// A second watcher path, so an entry for it stands for one the program wrote for another copy, and
// a rewrite to kWatcher shows in the bytes.
const std::string kOtherCopy = "/home/user/.local/lib/quorrix/quorrix-watch";
// Used in place of file contents to mean no file at all: contentsOf returns it for a file it
// cannot open, and write skips it, so a table row can start or end with an empty folder.
const QByteArray kNoFile = "<no file>";

// One row shared by three data functions: rows with a null exec go only to entryText, while
// accepted rows also feed the validator and recognition tests.
struct QuotingCase {
    const char* name;
    const char* path;
    const char* exec; // the Exec value as it stands in the file; null when the path is refused
    const char* tryExec; // the TryExec value: a plain string value, neither quoted nor with field codes
};

// C++ escapes and raw strings mix here, so count carefully. In the backslash row the path holds
// one backslash. The Exec value holds four: one doubled for quoting, then doubled again for the
// desktop string escape. TryExec holds two, from the string escape alone. In the dollar row,
// quoting gives \$ and the string escape makes it \\$. A percent is doubled only in Exec, where it
// would otherwise start a field code.
const QuotingCase kQuotingCases[] = {
    {"plain path as it is", "/usr/lib/quorrix/quorrix-watch", "/usr/lib/quorrix/quorrix-watch", "/usr/lib/quorrix/quorrix-watch"},
    {"space quoted", "/home/a b/quorrix-watch", R"("/home/a b/quorrix-watch")", "/home/a b/quorrix-watch"},
    {"dollar escaped in quotes, its backslash doubled", "/opt/$HOME/w", R"("/opt/\\$HOME/w")", "/opt/$HOME/w"},
    {"double quote escaped in quotes, its backslash doubled", "/opt/a\"b/w", R"("/opt/a\\"b/w")", "/opt/a\"b/w"},
    {"backtick escaped in quotes, its backslash doubled", "/opt/a`b/w", R"("/opt/a\\`b/w")", "/opt/a`b/w"},
    {"backslash becomes four", "/opt/a\\b/w", R"("/opt/a\\\\b/w")", R"(/opt/a\\b/w)"},
    {"percent doubled", "/opt/100%/w", "/opt/100%%/w", "/opt/100%/w"},
    {"percent doubled inside quotes", "/opt/100% sure/w", R"("/opt/100%% sure/w")", "/opt/100% sure/w"},
    {"single quote quoted, not escaped", "/opt/it's/w", R"("/opt/it's/w")", "/opt/it's/w"},
    {"tab quoted and written as an escape", "/opt/a\tb/w", R"("/opt/a\tb/w")", R"(/opt/a\tb/w)"},
    {"other reserved characters quoted, not escaped", "/opt/~a>b<c|d&e;f*g?h#i(j)/w", R"("/opt/~a>b<c|d&e;f*g?h#i(j)/w")", "/opt/~a>b<c|d&e;f*g?h#i(j)/w"},
    {"characters that need no quoting as they are", "/opt/a=b,c+d@e[f]!/w", "/opt/a=b,c+d@e[f]!/w", "/opt/a=b,c+d@e[f]!/w"},
    {"Japanese folder as it is", "/home/表ソ能申/quorrix-watch", "/home/表ソ能申/quorrix-watch", "/home/表ソ能申/quorrix-watch"},
    {"newline refused", "/opt/a\nb/w", nullptr, nullptr},
    {"carriage return refused", "/opt/a\rb/w", nullptr, nullptr},
    {"other control character refused", "/opt/a\x01/w", nullptr, nullptr},
    {"delete character refused", "/opt/a\x7f/w", nullptr, nullptr},
    {"code page 932 bytes refused", "/opt/\x95\x5c/w", nullptr, nullptr},
    {"overlong UTF-8 refused", "/opt/\xc0\xaf/w", nullptr, nullptr},
    {"UTF-8 surrogate refused", "/opt/\xed\xa0\x80/w", nullptr, nullptr},
    {"cut UTF-8 sequence refused", "/opt/\xe8\xa1", nullptr, nullptr},
    {"relative path refused", "quorrix-watch", nullptr, nullptr},
    {"empty path refused", "", nullptr, nullptr},
};

// The entry as the program writes it; without a TryExec value, the entry
// as its previous version wrote it.
QByteArray entryWith(const QByteArray& exec, const QByteArray& tryExec)
{
    // Every byte and the key order are compared exactly against AutostartEntryText, so any change
    // to the written layout must be mirrored here. A null tryExec leaves the TryExec line out,
    // while an empty one writes an empty value.
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Version=1.4\n"
           "Name=Quorrix\n"
           "GenericName=オンライン履歴の記録\n"
           "Comment=ウィンドウを閉じている間もオンライン一覧を見て履歴を記録します\n"
        + (tryExec.isNull() ? QByteArray() : "TryExec=" + tryExec + "\n")
        + "Exec=" + exec
        + "\n"
          "Icon=example.quorrix.Quorrix\n"
          "Terminal=false\n"
          "NoDisplay=true\n"
          "X-GNOME-Autostart-enabled=true\n";
}

// The previous version's entry for a path that needs no quoting.
QByteArray previousEntryFor(const std::string& path)
{
    // The path goes into Exec raw, so this is only right for paths that need no quoting, such as
    // kWatcher and kOtherCopy.
    return entryWith(QByteArray::fromStdString(path), QByteArray());
}

QByteArray entryFor(const std::string& path)
{
    // A refused path gives empty text, which entryText compares against an empty QByteArray.
    return QByteArray::fromStdString(autostart::AutostartEntryText(path));
}

QString entryPathIn(const QString& folder)
{
    // Built from AutostartEntryName, so the tests follow whatever file name the program uses.
    return folder + "/" + QString::fromStdString(autostart::AutostartEntryName());
}

// The file's bytes, or kNoFile.
QByteArray contentsOf(const QString& path)
{
    QFile file(path);
    // Any open failure yields kNoFile, so a missing file, a dangling link and an unreadable file
    // all look the same to the comparisons.
    if (!file.open(QIODevice::ReadOnly))
        return kNoFile;
    return file.readAll();
}

void write(const QString& path, const QByteArray& bytes)
{
    // Skipping the marker lets a row whose before is kNoFile start from an empty folder.
    if (bytes == kNoFile)
        return;
    QFile file(path);
    // WriteOnly truncates an existing file, so repeated writes over the entry never leave a longer
    // older tail behind. A QVERIFY failure here returns only from this helper, but it is still
    // recorded against the test.
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// Everything in the folder, hidden files too: a temporary file left behind
// shows here.
QStringList namesIn(const QString& folder)
{
    // System adds FIFOs, sockets and device files, so nothing made in the folder escapes the
    // count.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// Sets an environment variable for one test; null unsets it.
class ScopedVariable {
public:
    // Whether the variable was set is recorded apart from its value, because qgetenv gives an
    // empty value both for unset and for set-to-empty, and the destructor must restore the right
    // one of the two.
    ScopedVariable(const char* name, const QByteArray& value)
        : m_name(name), m_wasSet(qEnvironmentVariableIsSet(name)), m_old(qgetenv(name))
    {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    // Because restoring happens here, an early return from a failed QCOMPARE still puts the
    // environment back for later tests.
    ~ScopedVariable()
    {
        if (m_wasSet)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; the callers pass string
    // literals.
    const char* m_name;
    bool m_wasSet;
    QByteArray m_old;
};

} // namespace

// Each _data slot is paired by QtTest with the slot of the same name, and that slot runs once per
// row added there.
class TestAutostart : public QObject {
    Q_OBJECT

private slots:
    void folder_data();
    void folder();
    void folderForThisUser_data();
    void folderForThisUser();
    void entryText_data();
    void entryText();
    void entryPassesTheValidator_data();
    void entryPassesTheValidator();
    void ownEntryRecognisedWhateverItsQuoting_data();
    void ownEntryRecognisedWhateverItsQuoting();
    void installUpdateAndRemove_data();
    void installUpdateAndRemove();
    void installMakesMissingFolders();
    void noFolderWhereAFileStands();
    void linkOfThatNameIsTheUsers();
    void filesBesideTheEntryAreLeftAlone();
    void failedWriteKeepsTheOldEntryAndLeavesNoTemporaryFile();
};

void TestAutostart::folder_data()
{
    QTest::addColumn<QString>("configHome");
    QTest::addColumn<QString>("home");
    QTest::addColumn<QString>("folder");

    // This table calls AutostartFolder with plain strings and touches no environment. An empty
    // home stands for having no home at all.
    QTest::newRow("absolute XDG_CONFIG_HOME") << "/cfg" << "/home/u" << "/cfg/autostart";
    QTest::newRow("relative XDG_CONFIG_HOME ignored") << "cfg" << "/home/u" << "/home/u/.config/autostart";
    QTest::newRow("empty XDG_CONFIG_HOME: home folder") << "" << "/home/u" << "/home/u/.config/autostart";
    QTest::newRow("absolute XDG_CONFIG_HOME needs no home") << "/cfg" << "" << "/cfg/autostart";
    // With no usable XDG_CONFIG_HOME and no home, the result is empty, so callers have to treat an
    // empty folder as no folder.
    QTest::newRow("no folder at all") << "cfg" << "" << "";
}

void TestAutostart::folder()
{
    QFETCH(QString, configHome);
    QFETCH(QString, home);
    QFETCH(QString, folder);
    QCOMPARE(QString::fromStdString(autostart::AutostartFolder(configHome.toStdString(), home.toStdString())), folder);
}

void TestAutostart::folderForThisUser_data()
{
    QTest::addColumn<QByteArray>("configHome"); // null: unset
    QTest::addColumn<QByteArray>("home");
    QTest::addColumn<QString>("folder"); // "<passwd>" stands for the password database's home folder

    QTest::newRow("absolute XDG_CONFIG_HOME") << QByteArray("/cfg") << QByteArray("/home/u") << "/cfg/autostart";
    QTest::newRow("relative XDG_CONFIG_HOME ignored") << QByteArray("cfg") << QByteArray("/home/u") << "/home/u/.config/autostart";
    QTest::newRow("unset XDG_CONFIG_HOME: HOME") << QByteArray() << QByteArray("/home/u") << "/home/u/.config/autostart";
    // An empty HOME is passed over like a relative XDG_CONFIG_HOME, and the home comes from the
    // password database instead.
    QTest::newRow("empty HOME: the password database") << QByteArray() << QByteArray("") << "<passwd>/.config/autostart";
}

void TestAutostart::folderForThisUser()
{
    QFETCH(QByteArray, configHome);
    QFETCH(QByteArray, home);
    QFETCH(QString, folder);

    // The expected password-database home is looked up before the variables are changed.
    const passwd* user = ::getpwuid(::getuid());
    QVERIFY(user && user->pw_dir);
    folder.replace("<passwd>", QString::fromLocal8Bit(user->pw_dir));

    // Declared in this order, HOME is restored first, then XDG_CONFIG_HOME, even when the compare
    // fails.
    const ScopedVariable configHomeVariable("XDG_CONFIG_HOME", configHome);
    const ScopedVariable homeVariable("HOME", home);
    QCOMPARE(QString::fromStdString(autostart::AutostartFolderForThisUser()), folder);
}

void TestAutostart::entryText_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("exec"); // null when refused
    QTest::addColumn<QByteArray>("tryExec");

    // The null-versus-empty distinction is kept on purpose: a null exec marks a refused row, and
    // entryWith leaves out TryExec for a null tryExec.
    for (const QuotingCase& row : kQuotingCases)
        QTest::newRow(row.name) << QByteArray(row.path) << (row.exec ? QByteArray(row.exec) : QByteArray())
                                << (row.tryExec ? QByteArray(row.tryExec) : QByteArray());
}

void TestAutostart::entryText()
{
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, exec);
    QFETCH(QByteArray, tryExec);
    // A refused path must give no text at all; an accepted one must give the full entry with both
    // its Exec and TryExec forms.
    QCOMPARE(entryFor(path.toStdString()), exec.isNull() ? QByteArray() : entryWith(exec, tryExec));

    if (exec.isNull()) {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        // Install with a refused path must fail without leaving anything behind, not even a
        // temporary file.
        QVERIFY(!autostart::InstallAutostartEntry(folder.path().toStdString(), path.toStdString()));
        QCOMPARE(namesIn(folder.path()), QStringList());
    }
}

void TestAutostart::entryPassesTheValidator_data()
{
    QTest::addColumn<QByteArray>("path");
    for (const QuotingCase& row : kQuotingCases) {
        // Refused rows have no entry to validate.
        if (row.exec)
            QTest::newRow(row.name) << QByteArray(row.path);
    }
}

void TestAutostart::entryPassesTheValidator()
{
    QFETCH(QByteArray, path);
    // QFAIL rather than QSKIP, so a machine without the tool fails instead of passing quietly.
    const QString validator = QStandardPaths::findExecutable("desktop-file-validate");
    if (validator.isEmpty())
        QFAIL("desktop-file-validate is missing: install desktop-file-utils");

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QVERIFY(autostart::InstallAutostartEntry(folder.path().toStdString(), path.toStdString()));

    QProcess process;
    // The installed file is validated, not just the text, so its name and the bytes on disk are
    // checked too.
    process.start(validator, {entryPathIn(folder.path())});
    QVERIFY(process.waitForFinished(30000));
    // Any output at all counts as failure, because the validator can print warnings or hints and
    // still exit with 0.
    QCOMPARE(process.readAllStandardOutput() + process.readAllStandardError(), QByteArray());
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
}

void TestAutostart::ownEntryRecognisedWhateverItsQuoting_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("exec");
    for (const QuotingCase& row : kQuotingCases) {
        if (row.exec)
            QTest::newRow(row.name) << QByteArray(row.path) << QByteArray(row.exec);
    }
}

// Reading the Exec line back must undo every level of its quoting, or an
// entry of the program's own would be taken for the user's and never go;
// the same for the entries the previous version wrote, without TryExec.
void TestAutostart::ownEntryRecognisedWhateverItsQuoting()
{
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, exec);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const std::string directory = folder.path().toStdString();
    const QString entry = entryPathIn(folder.path());

    // Two forms are tried: the current text, and the previous version's text, which has the same
    // quoted Exec but no TryExec. The file is rewritten before each action because the one before
    // it changed or removed the entry.
    for (const QByteArray& ours : {entryFor(path.toStdString()), entryWith(exec, QByteArray())}) {
        write(entry, ours);
        // Using kOtherCopy makes a recognised entry visibly replaced; an unrecognised one would
        // make install return false and leave the bytes as they were.
        QVERIFY(autostart::InstallAutostartEntry(directory, kOtherCopy));
        QCOMPARE(contentsOf(entry), entryFor(kOtherCopy));
        write(entry, ours);
        QVERIFY(autostart::UpdateAutostartEntry(directory, kOtherCopy));
        QCOMPARE(contentsOf(entry), entryFor(kOtherCopy));
        write(entry, ours);
        QVERIFY(autostart::RemoveAutostartEntry(directory));
        QCOMPARE(contentsOf(entry), kNoFile);
    }
}

// "install" as the box is ticked, "update" as a window starts with it
// ticked, "remove" as it is unticked.
void TestAutostart::installUpdateAndRemove_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<bool>("locked"); // the folder lets no file be made or removed
    QTest::addColumn<QString>("action");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QByteArray>("after");

    const QByteArray watcher = QByteArray::fromStdString(kWatcher);
    const QByteArray other = QByteArray::fromStdString(kOtherCopy);
    const QByteArray ours = entryFor(kWatcher);
    const QByteArray theirs = entryFor(kOtherCopy);
    const QByteArray previousOurs = previousEntryFor(kWatcher);
    const QByteArray previousTheirs = previousEntryFor(kOtherCopy);
    const QByteArray handMade = "[Desktop Entry]\nType=Application\nName=Mine\nExec=/usr/bin/something-else\n";
    // Appending a line is enough to make the file the user's; only an exact match to one of the
    // program's own forms counts as ours.
    const QByteArray editedOurs = ours + "Hidden=true\n";
    const QByteArray editedPrevious = previousTheirs + "Hidden=true\n";
    const QByteArray renamedOurs = QByteArray(ours).replace("Name=Quorrix", "Name=My watcher");
    // The entry for a path with a space, but with the path left unquoted.
    const QByteArray unquoted = entryFor("/opt/a b/w").replace("\"/opt/a b/w\"", "/opt/a b/w");
    // Ours, but its TryExec names another copy than its Exec.
    const QByteArray mixed = QByteArray(ours).replace("TryExec=" + watcher, "TryExec=" + other);

    // Read the result column per action. Install returns false when it leaves a file it does not
    // own. Update and remove return true there, since there is nothing of theirs to do. In a
    // locked folder, all three return false.
    QTest::newRow("install writes the entry") << kNoFile << false << "install" << watcher << true << ours;
    QTest::newRow("install replaces the entry of another copy") << theirs << false << "install" << watcher << true << ours;
    QTest::newRow("install replaces the previous version's entry of another copy") << previousTheirs << false << "install" << watcher << true << ours;
    QTest::newRow("install gives the previous version's entry its TryExec") << previousOurs << false << "install" << watcher << true << ours;
    QTest::newRow("install over the same entry keeps it") << ours << false << "install" << watcher << true << ours;
    QTest::newRow("install leaves a hand-made file of that name") << handMade << false << "install" << watcher << false << handMade;
    QTest::newRow("install leaves an empty file of that name") << QByteArray("") << false << "install" << watcher << false << QByteArray("");
    // The other path is given so that, had the edited entry been taken for ours, the rewrite would
    // show in the after bytes.
    QTest::newRow("install leaves our entry the user added a line to") << editedOurs << false << "install" << other << false << editedOurs;
    QTest::newRow("install leaves the previous version's entry the user added a line to") << editedPrevious << false << "install" << watcher << false << editedPrevious;
    QTest::newRow("install leaves our entry the user renamed") << renamedOurs << false << "install" << other << false << renamedOurs;
    QTest::newRow("install leaves an entry whose Exec is not quoted as ours") << unquoted << false << "install" << watcher << false << unquoted;
    QTest::newRow("install leaves an entry whose TryExec names another program") << mixed << false << "install" << other << false << mixed;
    QTest::newRow("install refuses a path no entry can hold") << kNoFile << false << "install" << QByteArray("/opt/a\nb/w") << false << kNoFile;
    // No file stands before the folder is locked, so install would have to create one and cannot.
    QTest::newRow("install into a folder that takes no new file") << kNoFile << true << "install" << watcher << false << kNoFile;
    // Update only rewrites an existing entry of the program's own and never creates one.
    QTest::newRow("update makes no entry where there is none") << kNoFile << false << "update" << watcher << true << kNoFile;
    QTest::newRow("update points the entry of another copy here") << theirs << false << "update" << watcher << true << ours;
    QTest::newRow("update points the previous version's entry of another copy here") << previousTheirs << false << "update" << watcher << true << ours;
    QTest::newRow("update gives the previous version's entry its TryExec") << previousOurs << false << "update" << watcher << true << ours;
    QTest::newRow("update keeps the same entry") << ours << false << "update" << watcher << true << ours;
    QTest::newRow("update leaves a hand-made file of that name") << handMade << false << "update" << watcher << true << handMade;
    QTest::newRow("update leaves our entry the user edited") << editedOurs << false << "update" << other << true << editedOurs;
    // A refused path fails update, and the old entry is kept rather than removed or emptied.
    QTest::newRow("update of an entry for a path no entry can hold") << theirs << false << "update" << QByteArray("/opt/a\nb/w") << false << theirs;
    QTest::newRow("update in a folder that takes no new file") << theirs << true << "update" << watcher << false << theirs;
    QTest::newRow("remove removes our entry") << ours << false << "remove" << watcher << true << kNoFile;
    QTest::newRow("remove removes the entry of another copy") << theirs << false << "remove" << watcher << true << kNoFile;
    QTest::newRow("remove removes the previous version's entry") << previousTheirs << false << "remove" << watcher << true << kNoFile;
    QTest::newRow("remove leaves our entry the user edited") << editedOurs << false << "remove" << watcher << true << editedOurs;
    QTest::newRow("remove leaves a hand-made file of that name") << handMade << false << "remove" << watcher << true << handMade;
    QTest::newRow("remove with no entry") << kNoFile << false << "remove" << watcher << true << kNoFile;
    // Removing a file needs write permission on its folder, which the lock takes away.
    QTest::newRow("remove from a folder that lets nothing go") << ours << true << "remove" << watcher << false << ours;
}

void TestAutostart::installUpdateAndRemove()
{
    QFETCH(QByteArray, before);
    QFETCH(bool, locked);
    QFETCH(QString, action);
    QFETCH(QByteArray, path);
    QFETCH(bool, result);
    QFETCH(QByteArray, after);
    // Permission bits do not stop root, so the locked rows would not test anything there.
    if (locked && ::geteuid() == 0)
        QSKIP("root ignores the folder's permissions");

    QTemporaryDir temporary;
    QVERIFY(temporary.isValid());
    const QString folder = temporary.path();
    const QString entry = entryPathIn(folder);
    write(entry, before);
    // Mode 0500 still lets the folder be listed and its files read, but no name in it can be
    // created, removed or renamed. The entry is written before the lock is applied.
    if (locked)
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0500) == 0);

    const std::string directory = folder.toStdString();
    bool done = false;
    if (action == "install")
        done = autostart::InstallAutostartEntry(directory, path.toStdString());
    else if (action == "update")
        done = autostart::UpdateAutostartEntry(directory, path.toStdString());
    else
        done = autostart::RemoveAutostartEntry(directory);
    // The mode is restored before any compare, so a failing row cannot leave a folder that
    // QTemporaryDir is unable to delete.
    if (locked)
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0700) == 0);

    QCOMPARE(done, result);
    QCOMPARE(contentsOf(entry), after);
    // Only the entry's own name, or nothing, may remain, so a temporary file left by a write or
    // rename is caught here.
    QCOMPARE(namesIn(folder), after == kNoFile ? QStringList() : QStringList{QFileInfo(entry).fileName()});
}

void TestAutostart::installMakesMissingFolders()
{
    QTemporaryDir temporary;
    QVERIFY(temporary.isValid());
    // Three levels are missing: home, .config and autostart.
    const QString config = temporary.path() + "/home/.config";
    const QString folder = config + "/autostart";

    // The umask is set to 077 and put back straight after the call, before any QVERIFY can return
    // early and leave it changed for the rest of the run.
    const mode_t mask = ::umask(077);
    const bool installed = autostart::InstallAutostartEntry(folder.toStdString(), kWatcher);
    ::umask(mask);
    QVERIFY(installed);
    QCOMPARE(contentsOf(entryPathIn(folder)), entryFor(kWatcher));

    struct stat status {};
    for (const QString& made : {temporary.path() + "/home", config, folder}) {
        QVERIFY(::stat(QFile::encodeName(made).constData(), &status) == 0);
        // Masking with 07777 drops the file-type bits but keeps the setuid, setgid and sticky
        // bits, so any of those would fail the compare.
        QCOMPARE(status.st_mode & 07777, mode_t(0700));
    }
    // Readable by all as other login entries are, whatever the user's umask.
    QVERIFY(::stat(QFile::encodeName(entryPathIn(folder)).constData(), &status) == 0);
    QCOMPARE(status.st_mode & 07777, mode_t(0644));
}

void TestAutostart::noFolderWhereAFileStands()
{
    QTemporaryDir temporary;
    QVERIFY(temporary.isValid());
    const QString config = temporary.path() + "/.config";
    // A regular file where .config should be blocks creating the folder. Install must fail, remove
    // has nothing to remove and succeeds, and the file itself stays untouched.
    write(config, "not a folder");

    const std::string folder = (config + "/autostart").toStdString();
    QVERIFY(!autostart::InstallAutostartEntry(folder, kWatcher));
    QVERIFY(autostart::RemoveAutostartEntry(folder));
    QCOMPARE(contentsOf(config), QByteArray("not a folder"));
}

void TestAutostart::linkOfThatNameIsTheUsers()
{
    QTemporaryDir temporary;
    QVERIFY(temporary.isValid());
    const QString folder = temporary.path() + "/autostart";
    QVERIFY(QDir().mkdir(folder));
    const QString kept = temporary.path() + "/kept.desktop";
    write(kept, entryFor(kWatcher));
    // The link's target holds exactly the entry for kWatcher, so only the fact that the entry is a
    // link can make the program treat it as the user's.
    QVERIFY(QFile::link(kept, entryPathIn(folder)));

    // Install refuses the link even though its target's text is ours. Remove then succeeds while
    // keeping the link, and the target's bytes stay the same.
    QVERIFY(!autostart::InstallAutostartEntry(folder.toStdString(), kOtherCopy));
    QVERIFY(autostart::RemoveAutostartEntry(folder.toStdString()));
    QCOMPARE(QFileInfo(entryPathIn(folder)).symLinkTarget(), kept);
    QCOMPARE(contentsOf(kept), entryFor(kWatcher));
    QCOMPARE(namesIn(folder).size(), 1);
}

// What an editor, rsync or the user leaves beside the entry, each holding
// our very bytes: neither install nor remove touches any of it.
void TestAutostart::filesBesideTheEntryAreLeftAlone()
{
    QTemporaryDir temporary;
    QVERIFY(temporary.isValid());
    const QString folder = temporary.path();
    const QString name = QFileInfo(entryPathIn(folder)).fileName();
    // The names mimic an editor backup, an editor swap file, a dotted name with a random tail
    // shaped like a temporary file, a .bak and a copy. Each one must be passed over, whatever its
    // bytes.
    const QStringList others = {name + "~", "." + name + ".swp", "." + name + ".Ab12Cd", name + ".bak", "copy of " + name};
    for (const QString& other : others)
        write(folder + "/" + other, entryFor(kWatcher));
    // A link to the .bak file adds a symlink that holds our text through its target.
    QVERIFY(QFile::link(folder + "/" + name + ".bak", folder + "/link-" + name));
    // The entry holds the other copy's text, so install has real work to do before remove runs.
    write(entryPathIn(folder), entryFor(kOtherCopy));

    QVERIFY(autostart::InstallAutostartEntry(folder.toStdString(), kWatcher));
    QCOMPARE(contentsOf(entryPathIn(folder)), entryFor(kWatcher));
    QVERIFY(autostart::RemoveAutostartEntry(folder.toStdString()));
    QVERIFY(!QFile::exists(entryPathIn(folder)));
    for (const QString& other : others)
        QCOMPARE(contentsOf(folder + "/" + other), entryFor(kWatcher));
    QCOMPARE(QFileInfo(folder + "/link-" + name).symLinkTarget(), folder + "/" + name + ".bak");
    // Both lists are sorted so the compare does not depend on the order entries are listed in.
    QStringList expected = others;
    expected << "link-" + name;
    expected.sort();
    QStringList left = namesIn(folder);
    left.sort();
    QCOMPARE(left, expected);
}

// A file size limit fails the write midway even for root, as a full disk would.
void TestAutostart::failedWriteKeepsTheOldEntryAndLeavesNoTemporaryFile()
{
    QTemporaryDir temporary;
    QVERIFY(temporary.isValid());
    const QString folder = temporary.path();
    write(entryPathIn(folder), entryFor(kOtherCopy));

    rlimit old {};
    QVERIFY(::getrlimit(RLIMIT_FSIZE, &old) == 0);
    rlimit small = old;
    // Only the soft limit is lowered, so an unprivileged process can raise it back to the hard
    // limit afterwards. The entry is longer than 16 bytes, so its write fails partway.
    small.rlim_cur = 16;
    // Going past the file size limit raises SIGXFSZ, which by default ends the process. Ignored,
    // the write just fails with an error instead.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    QVERIFY(::setrlimit(RLIMIT_FSIZE, &small) == 0);
    const bool installed = autostart::InstallAutostartEntry(folder.toStdString(), kWatcher);
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    QVERIFY(!installed);
    QCOMPARE(contentsOf(entryPathIn(folder)), entryFor(kOtherCopy));
    // The old entry must be the only name left, so whatever partial file the failed write made has
    // been removed.
    QCOMPARE(namesIn(folder), QStringList{QFileInfo(entryPathIn(folder)).fileName()});
}

// A QCoreApplication is enough because nothing here needs a GUI. The moc include is needed because
// the Q_OBJECT class is declared in this .cpp.
QTEST_GUILESS_MAIN(TestAutostart)
#include "tst_autostart.moc"
