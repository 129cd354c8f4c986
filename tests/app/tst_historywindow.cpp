// The history in the main window: the History page after Setting, the
// Setting page's group and its setting in the settings file, every listed
// number recorded whatever the filters show, an error page recorded not at
// all, and the Online page's number tip telling the previous sighting.

#include "HistoryGroup.h"
#include "HistoryPage.h"
#include "HistoryQuery.h"
#include "TWebPhoneForm.h"
#include "WindowFixture.h"

#include <QSignalSpy>
#include <QThread>
#include <QtTest>

namespace {

std::string row(const std::string& number, const std::string& sex = "male.gif")
{
    return "<tr><td><img src=\"on.gif\"></td><td>" + number + "</td><td><img src=\"" + sex +
           "\"></td><td>20<img src=\"age_dai.gif\"></td><td>x</td><td>y</td></tr>\r\n";
}

std::string page(const std::string& rows)
{
    return "HTTP/1.0 200 OK\r\n\r\n<html><table border=1>\r\n<tr><th>state</th></tr>\r\n" + rows + "</table></html>";
}

QString query(const std::string& path, const char* sql)
{
    return queryHistoryFile(QFile::decodeName(path.c_str()), sql);
}

// Shows the window and waits until its history has opened.
void showAndOpen(TWebPhoneForm& form)
{
    QSignalSpy changed(form.History, &HistoryService::Changed);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QTRY_VERIFY(changed.count() > 0);
}

// Hands the window a fill and waits until the worker has answered it.
void fill(TWebPhoneForm& form, const std::string& text)
{
    QSignalSpy changed(form.History, &HistoryService::Changed);
    form.ParseOnlineList(text);
    form.History->SetRecording(form.History->Recording()); // answered after the fill
    QTRY_VERIFY(changed.count() > 0);
    QTest::qWait(10);
}

QString numberTip(TWebPhoneForm& form, int row)
{
    return form.LVOnline->model()->data(form.LVOnline->model()->index(row, 0), Qt::ToolTipRole).toString();
}

} // namespace

class TestHistoryWindow : public QObject {
    Q_OBJECT

private slots:
    void placedAfterSettingAndRecordsEveryListedNumber();
    void numberTipTellsThePreviousSighting();
    void recordingOffInTheSettingsFile();
};

void TestHistoryWindow::placedAfterSettingAndRecordsEveryListedNumber()
{
    WindowFixture files;
    files.write("Flag.TXT", "0000000002=2\r\n"); // face 2 is filtered out at start
    TWebPhoneForm form;
    QCOMPARE(form.PageControl1->count(), 3);
    QCOMPARE(form.PageControl1->tabText(1), QString("Setting"));
    QCOMPARE(form.PageControl1->tabText(2), QString("History"));
    QCOMPARE(form.PageControl1->widget(2), form.TabSheet3);
    QCOMPARE(form.GroupBox3->parentWidget(), form.TabSheet2);
    QCOMPARE(form.GroupBox3->geometry(), QRect(16, 136, 497, 89));
    QVERIFY(!form.GroupBox3->geometry().intersects(form.GroupBox1->geometry()));
    QVERIFY(!form.GroupBox3->geometry().intersects(form.GroupBox2->geometry()));
    QVERIFY(!form.GroupBox3->geometry().intersects(form.Info->geometry()));
    showAndOpen(form);

    fill(form, page(row("0000000001") + row("0000000002")));
    QCOMPARE(form.LVOnline->Count(), 1);
    const std::string db = files.path("History.db");
    QCOMPARE(query(db, "SELECT count(*) FROM spans"), QString("2"));
    QCOMPARE(query(db, "SELECT count(*) FROM fills"), QString("1"));
    fill(form, "HTTP/1.0 406 Not Acceptable\r\n\r\n<html>Not Acceptable</html>");
    fill(form, page(""));
    QCOMPARE(query(db, "SELECT count(*) FROM fills"), QString("1"));

    // The History page shows the tagged member, listed now.
    form.PageControl1->setCurrentWidget(form.TabSheet3);
    QTRY_COMPARE(form.TabSheet3->List->Count(), 1);
    QCOMPARE(form.TabSheet3->List->model()->data(form.TabSheet3->List->model()->index(0, 1)).toString(), QString("オンライン"));
    form.FormClose();
}

void TestHistoryWindow::numberTipTellsThePreviousSighting()
{
    WindowFixture files;
    TWebPhoneForm form;
    showAndOpen(form);
    fill(form, page(row("<b>1</b>")));
    QCOMPARE(numberTip(form, 0), QString("初めて"));
    QThread::msleep(1100); // fills are told apart by the second
    fill(form, page(row("2")));
    QThread::msleep(1100);
    fill(form, page(row("<b>1</b>") + row("2")));
    QVERIFY2(numberTip(form, 0).startsWith("前回: "), qPrintable(numberTip(form, 0)));
    QVERIFY(numberTip(form, 0).endsWith("（たった今）"));
    QCOMPARE(numberTip(form, 1), QString("初めて"));
    form.FormClose();
}

void TestHistoryWindow::recordingOffInTheSettingsFile()
{
    WindowFixture files;
    files.write("quorrix.INI", "[HISTORY]\r\nUSE=0\r\n");
    {
        TWebPhoneForm form;
        QVERIFY(!form.GroupBox3->Use->isChecked());
        showAndOpen(form);
        fill(form, page(row("1")));
        form.FormClose();
    }
    QCOMPARE(files.read("History.db"), std::string("<missing>"));
    QVERIFY(files.read("quorrix.INI").find("[HISTORY]\r\nUSE=0") != std::string::npos);
    {
        TWebPhoneForm form;
        form.PageControl1->setCurrentWidget(form.TabSheet2);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QTest::mouseClick(form.GroupBox3->Use, Qt::LeftButton, {}, QPoint(8, form.GroupBox3->Use->height() / 2));
        QVERIFY(form.GroupBox3->Use->isChecked());
        form.FormClose();
    }
    QVERIFY(files.read("quorrix.INI").find("[HISTORY]\r\nUSE=1") != std::string::npos);
}

QTEST_MAIN(TestHistoryWindow)
#include "tst_historywindow.moc"
