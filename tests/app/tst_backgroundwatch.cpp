// The watch going on once the window closes, through the real window: the
// box on the Setting page and the login entry it keeps (for the copy that
// wrote it last), which closes leave a watcher running, the handover both
// ways with the real watcher program (in a folder named in code page 932
// too, and the friends told of across it, over a session bus of the test's
// own), and what the History page says of the watcher's nights.

#include "AutostartEntry.h"
#include "Cp932.h"
#include "FolderPresence.h"
#include "DisplayGroup.h"
#include "HistoryDatabase.h"
#include "HistoryFill.h"
#include "HistoryGroup.h"
#include "HistoryPage.h"
#include "HistoryQuery.h"
#include "PageServer.h"
#include "PrivateSessionBus.h"
#include "SampleServerProcess.h"
#include "TWebPhoneForm.h"
#include "WindowFixture.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sys/resource.h>

using namespace std::chrono_literals;

namespace {

constexpr int kWait = 20000;

void click(QCheckBox* box)
{
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
}

// A stand-in for the watcher program: it only says that it was started.
void standInWatcher(const WindowFixture& files)
{
    files.write("quorrix-watch", "#!/bin/sh\ntouch \"$(dirname \"$0\")/watcher-started\"\n");
    QFile::setPermissions(QString::fromStdString(files.path("quorrix-watch")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

std::string settings(const std::string& watch, quint16 port = 9)
{
    return "[Proxy]\r\nUSE=1\r\nADDR=127.0.0.1\r\nPORT=" + std::to_string(port) + "\r\n[WATCH]\r\n" + watch;
}

int fills(const WindowFixture& files)
{
    return queryHistoryFile(QString::fromStdString(files.path("History.db")), "SELECT count(*) FROM fills").toInt();
}

const QByteArray kNoFile = "<no file>";

QByteArray contentsOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : kNoFile;
}

void writeOrRemove(const QString& path, const QByteArray& bytes)
{
    QFile::remove(path);
    if (bytes == kNoFile)
        return;
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// A file at a path that QString cannot name: bytes that are not UTF-8.
void writeBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream file(path, std::ios::binary);
    file << bytes;
}
// The real watcher program in the window's folder, started as the login
// starts it.
void startWatcher(const WindowFixture& files, QProcess& watcher)
{
    QFile::copy(qEnvironmentVariable("QUORRIX_WATCHER"), QString::fromStdString(files.path("quorrix-watch")));
    watcher.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    watcher.start(QString::fromStdString(files.path("quorrix-watch")), {});
}

// The watch second of the watchers started meanwhile, this test's own.
class WatchSecond {
public:
    explicit WatchSecond(const QByteArray& milliseconds)
        : m_before(qgetenv("QUORRIX_WATCH_SECOND"))
    {
        qputenv("QUORRIX_WATCH_SECOND", milliseconds);
    }
    ~WatchSecond() { qputenv("QUORRIX_WATCH_SECOND", m_before); }

private:
    QByteArray m_before;
};

} // namespace

class TestBackgroundWatch : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void boxFollowsTheWatchAndKeepsTheLoginEntry();
    void loginEntryNamesTheCopyThatWroteItLast_data();
    void loginEntryNamesTheCopyThatWroteItLast();
    void folderNamedInCodePage932();
    void closeHandsTheWatchOver_data();
    void closeHandsTheWatchOver();
    void realWatcherHandsOverBothWays();
    void refreshWaitsForTheWatchersLastFetch();
    void shortVisitDuringTheWatchersFetch();
    void refreshWaitsForAWatcherNoLongerThanItsFetch();
    void friendsToldOnceAcrossHandovers();
    void settingPageControlsFitWithoutOverlap();
    void historyPageTellsWhatTheWatcherDid_data();
    void historyPageTellsWhatTheWatcherDid();

private:
    QString entryPath() const { return m_config.filePath(QString::fromStdString("autostart/" + autostart::AutostartEntryName())); }

    PrivateSessionBus m_bus; // before anything uses the session bus
    QTemporaryDir m_config;
};

void TestBackgroundWatch::initTestCase()
{
    // The login entries go to a folder of the test's own.
    qputenv("XDG_CONFIG_HOME", m_config.path().toUtf8());
    qputenv("QUORRIX_WATCH_SECOND", "10");
    QVERIFY2(!m_bus.address().isEmpty(), "dbus-daemon did not start");
}

void TestBackgroundWatch::boxFollowsTheWatchAndKeepsTheLoginEntry()
{
    WindowFixture files;
    const QString entry = m_config.filePath(QString::fromStdString("autostart/" + autostart::AutostartEntryName()));
    {
        TWebPhoneForm form;
        form.PageControl1->setCurrentIndex(1);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QVERIFY(!form.WatchBackground->isChecked());
        QVERIFY(!form.WatchBackground->isEnabled());
        click(form.WatchUse);
        QVERIFY(form.WatchBackground->isEnabled());
        click(form.WatchBackground);
        QVERIFY(form.WatchBackground->isChecked());
        QFile file(entry);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll().contains("Exec=" + QByteArray::fromStdString(files.path("quorrix-watch")) + "\n"));
        click(form.WatchBackground);
        QVERIFY(!QFile::exists(entry));
        click(form.WatchBackground);
        QVERIFY(QFile::exists(entry));
        // Off with the watch, kept as chosen.
        click(form.WatchUse);
        QVERIFY(!form.WatchBackground->isEnabled());
        QVERIFY(form.WatchBackground->isChecked());
        QVERIFY(form.close());
    }
    QVERIFY2(files.read("quorrix.INI").find("[WATCH]\r\nUSE=0\r\nINTERVAL=180\r\nNOTIFY=1\r\nBACKGROUND=1\r\n") != std::string::npos, files.read("quorrix.INI").c_str());
    TWebPhoneForm again;
    QVERIFY(again.WatchBackground->isChecked());
    QVERIFY(!again.WatchBackground->isEnabled());
    QVERIFY(files.errors.empty());
}

// The entries are named: "here" for this copy's watcher, "moved away" for
// the same program's entry written where this copy stood before a move (or
// by another copy), "previous" for that entry as the previous version wrote
// it, "hand-made" for a file of that name the user wrote.
void TestBackgroundWatch::loginEntryNamesTheCopyThatWroteItLast_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<bool>("ticked");
    QTest::addColumn<QString>("step"); // "start", "start failing to write", or the box clicked after the start
    QTest::addColumn<QString>("after");
    QTest::addColumn<bool>("line"); // the group's line says the entry could not be written

    QTest::newRow("start ticked: the entry from before the move names this copy") << "moved away" << true << "start" << "here" << false;
    QTest::newRow("start ticked: the previous version's entry names this copy") << "previous" << true << "start" << "here" << false;
    QTest::newRow("start ticked: no entry is made") << "none" << true << "start" << "none" << false;
    QTest::newRow("start ticked: a hand-made file stays") << "hand-made" << true << "start" << "hand-made" << false;
    QTest::newRow("start unticked: the entry stays") << "moved away" << false << "start" << "moved away" << false;
    QTest::newRow("start ticked, the folder full: the line, no box") << "moved away" << true << "start failing to write" << "moved away" << true;
    QTest::newRow("unticked: the entry of another copy goes") << "moved away" << true << "click" << "none" << false;
    QTest::newRow("unticked: the previous version's entry goes") << "previous" << true << "click" << "none" << false;
    QTest::newRow("unticked: a hand-made file stays") << "hand-made" << true << "click" << "hand-made" << false;
    QTest::newRow("ticked: the entry of another copy names this copy") << "moved away" << false << "click" << "here" << false;
}

void TestBackgroundWatch::loginEntryNamesTheCopyThatWroteItLast()
{
    QFETCH(QString, before);
    QFETCH(bool, ticked);
    QFETCH(QString, step);
    QFETCH(QString, after);
    QFETCH(bool, line);
    WindowFixture files;
    const std::string movedAway = "/old/place/quorrix-watch";
    const QMap<QString, QByteArray> entries = {
        {"here", QByteArray::fromStdString(autostart::AutostartEntryText(files.path("quorrix-watch")))},
        {"moved away", QByteArray::fromStdString(autostart::AutostartEntryText(movedAway))},
        {"previous", QByteArray::fromStdString(autostart::AutostartEntryText(movedAway)).replace("TryExec=" + movedAway + "\n", "")},
        {"hand-made", "[Desktop Entry]\nType=Application\nName=Mine\nExec=/usr/bin/something-else\n"},
        {"none", kNoFile},
    };
    QVERIFY(entries["previous"] != entries["moved away"]);
    files.write("quorrix.INI", settings(ticked ? "USE=1\r\nBACKGROUND=1\r\n" : "USE=1\r\nBACKGROUND=0\r\n"));
    writeOrRemove(entryPath(), step == "click" ? entries["none"] : entries[before]);

    std::optional<TWebPhoneForm> form;
    if (step == "start failing to write") {
        // A file size limit fails the rewrite midway even for root, as a
        // full disk would.
        rlimit old {};
        QVERIFY(::getrlimit(RLIMIT_FSIZE, &old) == 0);
        rlimit small = old;
        small.rlim_cur = 16;
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        QVERIFY(::setrlimit(RLIMIT_FSIZE, &small) == 0);
        form.emplace();
        ::setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);
    } else {
        form.emplace();
    }
    if (step == "click") {
        // Written meanwhile by the copy elsewhere, or by the user.
        writeOrRemove(entryPath(), entries[before]);
        form->PageControl1->setCurrentIndex(1);
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(&*form));
        click(form->WatchBackground);
        QCOMPARE(form->WatchBackground->isChecked(), !ticked);
    }
    QCOMPARE(contentsOf(entryPath()), entries[after]);
    QCOMPARE(form->WatchLoginLine->isHidden(), !line);
    if (line) {
        const QString folder = m_config.filePath("autostart");
        QCOMPARE(form->WatchLoginLine->text(), QStringLiteral("ログイン時に始める設定をフォルダー %1 に書き込めません").arg(folder));
    }
    QCOMPARE(files.errors.size(), std::size_t(0));
}

// A copy of the pair in a folder whose name is code page 932 bytes (as some
// archive tools leave them): no desktop entry can name it, which the group
// says, but the watcher starts as the window closes, and a window there takes
// the watch back.
void TestBackgroundWatch::folderNamedInCodePage932()
{
    WindowFixture files;
    const std::string folder = files.path("\x95\x5c\x83\x5c"); // 表ソ
    QVERIFY(std::filesystem::create_directory(folder));
    // QTemporaryDir cannot name what is in it.
    const auto removeFolder = qScopeGuard([&] { std::filesystem::remove_all(folder); });
    QVERIFY(std::filesystem::copy_file(qEnvironmentVariable("QUORRIX_WATCHER").toStdString(), folder + "/quorrix-watch"));
    writeBytes(folder + "/quorrix.INI", settings("USE=1\r\nINTERVAL=30\r\nBACKGROUND=0\r\n"));
    testrun::useProgramFile(folder + "/quorrix");
    const QByteArray elsewhere = QByteArray::fromStdString(autostart::AutostartEntryText("/old/place/quorrix-watch"));
    writeOrRemove(entryPath(), elsewhere);
    const QString notUtf8 = QStringLiteral("フォルダー名に UTF-8 でない文字があるため、ログイン時には始められません");
    {
        TWebPhoneForm form;
        form.PageControl1->setCurrentIndex(1);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QVERIFY(form.WatchLoginLine->isHidden());
        click(form.WatchBackground);
        QVERIFY(form.WatchBackground->isChecked());
        QVERIFY(form.WatchLoginLine->isVisible());
        QCOMPARE(form.WatchLoginLine->text(), notUtf8);
        QCOMPARE(contentsOf(entryPath()), elsewhere);
        QCOMPARE(files.errors.size(), std::size_t(0));
        QVERIFY(form.close());
    }
    QTRY_VERIFY_WITH_TIMEOUT(WatcherLock::Taken(folder), kWait);

    TWebPhoneForm again;
    QCOMPARE(again.WatchLoginLine->text(), notUtf8);
    QTRY_VERIFY_WITH_TIMEOUT(!WatcherLock::Taken(folder), kWait);
    QCOMPARE(contentsOf(entryPath()), elsewhere);
    QCOMPARE(files.errors.size(), std::size_t(0));
}

void TestBackgroundWatch::closeHandsTheWatchOver_data()
{
    QTest::addColumn<QByteArray>("watch");
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("started");
    const QByteArray both = "USE=1\r\nBACKGROUND=1\r\n";
    QTest::newRow("the user's close with both ticked") << both << "user" << true;
    QTest::newRow("background not ticked") << QByteArray("USE=1\r\nBACKGROUND=0\r\n") << "user" << false;
    QTest::newRow("watch off") << QByteArray("USE=0\r\nBACKGROUND=1\r\n") << "user" << false;
    QTest::newRow("the session's end") << both << "session" << false;
    QTest::newRow("a close the failed save refused") << both << "refused" << false;
}

void TestBackgroundWatch::closeHandsTheWatchOver()
{
    QFETCH(QByteArray, watch);
    QFETCH(QString, how);
    QFETCH(bool, started);
    WindowFixture files;
    standInWatcher(files);
    files.write("quorrix.INI", settings(watch.toStdString()));
    {
        TWebPhoneForm form;
        if (how == "refused") {
            // The settings file can no longer be replaced: the save fails.
            QFile::remove(QString::fromStdString(files.path("quorrix.INI")));
            files.makeDirectory("quorrix.INI");
            QVERIFY(!form.close());
            QCOMPARE(files.errors.size(), std::size_t(1));
        } else if (how == "session") {
            form.CloseAtSessionEnd();
        } else {
            QVERIFY(form.close());
        }
        if (started)
            QTRY_VERIFY_WITH_TIMEOUT(files.exists("watcher-started"), kWait);
        else
            QTest::qWait(300);
        QCOMPARE(files.exists("watcher-started"), started);
        if (how == "refused")
            form.hide();
    }
}

void TestBackgroundWatch::realWatcherHandsOverBothWays()
{
    SampleServerProcess server;
    WindowFixture files;
    QVERIFY(QFile::copy(qEnvironmentVariable("QUORRIX_WATCHER"), QString::fromStdString(files.path("quorrix-watch"))));
    files.write("quorrix.INI", settings("USE=1\r\nINTERVAL=30\r\nBACKGROUND=1\r\n", server.port()));
    const std::string folder = QFileInfo(QString::fromStdString(files.path("quorrix"))).absolutePath().toStdString();

    QProcess watcher;
    watcher.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    watcher.start(QString::fromStdString(files.path("quorrix-watch")), {});
    QTRY_VERIFY_WITH_TIMEOUT(fills(files) >= 1, kWait);

    // Two windows: the first's close leaves the watch with the second.
    auto first = std::make_unique<TWebPhoneForm>();
    QVERIFY(watcher.waitForFinished(5000));
    QCOMPARE(watcher.exitCode(), 0);
    auto second = std::make_unique<TWebPhoneForm>();
    const int whileOpen = fills(files);
    QVERIFY(first->close());
    first.reset();
    QTest::qWait(500);
    QVERIFY(!WatcherLock::Taken(folder));
    QCOMPARE(fills(files), whileOpen);

    // The last window's close hands the watch back.
    QVERIFY(second->close());
    second.reset();
    QTRY_VERIFY_WITH_TIMEOUT(fills(files) > whileOpen, kWait);
    QVERIFY(WatcherLock::Taken(folder));

    // And a window opened takes it over again.
    TWebPhoneForm third;
    QTRY_VERIFY_WITH_TIMEOUT(!WatcherLock::Taken(folder), 5000);
    QCOMPARE(queryHistoryFile(QString::fromStdString(files.path("History.db")), "PRAGMA integrity_check"), QString("ok"));
}

// A window opened while the watcher's fetch is under way: the watcher
// finishes it, and a refresh asked for meanwhile is sent only after.
void TestBackgroundWatch::refreshWaitsForTheWatchersLastFetch()
{
    SampleServerProcess server;
    WindowFixture files;
    QVERIFY(QFile::copy(qEnvironmentVariable("QUORRIX_WATCHER"), QString::fromStdString(files.path("quorrix-watch"))));
    // The server never answers: the watcher's fetch lasts until its
    // deadline, 60 watch seconds of 100 ms.
    files.write("quorrix.INI", settings("USE=1\r\nINTERVAL=30\r\nBACKGROUND=1\r\n", server.port()) +
                                   "[URLLIST]\r\nURL0=http://www.webphone.example/people-l.html?mode=stall\r\n");
    QProcess watcher;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QUORRIX_WATCH_SECOND", "100");
    watcher.setProcessEnvironment(environment);
    watcher.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    watcher.start(QString::fromStdString(files.path("quorrix-watch")), {});
    QTRY_COMPARE_WITH_TIMEOUT(server.recorded().size(), 1, kWait);

    TWebPhoneForm form;
    form.Button1Click();
    QTest::qWait(300);
    QCOMPARE(watcher.state(), QProcess::Running);
    QCOMPARE(server.recorded().size(), 1);
    QVERIFY(watcher.waitForFinished(kWait));
    QTRY_COMPARE_WITH_TIMEOUT(server.recorded().size(), 2, kWait);
    QCOMPARE(files.errors.size(), std::size_t(0));
}

// A window opened and closed again while the watcher's fetch is under way:
// the watch goes on, whichever watcher keeps it.
void TestBackgroundWatch::shortVisitDuringTheWatchersFetch()
{
    // 50 ms a second: the fetch's deadline is 3 s, the interval 1.5 s; the
    // server answers after 2 s.
    const WatchSecond second("50");
    SampleServerProcess server;
    WindowFixture files;
    files.write("quorrix.INI", settings("USE=1\r\nINTERVAL=30\r\nBACKGROUND=1\r\n", server.port()) +
                                   "[URLLIST]\r\nURL0=http://www.webphone.example/people-l.html?mode=delay:2000\r\n");
    const std::string folder = QFileInfo(QString::fromStdString(files.path("quorrix"))).absolutePath().toStdString();
    QProcess watcher;
    startWatcher(files, watcher);
    QTRY_COMPARE_WITH_TIMEOUT(server.recorded().size(), 1, kWait);
    {
        TWebPhoneForm form;
        // Long enough for the watcher to hear of the window.
        QTest::qWait(200);
        QVERIFY(form.close());
    }
    // The page of the fetch under way, and one after it.
    QTRY_VERIFY_WITH_TIMEOUT(fills(files) >= 2, kWait);
    QVERIFY(WatcherLock::Taken(folder));

    TWebPhoneForm last;
    QTRY_VERIFY_WITH_TIMEOUT(!WatcherLock::Taken(folder), kWait);
    QTRY_COMPARE_WITH_TIMEOUT(watcher.state(), QProcess::NotRunning, kWait);
    QVERIFY(files.errors.empty());
}

// A watcher that goes on beside the window (here one stopped, holding its
// folder): a refresh waits for it no longer than the watcher's fetch could
// last and a little more, 65 seconds of the watch.
void TestBackgroundWatch::refreshWaitsForAWatcherNoLongerThanItsFetch()
{
    SampleServerProcess server;
    WindowFixture files;
    files.write("quorrix.INI", settings("USE=1\r\nINTERVAL=30\r\nBACKGROUND=1\r\n", server.port()));
    QProcess watcher;
    startWatcher(files, watcher);
    QTRY_VERIFY_WITH_TIMEOUT(fills(files) >= 1, kWait);
    ::kill(static_cast<pid_t>(watcher.processId()), SIGSTOP);
    const qsizetype asked = server.recorded().size();

    {
        TWebPhoneForm form(nullptr, FileLocations::ForThisRun(), 10ms);
        form.Button1Click();
        QTRY_COMPARE_WITH_TIMEOUT(server.recorded().size(), asked + 1, kWait);
    }
    watcher.kill();
    QVERIFY(watcher.waitForFinished(5000));
}

// The window and the real watcher hand the watch to each other while friends
// come: each friend is told of once, when the program watching then first
// lists them, whichever program that is.
void TestBackgroundWatch::friendsToldOnceAcrossHandovers()
{
    const std::string a = "0901111111", b = "0802222222", c = "0903333333", other = "0904444444";
    // A watch second of 100 ms: the interval, 30 seconds, lasts 3 s, and the
    // latest page recorded counts for twice that, in whole seconds of the
    // history's clock.
    const QByteArray second = qgetenv("QUORRIX_WATCH_SECOND");
    qputenv("QUORRIX_WATCH_SECOND", "100");
    const auto restore = qScopeGuard([&second] { qputenv("QUORRIX_WATCH_SECOND", second); });
    NotificationRecorder recorder(m_bus.address());
    QVERIFY(recorder.start());
    const auto told = [&recorder] {
        QStringList bodies;
        for (const NotificationRecorder::Notice& notice : recorder.notices())
            bodies << notice.body;
        return bodies;
    };
    PageServer server;
    WindowFixture files;
    QVERIFY(QFile::copy(qEnvironmentVariable("QUORRIX_WATCHER"), QString::fromStdString(files.path("quorrix-watch"))));
    files.write("Flag.TXT", a + "=1\r\n" + b + "=1\r\n" + c + "=1\r\n");
    files.write("quorrix.INI", settings("USE=1\r\nINTERVAL=30\r\nNOTIFY=1\r\nBACKGROUND=1\r\n", server.port()));
    const std::string folder = QFileInfo(QString::fromStdString(files.path("quorrix"))).absolutePath().toStdString();

    // The window's first page tells of every friend on it.
    server.serve({a, other});
    auto window = std::make_unique<TWebPhoneForm>(nullptr, FileLocations::ForThisRun(), 100ms);
    window->Button1Click();
    QTRY_VERIFY_WITH_TIMEOUT(fills(files) == 1, kWait);
    QTRY_COMPARE_WITH_TIMEOUT(told(), QStringList{QString::fromStdString(a)}, kWait);

    // b comes as the window closes: the watcher's first page tells of b
    // alone, and its pages after of no one.
    server.serve({a, b, other});
    QVERIFY(window->close());
    window.reset();
    QTRY_VERIFY_WITH_TIMEOUT(fills(files) >= 3, kWait);
    QVERIFY(WatcherLock::Taken(folder));

    // c comes as a window opens: its first page tells of c alone, and its
    // timed refresh after of no one.
    server.serve({a, b, c});
    window = std::make_unique<TWebPhoneForm>(nullptr, FileLocations::ForThisRun(), 100ms);
    QTRY_VERIFY_WITH_TIMEOUT(!WatcherLock::Taken(folder), kWait);
    const int before = fills(files);
    window->Button1Click();
    QTRY_VERIFY_WITH_TIMEOUT(fills(files) >= before + 2, kWait);
    QTest::qWait(300);
    QCOMPARE(told(), (QStringList{QString::fromStdString(a), QString::fromStdString(b), QString::fromStdString(c)}));
    QVERIFY(files.errors.empty());
}

// Every control of the Setting page inside the page, and none on another,
// at the window's designed size.
void TestBackgroundWatch::settingPageControlsFitWithoutOverlap()
{
    WindowFixture files;
    TWebPhoneForm form;
    form.PageControl1->setCurrentIndex(1);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    const QRect page = form.TabSheet2->rect();
    const QList<QWidget*> parents = {form.TabSheet2, form.GroupBox1, form.GroupBox2, form.DisplayGroup1, form.GroupBox3};
    for (QWidget* parent : parents) {
        const QList<QWidget*> children = parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
        for (QWidget* child : children) {
            if (!child->isVisible())
                continue;
            const QRect onPage(child->mapTo(form.TabSheet2, QPoint(0, 0)), child->size());
            QVERIFY2(page.contains(onPage), qPrintable(child->objectName()));
            QVERIFY2(parent->rect().contains(child->geometry()), qPrintable(child->objectName()));
            for (QWidget* other : children) {
                if (other != child && other->isVisible())
                    QVERIFY2(!child->geometry().intersects(other->geometry()),
                             qPrintable(child->objectName() + " / " + other->objectName()));
            }
        }
    }
    QCOMPARE(form.GroupBox1->geometry(), QRect(16, 16, 241, 113));
    QCOMPARE(form.Info->geometry(), QRect(88, 240, 489, 89));
}

// The line of the History page over what a watcher kept: as kept while the
// watch goes on in the background; told as past once the window has
// refreshed with a list since the failures; gone once the watch is no longer
// asked to go on in the background (and no watcher runs).
void TestBackgroundWatch::historyPageTellsWhatTheWatcherDid_data()
{
    QTest::addColumn<int>("failures");
    QTest::addColumn<QByteArray>("watch");
    QTest::addColumn<QString>("then"); // what the user does with the page shown
    QTest::addColumn<QString>("start"); // the line's start; empty for no line
    const QByteArray both = "USE=1\r\nBACKGROUND=1\r\n";
    QTest::newRow("recorded") << 0 << both << "" << QString("ウィンドウを閉じている間も記録しています（最後の更新: ");
    QTest::newRow("failing") << 3 << both << "" << QString("ウィンドウを閉じている間の更新に失敗しています（");
    QTest::newRow("failing, then a refresh of the window's own")
        << 3 << both << "refresh" << QString("ウィンドウを閉じていた間の更新に失敗しました（");
    QTest::newRow("failing, then the background box unticked") << 3 << both << "untick" << QString();
    QTest::newRow("recorded, then the background box unticked") << 0 << both << "untick" << QString();
    QTest::newRow("failing, the background watch off in the settings")
        << 3 << QByteArray("USE=1\r\nBACKGROUND=0\r\n") << "" << QString();
}

void TestBackgroundWatch::historyPageTellsWhatTheWatcherDid()
{
    QFETCH(int, failures);
    QFETCH(QByteArray, watch);
    QFETCH(QString, then);
    QFETCH(QString, start);
    WindowFixture files;
    standInWatcher(files);
    files.write("quorrix.INI", settings(watch.toStdString()));
    const history::Seconds now = std::time(nullptr);
    {
        history::Database db(files.path("History.db"));
        QVERIFY(db.Open(true));
        QVERIFY(db.NoteWatcher(history::WatcherState{now - 600, failures ? now : 0, failures, history::WatcherState::Connection}));
    }
    TWebPhoneForm form;
    QSignalSpy changed(form.History, &HistoryService::Changed);
    form.PageControl1->setCurrentWidget(form.TabSheet3);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QLabel* line = form.TabSheet3->WatcherNotice;
    QTRY_VERIFY_WITH_TIMEOUT(form.History->Data().Watcher.Known(), kWait);
    const QString before = line->text();
    if (then == "refresh") {
        fillAndAwaitHistory(form, "HTTP/1.0 200 OK\r\n\r\n<html><table border=1>\r\n<tr><th>state</th></tr>\r\n<tr><td><img src=\"on.gif\"></td>"
                                  "<td>0000000001</td><td><img src=\"male.gif\"></td><td>20<img src=\"age_dai.gif\"></td><td>x</td><td>y</td></tr>\r\n"
                                  "</table></html>");
    } else if (then == "untick") {
        QVERIFY(line->isVisible());
        form.PageControl1->setCurrentWidget(form.TabSheet2);
        click(form.WatchBackground);
        QVERIFY(!form.WatchBackground->isChecked());
        form.PageControl1->setCurrentWidget(form.TabSheet3);
    }
    QCOMPARE(line->isVisible(), !start.isEmpty());
    if (start.isEmpty())
        return;
    QVERIFY2(line->text().startsWith(start), qPrintable(line->text()));
    // Told as past, the details are those told before.
    if (then == "refresh")
        QCOMPARE(line->text().section("（", 1), before.section("（", 1));
}

QTEST_MAIN(TestBackgroundWatch)
#include "tst_backgroundwatch.moc"
