// The files of a run as the user meets them: a settings file made by hand
// under another letter case, a data folder made at the first close, and a
// program file replaced by an upgrade while the program runs.

#include "Cp932.h"
#include "FileLocations.h"
#include "ProcessIdle.h"
#include "TWebPhoneForm.h"
#include "WindowFixture.h"

#include <QProcess>
#include <QtTest>

#include <csignal>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

class TestFilesOfRun : public QObject {
    Q_OBJECT

private slots:
    void handMadeSettingsFileIsTheOne();
    void closeLeavesOtherFilesAlone();
    void dataFolderMadeAtClose();
    void filesBesideTheProgramReachTheDataFolder();
    void replacedProgramFileKeepsItsFolder();
    void lockedFolderWithWritableFilesCloses_data();
    void lockedFolderWithWritableFilesCloses();
};

void TestFilesOfRun::handMadeSettingsFileIsTheOne()
{
    WindowFixture files;
    files.write("quorrix.ini", "[proxy]\r\nuse=1\r\naddr=192.0.2.7\r\n");
    {
        TWebPhoneForm form;
        QVERIFY(form.ProxyUse->isChecked());
        QCOMPARE(form.ProxyAddr->text(), QStringLiteral("192.0.2.7"));
        form.ProxyAddr->setText(QStringLiteral("192.0.2.8"));
        form.show();
        QVERIFY(form.close());
    }
    QVERIFY(!files.exists("quorrix.INI"));
    QVERIFY(files.read("quorrix.ini").starts_with("[proxy]\r\nUSE=1\r\nADDR=192.0.2.8\r\nPORT=8080\r\n"));
    QVERIFY(files.errors.empty());
}

// Files beside the program's files that only look like what a killed save
// leaves survive the close; what a killed save of the program left goes.
void TestFilesOfRun::closeLeavesOtherFilesAlone()
{
    WindowFixture files;
    const std::vector<std::string> others{".quorrix.INI.backup", ".Flag.TXT.backup", ".Prof.TXT.Ab12Cd", ".quorrix.INI.x9Y8z7",
                                          ".Flag.TXT.tmp001", ".Prof.TXT~", ".#quorrix.INI"};
    const std::vector<std::string> leftovers{".Prof.TXT.quorrix-tmp-a1B2c3", ".Flag.TXT.quorrix-tmp-Zz09aA", ".quorrix.INI.quorrix-tmp-000000"};
    for (const std::string& name : others)
        files.write(name, "mine " + name);
    for (const std::string& name : leftovers)
        files.write(name, "half a save");
    {
        TWebPhoneForm form;
        form.FlagList.Append("0000000378=1");
        form.ProfList.Append("0000000378=hello");
        form.show();
        QVERIFY(form.close());
    }
    QVERIFY(files.errors.empty());
    QVERIFY(files.exists("Prof.TXT") && files.exists("Flag.TXT") && files.exists("quorrix.INI"));
    for (const std::string& name : others)
        QCOMPARE(files.read(name), "mine " + name);
    for (const std::string& name : leftovers)
        QVERIFY2(!files.exists(name), name.c_str());
}

void TestFilesOfRun::dataFolderMadeAtClose()
{
    WindowFixture program;
    QTemporaryDir home;
    FileLocations::Facts facts;
    facts.ProgramFile = program.path("quorrix");
    facts.Home = home.path().toStdString();
    facts.MayCreateFilesIn = [](const std::string&) { return false; }; // the program's folder is not the user's
    facts.MayWrite = [](const std::string&) { return false; };
    {
        TWebPhoneForm form(nullptr, FileLocations::Choose(facts));
        form.FlagList.Append("0000000378=1");
        form.show();
        QVERIFY(form.close());
    }
    const QString data = home.path() + "/.local/share/quorrix/";
    QCOMPARE(QDir(data).entryList(QDir::Files, QDir::Name), QStringList({"Flag.TXT", "Prof.TXT", "quorrix.INI"}));
    QVERIFY(!program.exists("quorrix.INI") && !program.exists("Prof.TXT"));

    // The next start reads them back from there.
    TWebPhoneForm again(nullptr, FileLocations::Choose(facts));
    QCOMPARE(again.FlagList.Count(), 1);
    QVERIFY(program.errors.empty());
}

// A folder that takes no new file, holding some of the files: the run keeps
// its files in the data folder, and the ones beside the program are read
// from there until the first close has put them in the data folder.
void TestFilesOfRun::filesBesideTheProgramReachTheDataFolder()
{
    WindowFixture program;
    QTemporaryDir home;
    const std::string profiles = "0000000378=hello\r\n0000000379=\x83\x5C\r\n";
    const std::string settings = "; mine\r\n[Proxy]\r\nUSE=1\r\nADDR=192.0.2.7\r\n[Mine]\r\nk=v\r\n";
    program.write("Prof.TXT", profiles);
    program.write("quorrix.INI", settings);
    FileLocations::Facts facts;
    facts.ProgramFile = program.path("quorrix");
    facts.Home = home.path().toStdString();
    facts.MayCreateFilesIn = [](const std::string&) { return false; };
    facts.MayWrite = [](const std::string&) { return true; };
    {
        TWebPhoneForm form(nullptr, FileLocations::Choose(facts));
        QCOMPARE(form.ProfList.Count(), 2);
        QVERIFY(form.ProxyUse->isChecked());
        QCOMPARE(form.ProxyAddr->text(), QStringLiteral("192.0.2.7"));
        form.FlagList.Append("0000000378=1");
        form.show();
        QVERIFY(form.close());
    }
    QVERIFY(program.errors.empty());
    const QString data = home.path() + "/.local/share/quorrix/";
    QCOMPARE(QDir(data).entryList(QDir::Files, QDir::Name), QStringList({"Flag.TXT", "Prof.TXT", "quorrix.INI"}));
    auto read = [&](const char* name) {
        QFile file(data + name);
        return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string("<missing>");
    };
    QCOMPARE(read("Prof.TXT"), profiles);
    QVERIFY(read("quorrix.INI").starts_with("; mine\r\n[Proxy]\r\nUSE=1\r\nADDR=192.0.2.7\r\nPORT=8080\r\n[Mine]\r\nk=v\r\n"));
    // Beside the program nothing changed.
    QCOMPARE(program.read("Prof.TXT"), profiles);
    QCOMPARE(program.read("quorrix.INI"), settings);
    QVERIFY(!program.exists("Flag.TXT"));

    // The next start reads the data folder's, the proxy turned off there.
    {
        TWebPhoneForm again(nullptr, FileLocations::Choose(facts));
        QCOMPARE(again.FlagList.Count(), 1);
        QCOMPARE(again.ProfList.Count(), 2);
        again.ProxyUse->setChecked(false);
        again.show();
        QVERIFY(again.close());
    }
    TWebPhoneForm third(nullptr, FileLocations::Choose(facts));
    QVERIFY(!third.ProxyUse->isChecked());
    QCOMPARE(program.read("quorrix.INI"), settings);
    QVERIFY(program.errors.empty());
}

void TestFilesOfRun::replacedProgramFileKeepsItsFolder()
{
    const QString built = qEnvironmentVariable("QUORRIX_PROGRAM");
    QVERIFY2(!built.isEmpty(), "QUORRIX_PROGRAM names the program file");
    QTemporaryDir folder;
    const QString program = folder.filePath(QStringLiteral("quorrix"));
    const QString upgrade = folder.filePath(QStringLiteral(".quorrix.new"));
    QVERIFY(QFile::copy(built, program));
    QVERIFY(QFile::copy(built, upgrade));

    QProcess run;
    // A close request sent before the program can take it waits for it.
    run.setChildProcessModifier([] {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGTERM);
        sigprocmask(SIG_BLOCK, &set, nullptr);
    });
    run.start(program, {});
    QVERIFY(run.waitForStarted());
    QVERIFY(waitUntilIdle(run.processId()));

    // The upgrade renames a new program file over the running one.
    QVERIFY(::rename(QFile::encodeName(upgrade).constData(), QFile::encodeName(program).constData()) == 0);
    ::kill(static_cast<pid_t>(run.processId()), SIGTERM);
    QVERIFY(run.waitForFinished(20000));
    QCOMPARE(run.exitStatus(), QProcess::NormalExit);
    QCOMPARE(run.exitCode(), 0);

    QCOMPARE(QDir(folder.path()).entryList(QDir::Files, QDir::Name), QStringList({"Flag.TXT", "History.db", "Prof.TXT", "quorrix", "quorrix.INI"}));
}

// A program folder that takes no new file, its files writable: the close
// writes them where they stand when all three are there, or else puts them in
// the data folder, those beside the program read from there; the program
// ends either way. It runs as an unprivileged user, since root may make files
// anywhere.
void TestFilesOfRun::lockedFolderWithWritableFilesCloses_data()
{
    QTest::addColumn<QStringList>("present"); // of Prof.TXT, Flag.TXT, quorrix.INI
    QTest::addColumn<bool>("besideProgram");
    QTest::newRow("all three there: written where they stand") << QStringList{"Prof.TXT", "Flag.TXT", "quorrix.INI"} << true;
    QTest::newRow("two there: the data folder") << QStringList{"Flag.TXT", "quorrix.INI"} << false;
    QTest::newRow("one there: the data folder") << QStringList{"Flag.TXT"} << false;
}

void TestFilesOfRun::lockedFolderWithWritableFilesCloses()
{
    QFETCH(QStringList, present);
    QFETCH(bool, besideProgram);
    const QString built = qEnvironmentVariable("QUORRIX_PROGRAM");
    QVERIFY2(!built.isEmpty(), "QUORRIX_PROGRAM names the program file");
    const bool root = ::geteuid() == 0;
    QTemporaryDir scratch;
    const QString folder = scratch.filePath(QStringLiteral("program"));
    const QString home = scratch.filePath(QStringLiteral("home"));
    QVERIFY(QDir().mkpath(folder) && QDir().mkpath(home));
    QVERIFY(QFile::copy(built, folder + "/quorrix"));
    const QByteArray faces = "0000000378=1\r\n";
    const QHash<QString, QByteArray> contents{{"Prof.TXT", "0000000378=hello\r\n"}, {"Flag.TXT", faces}, {"quorrix.INI", "[Proxy]\r\nUSE=1\r\n"}};
    for (const QString& name : present) {
        QFile file(folder + "/" + name);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(contents[name]);
        file.close();
        QVERIFY(::chmod(QFile::encodeName(file.fileName()).constData(), 0666) == 0);
    }
    const QByteArray scratchPath = QFile::encodeName(scratch.path());
    QVERIFY(::chmod(scratchPath.constData(), 0755) == 0);
    QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0555) == 0);
    if (root)
        QVERIFY(::chown(QFile::encodeName(home).constData(), 65534, 65534) == 0);

    QProcess run;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home);
    environment.remove(QStringLiteral("XDG_DATA_HOME"));
    run.setProcessEnvironment(environment);
    run.setChildProcessModifier([root] {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGTERM);
        sigprocmask(SIG_BLOCK, &set, nullptr);
        if (root && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(127);
    });
    run.start(folder + "/quorrix", {});
    QVERIFY(run.waitForStarted());
    QVERIFY(waitUntilIdle(run.processId()));
    ::kill(static_cast<pid_t>(run.processId()), SIGTERM);
    const bool finished = run.waitForFinished(20000);
    ::chmod(QFile::encodeName(folder).constData(), 0755);
    QVERIFY2(finished, "the close was refused");
    QCOMPARE(run.exitStatus(), QProcess::NormalExit);
    QCOMPARE(run.exitCode(), 0);

    const QString data = home + "/.local/share/quorrix";
    const QString saved = besideProgram ? folder : data;
    QStringList left = present + QStringList{"quorrix"};
    left.sort();
    QCOMPARE(QDir(folder).entryList(QDir::Files, QDir::Name), left);
    QStringList savedThere = QDir(saved).entryList(QDir::Files, QDir::Name);
    savedThere.removeOne(QStringLiteral("quorrix"));
    // The history is made in the same folder as the other files, where that
    // folder takes a new file.
    QCOMPARE(savedThere, besideProgram ? QStringList({"Flag.TXT", "Prof.TXT", "quorrix.INI"})
                                       : QStringList({"Flag.TXT", "History.db", "Prof.TXT", "quorrix.INI"}));
    QFile written(saved + "/quorrix.INI");
    QVERIFY(written.open(QIODevice::ReadOnly));
    const QByteArray settings = written.readAll();
    QVERIFY(settings.contains("[URLLIST]")); // written at the close
    QCOMPARE(settings.startsWith("[Proxy]\r\nUSE=1\r\n"), present.contains("quorrix.INI"));
    QFile kept(saved + "/Flag.TXT");
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), faces);
    for (const QString& name : present) {
        QFile file(folder + "/" + name);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll() == contents[name], !besideProgram || name != "quorrix.INI");
    }
    QCOMPARE(QFileInfo::exists(data), !besideProgram);
}

QTEST_MAIN(TestFilesOfRun)
#include "tst_filesofrun.moc"
