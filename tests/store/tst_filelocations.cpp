// Where a run keeps its files: beside the program file when the user may
// keep them there, otherwise in the user's data folder.

#include "FileLocations.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <fstream>

class TestFileLocations : public QObject {
    Q_OBJECT

private slots:
    void choose_data();
    void choose();
    void dataFolderMadeAtFirstSave();
    void readBesideTheProgramUntilTheDataFolderHasIt_data();
    void readBesideTheProgramUntilTheDataFolderHasIt();
};

// Each row lays out the folder beside the program and the environment, and names the folder the
// profile file must be saved in. By these rows, a folder that refuses new files keeps the
// program's files only when Prof.TXT, Flag.TXT and the settings file are all there, in any case
// spelling, and all writable. Otherwise the data folder is used.
void TestFileLocations::choose_data()
{
    QTest::addColumn<QStringList>("present");      // files beside the program
    QTest::addColumn<bool>("folderWritable");      // new files may be made there
    QTest::addColumn<QStringList>("readOnly");     // of those present, the ones the user may not write
    QTest::addColumn<QString>("dataHome");         // $XDG_DATA_HOME
    QTest::addColumn<QString>("directory");        // "<program>" or a path; "~" is the home folder
    QTest::addColumn<QString>("settingsName");

    // Stands for the temporary folder made in choose, whose path is only known when the case runs.
    const QString beside = QStringLiteral("<program>");
    QTest::newRow("writable folder, no files: beside the program") << QStringList{} << true << QStringList{} << QString() << beside
                                                                    << QStringLiteral("quorrix.INI");
    QTest::newRow("writable folder, files there") << QStringList{"Prof.TXT", "Flag.TXT"} << true << QStringList{} << QString() << beside
                                                  << QStringLiteral("quorrix.INI");
    QTest::newRow("locked folder holding the three files, writable: beside the program")
        << QStringList{"Prof.TXT", "Flag.TXT", "quorrix.INI"} << false << QStringList{} << QString() << beside << QStringLiteral("quorrix.INI");
    QTest::newRow("locked folder holding the three, a hand-made settings file among them")
        << QStringList{"prof.txt", "FLAG.TXT", "QUORRIX.ini"} << false << QStringList{} << QString() << beside << QStringLiteral("quorrix.INI");
    // The missing ones could never be made there, and every close would fail.
    QTest::newRow("locked folder holding one writable file: data folder")
        << QStringList{"Prof.TXT"} << false << QStringList{} << QString() << QStringLiteral("~/.local/share/quorrix") << QStringLiteral("quorrix.INI");
    QTest::newRow("locked folder holding two writable files: data folder")
        << QStringList{"Prof.TXT", "quorrix.INI"} << false << QStringList{} << QString() << QStringLiteral("~/.local/share/quorrix")
        << QStringLiteral("quorrix.INI");
    QTest::newRow("locked folder holding only a hand-made settings file: data folder")
        << QStringList{"QUORRIX.ini"} << false << QStringList{} << QString() << QStringLiteral("~/.local/share/quorrix") << QStringLiteral("quorrix.INI");
    QTest::newRow("locked folder, no files: data folder") << QStringList{} << false << QStringList{} << QString()
                                                          << QStringLiteral("~/.local/share/quorrix") << QStringLiteral("quorrix.INI");
    // An absolute XDG_DATA_HOME replaces the home-based default, and the program's own folder name
    // is added under it.
    QTest::newRow("locked folder, no files, XDG_DATA_HOME set") << QStringList{} << false << QStringList{} << QStringLiteral("/data/home")
                                                                << QStringLiteral("/data/home/quorrix") << QStringLiteral("quorrix.INI");
    // A relative value falls back to the default under the home folder, as though the variable
    // were unset.
    QTest::newRow("relative XDG_DATA_HOME is ignored") << QStringList{} << false << QStringList{} << QStringLiteral("data/home")
                                                       << QStringLiteral("~/.local/share/quorrix") << QStringLiteral("quorrix.INI");
    // All three files are present, but one of them can't be rewritten, so saves beside the program
    // would fail.
    QTest::newRow("locked folder whose files another user left read-only: data folder")
        << QStringList{"Prof.TXT", "Flag.TXT", "quorrix.INI"} << false << QStringList{"Flag.TXT"} << QString() << QStringLiteral("~/.local/share/quorrix")
        << QStringLiteral("quorrix.INI");
    // A writable folder is enough on its own; a read-only file in it does not move the run
    // elsewhere.
    QTest::newRow("writable folder with a read-only file stays beside the program")
        << QStringList{"Prof.TXT"} << true << QStringList{"Prof.TXT"} << QString() << beside << QStringLiteral("quorrix.INI");
    // Only the exact names count, in any case spelling; a suffix or another base name leaves the
    // folder looking empty.
    QTest::newRow("files of another name do not count") << QStringList{"Prof.TXT.bak", "other.INI"} << false << QStringList{} << QString()
                                                        << QStringLiteral("~/.local/share/quorrix") << QStringLiteral("quorrix.INI");
}

void TestFileLocations::choose()
{
    QFETCH(QStringList, present);
    QFETCH(bool, folderWritable);
    QFETCH(QStringList, readOnly);
    QFETCH(QString, dataHome);
    QFETCH(QString, directory);
    QFETCH(QString, settingsName);

    QTemporaryDir programFolder;
    const std::string folder = programFolder.path().toStdString();
    // Each file holds one byte. Only its presence matters, and the temporary stream is closed at
    // the end of the statement.
    for (const QString& name : present)
        std::ofstream(folder + "/" + name.toStdString()) << "x";

    // The kernel's answers are the case's own: the test may run as root,
    // which may write anywhere.
    FileLocations::Facts facts;
    facts.ProgramFile = folder + "/quorrix";
    facts.DataHome = dataHome.toStdString();
    facts.Home = "/home/user";
    // Only the temporary folder can report itself writable, so the data folder or any other
    // directory answers no.
    facts.MayCreateFilesIn = [&](const std::string& dir) { return dir == folder && folderWritable; };
    // Judges a path by its last part alone. If there is no '/', rfind gives npos, and npos + 1
    // wraps to 0, which takes the whole string.
    facts.MayWrite = [&](const std::string& path) {
        return !readOnly.contains(QString::fromStdString(path.substr(path.rfind('/') + 1)));
    };
    const FileLocations files = FileLocations::Choose(facts);

    // "~" becomes the Home given in facts, not the real home folder. Choose creates nothing, so
    // that path never has to exist.
    const std::string expected = directory == QStringLiteral("<program>") ? folder
                                                                          : QString(directory).replace('~', "/home/user").toStdString();
    // section('/', 0, -2) drops the file name and leaves its folder. For example,
    // "/home/user/.local/share/quorrix/Prof.TXT" gives "/home/user/.local/share/quorrix".
    QCOMPARE(QString::fromStdString(files.PathOf("Prof.TXT")).section('/', 0, -2).toStdString(), expected);
    // The settings file must land in the same folder as the others, under the name the row gives.
    QCOMPARE(files.SettingsPath(), files.PathOf(settingsName.toStdString()));
}

// Choose only computes paths. The data folder appears when MakeDirectory is called, and a second
// call must succeed with the folder already there.
void TestFileLocations::dataFolderMadeAtFirstSave()
{
    QTemporaryDir home;
    FileLocations::Facts facts;
    // DataHome is left empty and neither fact allows writing, so Choose falls back to .local/share
    // under the temporary home.
    facts.ProgramFile = "/usr/lib/quorrix/quorrix";
    facts.Home = home.path().toStdString();
    facts.MayCreateFilesIn = [](const std::string&) { return false; };
    facts.MayWrite = [](const std::string&) { return false; };
    const FileLocations files = FileLocations::Choose(facts);
    const QString folder = QString::fromStdString(files.PathOf("Prof.TXT")).section('/', 0, -2);
    // Nothing is created on disk until MakeDirectory is called.
    QVERIFY(!QFileInfo::exists(folder));
    files.MakeDirectory();
    const QFileInfo made(folder);
    QVERIFY(made.isDir());
    QCOMPARE(made.filePath(), home.path() + "/.local/share/quorrix");
    // The folder is the user's alone; what stood above it is left as it was.
    QCOMPARE(made.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther), QFile::Permissions());
    files.MakeDirectory(); // already there: nothing to do
    QVERIFY(made.isDir());
}

// Here the program file is named webphone, so its settings file beside it is webphone.INI, while
// the data folder's settings file is quorrix.INI.
void TestFileLocations::readBesideTheProgramUntilTheDataFolderHasIt_data()
{
    QTest::addColumn<QStringList>("beside"); // beside the program "webphone"; a name ending in "/" is a folder
    QTest::addColumn<QStringList>("data");   // in the data folder
    QTest::addColumn<QString>("name");       // the file asked for; "settings" for the settings file
    QTest::addColumn<QString>("readFrom");   // "<program>/name" or "<data>/name"

    // The caller's spelling differs from the file's; the read path must give the spelling found on
    // disk.
    QTest::newRow("profile file beside the program only") << QStringList{"Prof.TXT"} << QStringList{} << "Prof.txt" << "<program>/Prof.TXT";
    QTest::newRow("face file under another spelling") << QStringList{"FLAG.txt"} << QStringList{} << "flag.txt" << "<program>/FLAG.txt";
    QTest::newRow("settings file under the program's name") << QStringList{"webphone.INI"} << QStringList{} << "settings" << "<program>/webphone.INI";
    QTest::newRow("the data folder's own file is the one read") << QStringList{"Prof.TXT"} << QStringList{"Prof.TXT"} << "Prof.txt" << "<data>/Prof.TXT";
    QTest::newRow("the data folder's own settings file is the one read") << QStringList{"webphone.INI"} << QStringList{"quorrix.INI"} << "settings"
                                                                         << "<data>/quorrix.INI";
    // When neither folder has the file, the read path is the save path, in the caller's spelling.
    QTest::newRow("neither: the data folder's") << QStringList{} << QStringList{} << "Prof.txt" << "<data>/Prof.txt";
    QTest::newRow("a folder of that name beside the program is not read") << QStringList{"Prof.TXT/"} << QStringList{} << "Prof.txt"
                                                                           << "<data>/Prof.txt";
    // A settings file named after another program is ignored beside the program, even though it
    // has the data folder's settings name.
    QTest::newRow("another program's settings file is not read") << QStringList{"quorrix.INI"} << QStringList{} << "settings"
                                                                 << "<data>/quorrix.INI";
}

// Checks that reads fall back to the program's folder while saves always go to the data folder.
void TestFileLocations::readBesideTheProgramUntilTheDataFolderHasIt()
{
    QFETCH(QStringList, beside);
    QFETCH(QStringList, data);
    QFETCH(QString, name);
    QFETCH(QString, readFrom);
    QTemporaryDir programFolder;
    QTemporaryDir home;
    const QString dataFolder = home.path() + "/.local/share/quorrix";
    // The data folder is made up front so that the rows can place files in it.
    QVERIFY(QDir().mkpath(dataFolder));
    for (const QString& each : beside) {
        if (each.endsWith('/'))
            QVERIFY(QDir(programFolder.path()).mkdir(each.chopped(1)));
        else
            std::ofstream((programFolder.path() + "/" + each).toStdString()) << "x";
    }
    for (const QString& each : data)
        std::ofstream((dataFolder + "/" + each).toStdString()) << "x";

    FileLocations::Facts facts;
    facts.ProgramFile = programFolder.path().toStdString() + "/webphone";
    facts.Home = home.path().toStdString();
    facts.MayCreateFilesIn = [](const std::string&) { return false; };
    // Writable files in a folder that refuses new ones send the choice to the data folder, since
    // no row has all three files beside the program; the check just below holds for every row.
    facts.MayWrite = [](const std::string&) { return true; };
    const FileLocations files = FileLocations::Choose(facts);
    QCOMPARE(QString::fromStdString(files.PathOf("Prof.TXT")).section('/', 0, -2), dataFolder);

    // "settings" selects the settings file's read path instead of a named file's.
    const std::string read = name == "settings" ? files.SettingsReadPath() : files.ReadPathOf(name.toStdString());
    // The row's markers are swapped for this case's two temporary folders before comparing.
    QCOMPARE(QString::fromStdString(read), QString(readFrom).replace("<program>", programFolder.path()).replace("<data>", dataFolder));
    // Saves go to the data folder whatever was read.
    QCOMPARE(QString::fromStdString(name == "settings" ? files.SettingsPath() : files.PathOf(name.toStdString())).section('/', 0, -2),
             dataFolder);
}

// No QApplication object is made; these tests need no event loop.
QTEST_APPLESS_MAIN(TestFileLocations)
#include "tst_filelocations.moc"
