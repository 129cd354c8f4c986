// The program file run on a display whose window manager never shows its
// window, as a desktop does with a window started on another workspace: the
// profile cache is read, the history starts and the watch's fills are all
// recorded, and SIGTERM ends it, saving its files, all without a first frame.

#include "HistoryQuery.h"
#include "PrivateSessionBus.h"
#include "SampleServerProcess.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

namespace {

// Xvfb on a free display, with the window manager that withholds every map.
class HiddenDesktop {
public:
    HiddenDesktop()
    {
        m_server.start(QStringLiteral("Xvfb"), {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "1280x800x24"});
        if (!m_server.waitForStarted(10000) || !m_server.waitForReadyRead(10000))
            return;
        const QString display = ':' + QString::fromLatin1(m_server.readLine().trimmed());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), display);
        m_manager.setProcessEnvironment(environment);
        m_manager.start(qEnvironmentVariable("QUORRIX_WITHHOLD_MAP"), {});
        if (m_manager.waitForReadyRead(10000) && m_manager.readLine().trimmed() == "ready")
            m_display = display;
    }
    ~HiddenDesktop()
    {
        for (QProcess* each : {&m_manager, &m_server}) {
            each->terminate();
            if (!each->waitForFinished(5000))
                each->kill();
        }
    }

    QString Display() const { return m_display; }
    // Whether a window asked to be shown, and was not.
    bool Withheld()
    {
        m_manager.waitForReadyRead(100);
        m_withheld += m_manager.readAll();
        return m_withheld.contains("map request withheld");
    }

private:
    QProcess m_server;
    QProcess m_manager;
    QString m_display;
    QByteArray m_withheld;
};

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

class TestNotDrawn : public QObject {
    Q_OBJECT

private slots:
    void startsWatchesAndEndsUndrawn_data();
    void startsWatchesAndEndsUndrawn();
};

void TestNotDrawn::startsWatchesAndEndsUndrawn_data()
{
    QTest::addColumn<bool>("afterFill");
    QTest::newRow("SIGTERM a moment after the start") << false;
    QTest::newRow("SIGTERM after the watch's first fill") << true;
}

void TestNotDrawn::startsWatchesAndEndsUndrawn()
{
    QFETCH(bool, afterFill);
    HiddenDesktop desktop;
    QVERIFY2(!desktop.Display().isEmpty(), "Xvfb and the window manager stand-in start");
    // The desktop's session bus. Without one, libdbus tries to start a bus
    // for the display when the program's accessibility bridge first asks,
    // and the failed try leaks a buffer that LeakSanitizer reports at the
    // end, which then ends the program with exit code 1.
    PrivateSessionBus bus;
    QVERIFY2(!bus.address().isEmpty(), "dbus-daemon starts");
    SampleServerProcess server;
    QVERIFY(server.port() != 0);
    QTemporaryDir folder;
    QTemporaryDir home;
    QVERIFY(QFile::copy(qEnvironmentVariable("QUORRIX_PROGRAM"), folder.filePath(QStringLiteral("quorrix"))));
    writeFile(folder.filePath(QStringLiteral("Prof.TXT")), "A1=profile\r\n");
    writeFile(folder.filePath(QStringLiteral("quorrix.INI")),
              "[Proxy]\r\nUSE=1\r\nADDR=127.0.0.1\r\nPORT=" + QByteArray::number(server.port()) + "\r\n"
              "[WATCH]\r\nUSE=1\r\nINTERVAL=30\r\nNOTIFY=0\r\n");

    QProcess run;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("DISPLAY"), desktop.Display());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    run.setProcessEnvironment(environment);
    run.start(folder.filePath(QStringLiteral("quorrix")), {});
    QVERIFY(run.waitForStarted());

    const QString history = folder.filePath(QStringLiteral("History.db"));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(history), 10000);
    QVERIFY(desktop.Withheld());
    if (afterFill)
        QTRY_VERIFY_WITH_TIMEOUT(queryHistoryFile(history, "SELECT count(*) FROM fills").toInt() >= 1, 60000);

    ::kill(static_cast<pid_t>(run.processId()), SIGTERM);
    QVERIFY(run.waitForFinished(10000));
    // What the program said, should it end otherwise than it must.
    if (run.exitStatus() != QProcess::NormalExit || run.exitCode() != 0)
        qWarning().noquote() << run.readAllStandardError();
    QCOMPARE(run.exitStatus(), QProcess::NormalExit);
    QCOMPARE(run.exitCode(), 0);
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files, QDir::Name),
             (QStringList{"Flag.TXT", "History.db", "Prof.TXT", "quorrix", "quorrix.INI"}));
    QFile profiles(folder.filePath(QStringLiteral("Prof.TXT")));
    QVERIFY(profiles.open(QIODevice::ReadOnly));
    QVERIFY(profiles.readAll().startsWith("A1=profile"));
    // Every list the server gave is a recorded fill.
    QCOMPARE(queryHistoryFile(history, "SELECT count(*) FROM fills").toInt(), int(server.recorded().size()));
}

QTEST_GUILESS_MAIN(TestNotDrawn)
#include "tst_notdrawn.moc"
