// The History page's 書き出す… through the real widgets: the save dialog
// proposes a .csv name in the documents folder and writes the members the
// page lists; an export held past half a second shows a progress dialog whose
// cancel leaves no new file and a file already there as it was; a file that
// cannot be written is said in the error box with its name and the reason.

#include "HistoryDatabase.h"
#include "HistoryPage.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QSemaphore>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <csignal>
#include <ctime>
#include <sys/resource.h>

using namespace history;

namespace {

constexpr Seconds T0 = 1797163200; // 2026-12-13 21:00 in Tokyo

QByteArray bytesOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// A page over a history recorded before, with its home in a folder of its own.
class Fixture {
public:
    // The comma expression sets TZ and HOME before the service opens its file: dir is declared
    // first, so it exists when path is built, and HOME under it is what makes DocumentsLocation
    // resolve to home/Documents, as the first test checks. The clock stays at T0 + 600.
    Fixture()
        : path((qputenv("TZ", "Asia/Tokyo"), tzset(), qputenv("HOME", dir.filePath("home").toUtf8()), dir.filePath("History.db").toStdString())),
          service(path, true, nullptr, [] { return T0 + 600; }),
          page(service, faces, profiles)
    {
        QDir().mkpath(dir.filePath("home/Documents"));
        {
            // The database is closed at the end of this block, before the service opens the same
            // file.
            Database db(path);
            db.Open(true);
            // Forty fills 180 s apart from T0 - 3600: 1001 is in every one, 2002 where k % 3 is
            // nonzero, and "x" in the 14 where k is a multiple of 3.
            for (int k = 0; k < 40; ++k)
                db.Record(Fill{T0 - 3600 + k * 180, 180, {"1001", k % 3 ? "2002" : "x"}}, LocalCell(T0 + k * 180));
        }
        faces.Append("1001=1");
        faces.Append("2002=3");
        // The spy is made before Start so the first Changed, sent once the file is open, cannot be
        // missed.
        QSignalSpy changed(&service, &HistoryService::Changed);
        service.Start();
        page.resize(700, 500);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QTRY_VERIFY(changed.count() > 0);
        page.Refresh();
    }

    // Only 1001 and 2002 are passed to an export, so "x" is never written.
    std::vector<ExportMember> members() const { return {{"1001", 1}, {"2002", 3}}; }

    QTemporaryDir dir;
    std::string path;
    MemberStore faces;
    MemberStore profiles;
    HistoryService service;
    HistoryPage page;
};

} // namespace

class TestHistoryExport : public QObject {
    Q_OBJECT

private slots:
    void buttonAsksForAFileAndWritesTheListed();
    void progressAfterHalfASecondCancels_data();
    void progressAfterHalfASecondCancels();
    void failureSaysTheFileAndWhy_data();
    void failureSaysTheFileAndWhy();
};

void TestHistoryExport::buttonAsksForAFileAndWritesTheListed()
{
    Fixture f;
    QCOMPARE(f.page.List->Count(), 2);
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    QCOMPARE(documents, f.dir.filePath("home/Documents"));
    QString folder;
    QString proposed;
    // Queued before the click and run by the modal dialog's own event loop; without a file dialog,
    // folder stays empty and the comparison below fails.
    QTimer::singleShot(0, &f.page, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        folder = dialog->directory().absolutePath();
        proposed = dialog->selectedFiles().value(0);
        dialog->selectFile(documents + "/stays"); // the suffix is added
        static_cast<QDialog*>(dialog)->accept();
    });
    QSignalSpy finished(f.page.Export, &HistoryExport::Finished);
    // The click returns only after the lambda has accepted the modal dialog, so folder and
    // proposed are already set.
    QTest::mouseClick(f.page.ExportButton, Qt::LeftButton);
    QCOMPARE(folder, documents);
    QVERIFY2(proposed.startsWith(documents + "/") && proposed.endsWith(".csv"), qPrintable(proposed));
    // The writing finishes later than the click, so the count is polled.
    QTRY_COMPARE(finished.count(), 1);
    QCOMPARE(finished.first().first().toInt(), int(StaysExport::Outcome::Written));
    QVERIFY(f.page.ExportButton->isEnabled());
    const QByteArray bytes = bytesOf(documents + "/stays.csv");
    QVERIFY(bytes.startsWith("\xef\xbb\xbf" "番号,顔,来た時刻,帰った時刻,秒,回\r\n"));
    // 1001's first fill is at T0 - 3600 and its last at T0 + 3420, so the span is 39 gaps of 180 s
    // = 7020 seconds over 40 fills.
    QVERIFY(bytes.contains("\r\n1001,友好,2026-12-13T20:00:00+09:00,2026-12-13T21:57:00+09:00,7020,40\r\n"));
    QVERIFY(bytes.contains("\r\n2002,嫌悪,"));
    // "x" was recorded but is not among the listed members.
    QVERIFY(!bytes.contains("\r\nx,"));

    // The next export starts where the last one was written.
    QDir().mkpath(f.dir.filePath("elsewhere"));
    QTimer::singleShot(0, &f.page, [&] {
        if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
            dialog->selectFile(f.dir.filePath("elsewhere/again.csv"));
            static_cast<QDialog*>(dialog)->accept();
        }
    });
    QTest::mouseClick(f.page.ExportButton, Qt::LeftButton);
    QTRY_COMPARE(finished.count(), 2);
    QTimer::singleShot(0, &f.page, [&] {
        if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
            folder = dialog->directory().absolutePath();
            dialog->reject();
        }
    });
    QTest::mouseClick(f.page.ExportButton, Qt::LeftButton);
    // The folder of the previous save, not the documents folder.
    QCOMPARE(folder, f.dir.filePath("elsewhere"));
    QCOMPARE(finished.count(), 2); // a dialog cancelled writes nothing
}

void TestHistoryExport::progressAfterHalfASecondCancels_data()
{
    QTest::addColumn<bool>("existing");
    QTest::newRow("no file there") << false;
    QTest::newRow("a file there") << true;
}

void TestHistoryExport::progressAfterHalfASecondCancels()
{
    QFETCH(bool, existing);
    Fixture f;
    // Written straight into the temporary folder, without the save dialog.
    const QString out = f.dir.filePath("stays.csv");
    if (existing) {
        QFile file(out);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The file is closed and flushed when it leaves this block, before the export starts.
        file.write("mine\r\n");
    }
    // The export is held after its first batch until the test lets it go.
    QSemaphore held;
    QSignalSpy finished(f.page.Export, &HistoryExport::Finished);
    // The hook blocks the export on the semaphore, which has no permits until the release below.
    f.page.Export->Start(f.path, f.members(), out, [&held] { held.acquire(); });
    // The button stays disabled while an export runs.
    QVERIFY(!f.page.ExportButton->isEnabled());
    QProgressDialog* progress = f.page.Export->Progress();
    QVERIFY(progress);
    QVERIFY(!progress->isVisible()); // not at once
    // QTRY polls well past half a second, so the delayed showing is caught.
    QTRY_VERIFY(progress->isVisible());
    QCOMPARE(progress->windowModality(), Qt::WindowModal);
    // Takes the first push button under the progress dialog as its cancel button.
    QPushButton* cancel = progress->findChild<QPushButton*>();
    QVERIFY(cancel);
    QCOMPARE(cancel->text(), QString("キャンセル"));
    QTest::mouseClick(cancel, Qt::LeftButton);
    // Released only after the cancel, so the held export sees it and cannot run to the end.
    held.release();
    QTRY_COMPARE(finished.count(), 1);
    QCOMPARE(finished.first().first().toInt(), int(StaysExport::Outcome::Cancelled));
    QVERIFY(!f.page.Export->Progress());
    QVERIFY(f.page.ExportButton->isEnabled());
    QCOMPARE(bytesOf(out), existing ? QByteArray("mine\r\n") : QByteArray("<missing>"));
    // Counting hidden entries too, no file besides the one already there may be left with "stays"
    // in its name.
    QCOMPARE(QDir(f.dir.path()).entryList(QDir::Files | QDir::Hidden).filter("stays").size(), existing ? 1 : 0);
}

void TestHistoryExport::failureSaysTheFileAndWhy_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("reason");
    // A parent folder that does not exist makes the file fail to open.
    QTest::newRow("a folder that is not there") << "gone/stays.csv" << "フォルダーがありません。";
    // Stands for a full disk with a 64-byte file size limit set below.
    QTest::newRow("a full disk") << "stays.csv" << "ディスクがいっぱいか容量の上限に達しています。";
}

void TestHistoryExport::failureSaysTheFileAndWhy()
{
    QFETCH(QString, name);
    QFETCH(QString, reason);
    Fixture f;
    const QString out = f.dir.filePath(name);
    rlimit before{};
    ::getrlimit(RLIMIT_FSIZE, &before);
    // Writing past RLIMIT_FSIZE raises SIGXFSZ, which by default ends the process; ignoring it
    // lets the write fail with an error instead.
    const auto handler = std::signal(SIGXFSZ, SIG_IGN);
    if (name == "stays.csv") {
        rlimit limit = before;
        limit.rlim_cur = 64;
        QVERIFY(::setrlimit(RLIMIT_FSIZE, &limit) == 0);
    }
    QSignalSpy finished(f.page.Export, &HistoryExport::Finished);
    QStringList said;
    // The box follows the end of the export; it is read and closed.
    connect(f.page.Export, &HistoryExport::Finished, &f.page, [&] {
        ::setrlimit(RLIMIT_FSIZE, &before);
        // Deferred so it runs inside the message box's modal loop once the box is shown.
        QTimer::singleShot(0, &f.page, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                said << box->text();
                box->accept();
            }
        });
    });
    f.page.Export->Start(f.path, f.members(), out);
    QTRY_COMPARE(finished.count(), 1);
    QTRY_COMPARE(said.size(), 1);
    // The previous handler returns only after the box has been answered.
    std::signal(SIGXFSZ, handler);
    QCOMPARE(finished.first().first().toInt(), int(StaysExport::Outcome::NotWritten));
    QCOMPARE(said.first(), out + " に書き出せませんでした。" + reason);
    // Neither failure may leave a partial file behind.
    QVERIFY(!QFile::exists(out));
}

QTEST_MAIN(TestHistoryExport)
#include "tst_historyexport.moc"
