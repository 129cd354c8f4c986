// What the background watcher runs from, looked at again after what package
// managers, sync tools and users do to files and folders.

#include "RunningFrom.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <unistd.h>

// Data-driven test: each row names one change made to the files after a RunningFrom is built, and
// the Change that its Look must report afterwards.
class TestRunningFrom : public QObject {
    Q_OBJECT
private slots:
    void look_data();
    void look();
};

void TestRunningFrom::look_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<RunningFrom::Change>("seen");
    // An empty change matches no branch in look, so the files stay exactly as they were when the
    // RunningFrom was built.
    QTest::newRow("nothing happened") << "" << RunningFrom::Change::None;
    // Writing into the same file leaves the file itself in place, so a change of content alone
    // counts as None.
    QTest::newRow("program file touched") << "touch" << RunningFrom::Change::None;
    QTest::newRow("program file removed") << "remove program" << RunningFrom::Change::ProgramGone;
    QTest::newRow("new program file renamed over it") << "rename over program" << RunningFrom::Change::ProgramReplaced;
    QTest::newRow("program file removed and written anew") << "rewrite program" << RunningFrom::Change::ProgramReplaced;
    QTest::newRow("program folder removed") << "remove program folder" << RunningFrom::Change::ProgramGone;
    QTest::newRow("files folder removed") << "remove folder" << RunningFrom::Change::FolderReplaced;
    QTest::newRow("files folder moved, a copy put back") << "replace folder" << RunningFrom::Change::FolderReplaced;
    QTest::newRow("files folder's link pointed elsewhere") << "repoint folder link" << RunningFrom::Change::FolderReplaced;
    // The same directory is back at the same path by the time Look runs, so a folder that only
    // went away for a while is not seen as replaced.
    QTest::newRow("files folder renamed back and forth") << "rename folder away and back" << RunningFrom::Change::None;
}

void TestRunningFrom::look()
{
    QFETCH(QString, change);
    QFETCH(RunningFrom::Change, seen);
    QTemporaryDir root;
    const QString programFolder = root.filePath("lib");
    const QString program = programFolder + "/quorrix-watch";
    const QString realFolder = root.filePath("data");
    const QString folder = root.filePath("files");
    QVERIFY(QDir().mkdir(programFolder));
    QVERIFY(QDir().mkdir(realFolder));
    // The files folder is a symbolic link to data: most folder rows change the directory it points
    // at, and one changes the link itself.
    QVERIFY(QFile::link(realFolder, folder));
    auto write = [](const QString& path, const QByteArray& bytes) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    };
    QVERIFY(write(program, "1"));

    // Built after the program file exists and before the change, so Look compares against the
    // files as they stand here; the program path is given for both of the first two arguments.
    const RunningFrom from(program.toStdString(), program.toStdString(), folder.toStdString());
    if (change == "touch") {
        QVERIFY(write(program, "11"));
    } else if (change == "remove program") {
        QVERIFY(QFile::remove(program));
    } else if (change == "rename over program") {
        QVERIFY(write(program + ".new", "2"));
        // rename replaces the directory entry in one step, so a different file stands at the same
        // path without the path ever being empty.
        QVERIFY(std::rename(qPrintable(program + ".new"), qPrintable(program)) == 0);
    } else if (change == "rewrite program") {
        // The old file kept open, as the running program's is: its inode
        // cannot come back for the new one.
        QFile old(program);
        QVERIFY(old.open(QIODevice::ReadOnly));
        QVERIFY(QFile::remove(program));
        QVERIFY(write(program, "2"));
    } else if (change == "remove program folder") {
        QVERIFY(QDir(programFolder).removeRecursively());
    } else if (change == "remove folder") {
        QVERIFY(QDir(realFolder).removeRecursively());
    } else if (change == "replace folder") {
        QVERIFY(QDir().rename(realFolder, realFolder + ".old"));
        // The link still resolves by the same path, but now to a different directory than when
        // from was built.
        QVERIFY(QDir().mkdir(realFolder));
    } else if (change == "repoint folder link") {
        QVERIFY(QDir().mkdir(root.filePath("other")));
        QVERIFY(QFile::remove(folder));
        QVERIFY(QFile::link(root.filePath("other"), folder));
    } else if (change == "rename folder away and back") {
        QVERIFY(QDir().rename(realFolder, realFolder + ".away"));
        QVERIFY(QDir().rename(realFolder + ".away", realFolder));
    }
    QCOMPARE(from.Look(), seen);
}

QTEST_GUILESS_MAIN(TestRunningFrom)
#include "tst_runningfrom.moc"
