// Starting a program of the pair on its own: the very file its path's bytes
// name (a folder in code page 932 too), in a session of its own and no child
// of ours, with no descriptor and no blocked signal of ours; a file that
// cannot run is reported.

#include "DetachedStart.h"

#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A descriptor the test holds open without close-on-exec.
constexpr int kHeldDescriptor = 100;

// What the started program saw of itself as it started, read by the shell's
// own commands before it runs any other (the shell blocks signals while it
// waits for one), and written beside it: its parent, its session, whether
// the held descriptor reached it, and its blocked signals.
const char* const kReporter = "#!/bin/sh\n"
                              "read -r pid name state parent group session rest < /proc/$$/stat\n"
                              "while read -r key value; do [ \"$key\" = SigBlk: ] && blocked=$value; done < /proc/$$/status\n"
                              "if [ -e /proc/$$/fd/100 ]; then held=inherited; else held=closed; fi\n"
                              "here=$(dirname \"$0\")\n"
                              "printf '%s %s\\n%s\\n%s\\n' \"$parent\" \"$session\" \"$held\" \"$blocked\" > \"$here/report.tmp\"\n"
                              "mv \"$here/report.tmp\" \"$here/report\"\n";

bool writeFile(const std::string& path, const std::string& bytes, mode_t mode)
{
    {
        std::ofstream file(path, std::ios::binary);
        file << bytes;
        if (!file)
            return false;
    }
    return ::chmod(path.c_str(), mode) == 0;
}

QByteArray readFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return file ? QByteArray::fromStdString(std::string(std::istreambuf_iterator<char>(file), {})) : QByteArray();
}

} // namespace

class TestDetachedStart : public QObject {
    Q_OBJECT
private slots:
    void startsTheVeryFileOnItsOwn_data();
    void startsTheVeryFileOnItsOwn();
    void fileThatCannotRunIsReported_data();
    void fileThatCannotRunIsReported();
};

void TestDetachedStart::startsTheVeryFileOnItsOwn_data()
{
    QTest::addColumn<QByteArray>("folder");
    QTest::newRow("folder named in code page 932") << QByteArray("\x95\x5c\x83\x5c");
    QTest::newRow("folder with a space and quotes") << QByteArray("a b'\"c");
}

void TestDetachedStart::startsTheVeryFileOnItsOwn()
{
    QFETCH(QByteArray, folder);
    QTemporaryDir temporary;
    QVERIFY(temporary.isValid());
    const std::string here = temporary.path().toStdString() + "/" + folder.toStdString();
    QVERIFY(::mkdir(here.c_str(), 0700) == 0);
    // QTemporaryDir cannot name a folder that is not UTF-8.
    const auto removeHere = qScopeGuard([&] { std::filesystem::remove_all(here); });
    QVERIFY(writeFile(here + "/program", kReporter, 0700));

    const int held = ::open("/dev/null", O_RDONLY);
    QVERIFY(held >= 0 && ::dup2(held, kHeldDescriptor) == kHeldDescriptor);
    ::close(held);
    sigset_t blocked;
    sigset_t before;
    ::sigemptyset(&blocked);
    ::sigaddset(&blocked, SIGUSR1);
    ::pthread_sigmask(SIG_BLOCK, &blocked, &before);
    const bool started = qx::StartDetached(here + "/program");
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    ::close(kHeldDescriptor);

    QVERIFY(started);
    // Nothing of it is left for us to wait for.
    QCOMPARE(::waitpid(-1, nullptr, WNOHANG), -1);
    QCOMPARE(errno, ECHILD);
    QTRY_VERIFY_WITH_TIMEOUT(!readFile(here + "/report").isEmpty(), 10000);
    const QList<QByteArray> lines = readFile(here + "/report").split('\n');
    QCOMPARE(lines.size(), 4);
    const QList<QByteArray> parentAndSession = lines[0].split(' ');
    QCOMPARE(parentAndSession.size(), 2);
    QVERIFY(parentAndSession[0].toInt() != ::getpid());
    QVERIFY(parentAndSession[1].toInt() != ::getsid(0));
    QCOMPARE(lines[1], QByteArray("closed"));
    QCOMPARE(lines[2], QByteArray("0000000000000000"));
}

void TestDetachedStart::fileThatCannotRunIsReported_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<int>("mode"); // -1: no such file
    QTest::newRow("no such file") << QByteArray("program") << -1;
    QTest::newRow("not executable") << QByteArray("program") << 0600;
    QTest::newRow("a folder") << QByteArray("folder") << 0700;
}

void TestDetachedStart::fileThatCannotRunIsReported()
{
    QFETCH(QByteArray, name);
    QFETCH(int, mode);
    QTemporaryDir temporary;
    QVERIFY(temporary.isValid());
    const std::string path = temporary.path().toStdString() + "/" + name.toStdString();
    if (name == "folder")
        QVERIFY(::mkdir(path.c_str(), static_cast<mode_t>(mode)) == 0);
    else if (mode >= 0)
        QVERIFY(writeFile(path, kReporter, static_cast<mode_t>(mode)));

    QVERIFY(!qx::StartDetached(path));
    QCOMPARE(::waitpid(-1, nullptr, WNOHANG), -1);
}

QTEST_GUILESS_MAIN(TestDetachedStart)
#include "tst_detachedstart.moc"
