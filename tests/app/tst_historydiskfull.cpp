// The history when its file finds no room, at start or while recording, on
// the real file system: under a limit on the size of the files this process
// writes (SIGXFSZ ignored, so that a write past it fails as on a full disk),
// and on a small file system filled to the last block where this process may
// mount one. The program goes on filling the list, the History page and the
// Setting group say why, no error box appears, the member files are saved at
// close and the history file opens whole afterwards.

#include "HistoryDatabase.h"
#include "HistoryFill.h"
#include "HistoryGroup.h"
#include "HistoryPage.h"
#include "HistoryQuery.h"
#include "TWebPhoneForm.h"
#include "WindowFixture.h"

#include <QSignalSpy>
#include <QThread>
#include <QtTest>
#include <csignal>
#include <ctime>
#include <optional>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

const QString kNoRoom = QStringLiteral("ディスクがいっぱいか容量の上限に達しているので、履歴を記録できません。");

std::string page(int members)
{
    std::string rows;
    for (int i = 0; i < members; ++i) {
        const std::string number = std::to_string(900000000 + i);
        rows += "<tr><td><img src=\"on.gif\"></td><td>0" + number +
                "</td><td><img src=\"male.gif\"></td><td>20<img src=\"age_dai.gif\"></td><td>x</td><td>y</td></tr>\r\n";
    }
    return "HTTP/1.0 200 OK\r\n\r\n<html><table border=1>\r\n<tr><th>state</th></tr>\r\n" + rows + "</table></html>";
}

// What the History page says of the history, looked at as the user does:
// the notice, or nothing when it is hidden.
QString historyPageSays(TWebPhoneForm& form)
{
    QWidget* before = form.PageControl1->currentWidget();
    form.PageControl1->setCurrentWidget(form.TabSheet3);
    const QString said = form.TabSheet3->Notice->isVisible() ? form.TabSheet3->Notice->text() : QString();
    form.PageControl1->setCurrentWidget(before);
    return said;
}

// Files written by this process may not grow past bytes until this ends.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_before);
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_before;
        limit.rlim_cur = bytes;
        m_set = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit() { Lift(); }
    bool Set() const { return m_set; }
    void Lift()
    {
        if (!m_set)
            return;
        ::setrlimit(RLIMIT_FSIZE, &m_before);
        std::signal(SIGXFSZ, m_handler);
        m_set = false;
    }

private:
    rlimit m_before{};
    void (*m_handler)(int) = SIG_DFL;
    bool m_set = false;
};

// A file system of its own over folder, taken away at the end; one file
// takes every block left when asked.
class SmallFileSystem {
public:
    SmallFileSystem(std::string folder, const char* size) : m_folder(std::move(folder))
    {
        const std::string options = std::string("size=") + size + ",mode=0700";
        m_mounted = ::mount("tmpfs", m_folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
    }
    ~SmallFileSystem()
    {
        if (m_mounted)
            ::umount2(m_folder.c_str(), MNT_DETACH);
    }
    bool Mounted() const { return m_mounted; }

    // Writes a file until no block is left: true when the disk said so.
    bool TakeEveryBlock()
    {
        const int fd = ::open((m_folder + "/filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        const std::string block(4096, 'x');
        int error = 0;
        for (;;) {
            if (::write(fd, block.data(), block.size()) < 0) {
                error = errno;
                break;
            }
        }
        ::close(fd);
        return error == ENOSPC;
    }
    void GiveBlocksBack() { ::unlink((m_folder + "/filler").c_str()); }

private:
    std::string m_folder;
    bool m_mounted = false;
};

// When the room runs out.
enum When { AtStart, AtStartWithHistory, WhileRecording };

} // namespace

class TestHistoryDiskFull : public QObject {
    Q_OBJECT

private slots:
    void programGoesOnWithoutRoomForTheHistory_data();
    void programGoesOnWithoutRoomForTheHistory();
};

void TestHistoryDiskFull::programGoesOnWithoutRoomForTheHistory_data()
{
    QTest::addColumn<bool>("fileSystem"); // else a file size limit
    QTest::addColumn<int>("when");
    for (const bool fileSystem : {false, true}) {
        const char* condition = fileSystem ? "full file system" : "file size limit";
        QTest::addRow("%s, at start", condition) << fileSystem << int(AtStart);
        QTest::addRow("%s, at start with a history", condition) << fileSystem << int(AtStartWithHistory);
        QTest::addRow("%s, while recording", condition) << fileSystem << int(WhileRecording);
    }
}

void TestHistoryDiskFull::programGoesOnWithoutRoomForTheHistory()
{
    QFETCH(bool, fileSystem);
    QFETCH(int, when);
    const bool atStart = when != WhileRecording;
    WindowFixture files;
    std::optional<SmallFileSystem> small;
    if (fileSystem) {
        small.emplace(files.path(""), "1m");
        if (!small->Mounted())
            QSKIP("no file system may be mounted here; the file size limit runs the same steps");
    }
    files.write("Flag.TXT", "0900000001=1\r\n");
    std::optional<FileSizeLimit> limit;
    auto takeTheRoom = [&](rlim_t bytes) {
        if (fileSystem) {
            QVERIFY(small->TakeEveryBlock());
        } else {
            limit.emplace(bytes);
            QVERIFY(limit->Set());
        }
    };
    const std::string db = files.path("History.db");
    if (when == AtStartWithHistory) {
        TWebPhoneForm form;
        QSignalSpy changed(form.History, &HistoryService::Changed);
        form.show();
        QTRY_VERIFY(changed.count() > 0);
        fillAndAwaitHistory(form, page(10));
        form.close();
        QThread::msleep(1100);
    }
    {
        TWebPhoneForm form;
        form.resize(800, 500);
        if (atStart)
            takeTheRoom(2048); // below one page of the file, above the member files
        if (QTest::currentTestFailed())
            return;
        QSignalSpy changed(form.History, &HistoryService::Changed);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QTRY_VERIFY(changed.count() > 0);
        // What was recorded before is still shown, as a sighting: no fill of
        // this run has listed anyone yet.
        form.PageControl1->setCurrentWidget(form.TabSheet3);
        const QAbstractItemModel* shown = form.TabSheet3->List->model();
        // The first report may only say how the file stands, and the tagged
        // member's row is there before the file's first read gives it its
        // sighting.
        const auto lastSeen = [shown] { return shown->data(shown->index(0, 1)).toString(); };
        if (when == AtStartWithHistory)
            QTRY_VERIFY2(lastSeen().endsWith("（たった今）"), qPrintable(lastSeen()));
        else
            QCOMPARE(lastSeen(), QString());
        form.PageControl1->setCurrentWidget(form.TabSheet1);
        if (!atStart) {
            fillAndAwaitHistory(form, page(10));
            QCOMPARE(form.GroupBox3->FileLabel->text().left(db.size()), QString::fromStdString(db));
            takeTheRoom(40 * 1024);
            if (QTest::currentTestFailed())
                return;
        }

        // A fill far larger than the room left: the list shows it, the
        // history says why it is not kept, and nothing stops.
        QThread::msleep(1100); // fills are told apart by the second
        fillAndAwaitHistory(form, page(700));
        QCOMPARE(form.LVOnline->Count(), 700);
        QCOMPARE(historyPageSays(form), kNoRoom);
        QCOMPARE(form.GroupBox3->FileLabel->text(), kNoRoom);
        QCOMPARE(form.GroupBox3->FileLabel->accessibleName(), kNoRoom);
        QThread::msleep(1100);
        fillAndAwaitHistory(form, page(5));
        QCOMPARE(form.LVOnline->Count(), 5);
        QVERIFY(files.errors.empty());
        QCOMPARE(QApplication::activeModalWidget(), nullptr);

        // The small files fit under the limit, which stays to the end; a
        // full file system is given room, as the user would, and the next
        // fill is recorded again.
        if (fileSystem) {
            small->GiveBlocksBack();
            QThread::msleep(1100);
            fillAndAwaitHistory(form, page(5));
            QCOMPARE(historyPageSays(form), QString());
            QCOMPARE(form.GroupBox3->FileLabel->text().left(db.size()), QString::fromStdString(db));
        }
        // A tag to save at close.
        QTest::mouseClick(form.LVOnline->viewport(), Qt::LeftButton, {}, form.LVOnline->visualRect(form.LVOnline->model()->index(2, 1)).center());
        form.N3->trigger();
        form.close();
        QVERIFY(form.isHidden());
        QVERIFY(files.errors.empty());
    }
    if (limit)
        limit->Lift();

    QCOMPARE(files.read("Flag.TXT"), std::string("0900000001=1\r\n0900000002=2\r\n"));
    QVERIFY(files.read("quorrix.INI").find("[HISTORY]\r\nUSE=1") != std::string::npos);
    {
        history::Database reopened(db);
        QVERIFY2(reopened.Open(true), reopened.Detail().c_str());
        history::Fill next{history::Seconds(std::time(nullptr)) + 3600, 180, {"1"}};
        QVERIFY(reopened.Record(next, 0));
    }
    const QString path = QString::fromStdString(db);
    QCOMPARE(queryHistoryFile(path, "PRAGMA integrity_check"), QString("ok"));
    // What was recorded before the room ran out is kept, and nothing of the
    // fill that found none: ten members then, five once given room, and one now.
    const int members = (when == AtStart ? (fileSystem ? 5 : 0) : 10) + 1;
    QCOMPARE(queryHistoryFile(path, "SELECT count(*) FROM members"), QString::number(members));
}

QTEST_MAIN(TestHistoryDiskFull)
#include "tst_historydiskfull.moc"
