// The history in the main window: the History page after Setting, the
// Setting page's group and its setting in the settings file, every listed
// number recorded whatever the filters show, an error page recorded not at
// all, the Online page's number tip telling the previous sighting, and a
// face tagged on either page showing on the other.

#include "HistoryFill.h"
#include "HistoryGroup.h"
#include "HistoryPage.h"
#include "HistoryQuery.h"
#include "Pictures.h"
#include "TWebPhoneForm.h"
#include "WindowFixture.h"

#include <QMenu>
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

QString numberTip(TWebPhoneForm& form, int row)
{
    return form.LVOnline->model()->data(form.LVOnline->model()->index(row, 0), Qt::ToolTipRole).toString();
}

int rowOf(qx::TListView* list, const std::string& number)
{
    for (int row = 0; row < list->Count(); ++row)
        if (list->Items()[std::size_t(row)].Caption == number)
            return row;
    return -1;
}

// Selects the row of number with a click, right-clicks it and chooses the
// menu item with text, as a user does; false when no such item opened.
bool chooseForRow(qx::TListView* list, const std::string& number, const QString& text)
{
    const int row = rowOf(list, number);
    if (row < 0)
        return false;
    const QPoint at = list->visualRect(list->model()->index(row, 1)).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    bool chosen = false;
    QTimer::singleShot(0, list, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        for (QAction* action : menu->actions()) {
            if (!chosen && action->text() == text) {
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
                chosen = true;
            }
        }
        if (!chosen)
            menu->close();
    });
    QContextMenuEvent rightClick(QContextMenuEvent::Mouse, at, list->viewport()->mapToGlobal(at));
    QApplication::sendEvent(list->viewport(), &rightClick);
    return chosen;
}

// The face picture the row of number shows, beside the place of the state
// picture.
QImage shownFace(qx::TListView* list, const std::string& number)
{
    const int row = rowOf(list, number);
    if (row < 0)
        return {};
    const QIcon icon = list->model()->data(list->model()->index(row, 0), Qt::DecorationRole).value<QIcon>();
    return icon.pixmap(QSize(32, 16)).toImage().convertToFormat(QImage::Format_ARGB32).copy(16, 0, 16, 16);
}

QImage facePicture(int face)
{
    return SmallImage(face).pixmap(QSize(16, 16)).toImage().convertToFormat(QImage::Format_ARGB32);
}

} // namespace

class TestHistoryWindow : public QObject {
    Q_OBJECT

private slots:
    void placedAfterSettingAndRecordsEveryListedNumber();
    void numberTipTellsThePreviousSighting();
    void recordingOffInTheSettingsFile();
    void faceTaggedOnEitherPageShowsOnBoth();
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

    fillAndAwaitHistory(form, page(row("0000000001") + row("0000000002")));
    QCOMPARE(form.LVOnline->Count(), 1);
    const std::string db = files.path("History.db");
    QCOMPARE(query(db, "SELECT count(*) FROM spans"), QString("2"));
    QCOMPARE(query(db, "SELECT count(*) FROM fills"), QString("1"));
    fillAndAwaitHistory(form, "HTTP/1.0 406 Not Acceptable\r\n\r\n<html>Not Acceptable</html>");
    fillAndAwaitHistory(form, page(""));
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
    fillAndAwaitHistory(form, page(row("<b>1</b>")));
    QCOMPARE(numberTip(form, 0), QString("初めて"));
    QThread::msleep(1100); // fills are told apart by the second
    fillAndAwaitHistory(form, page(row("2")));
    QThread::msleep(1100);
    fillAndAwaitHistory(form, page(row("<b>1</b>") + row("2")));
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
        fillAndAwaitHistory(form, page(row("1")));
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

void TestHistoryWindow::faceTaggedOnEitherPageShowsOnBoth()
{
    WindowFixture files;
    files.write("Flag.TXT", "0000000002=2\r\n");
    TWebPhoneForm form;
    form.resize(900, 500);
    showAndOpen(form);
    const std::string listed = page(row("0000000001") + row("0000000002") + row("0000000003"));
    fillAndAwaitHistory(form, listed);
    QCOMPARE(form.LVOnline->Count(), 2); // face 2 is filtered out
    HistoryPage* history = form.TabSheet3;

    // Tagged on the History page: the Online page's row shows the face at
    // once, without a fill, and keeps its place as after a tag made there.
    form.PageControl1->setCurrentWidget(history);
    QTest::mouseClick(history->ShowEveryone, Qt::LeftButton, {}, QPoint(8, history->ShowEveryone->height() / 2));
    QTRY_COMPARE(history->List->Count(), 3);
    QVERIFY(chooseForRow(history->List, "0000000001", "嫌悪"));
    QVERIFY(chooseForRow(history->List, "0000000002", "友好"));
    form.PageControl1->setCurrentWidget(form.TabSheet1);
    QCOMPARE(form.LVOnline->Count(), 2);
    QCOMPARE(shownFace(form.LVOnline, "0000000001"), facePicture(3));
    QCOMPARE(shownFace(form.LVOnline, "0000000003"), facePicture(0));
    // The filter reads the same face store at the next fill of the page.
    fillAndAwaitHistory(form, listed);
    QCOMPARE(form.LVOnline->Count(), 2);
    QCOMPARE(rowOf(form.LVOnline, "0000000001"), -1);
    QCOMPARE(shownFace(form.LVOnline, "0000000002"), facePicture(1));

    // Tagged on the Online page: the History page shows it when looked at.
    QVERIFY(chooseForRow(form.LVOnline, "0000000003", "敵対"));
    QCOMPARE(shownFace(form.LVOnline, "0000000003"), facePicture(2));
    form.PageControl1->setCurrentWidget(history);
    QCOMPARE(shownFace(history->List, "0000000003"), facePicture(2));
    QCOMPARE(shownFace(history->List, "0000000001"), facePicture(3));
    QTest::mouseClick(history->ShowEveryone, Qt::LeftButton, {}, QPoint(8, history->ShowEveryone->height() / 2));
    QCOMPARE(history->List->Count(), 3); // every tagged member, listed or not

    form.FormClose();
    const std::string saved = files.read("Flag.TXT");
    QVERIFY2(saved.find("0000000001=3") != std::string::npos && saved.find("0000000002=1") != std::string::npos
                 && saved.find("0000000003=2") != std::string::npos,
             saved.c_str());
}

QTEST_MAIN(TestHistoryWindow)
#include "tst_historywindow.moc"
