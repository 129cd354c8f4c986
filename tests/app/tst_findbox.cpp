// The find box through the real window: Ctrl+F opens it from anywhere,
// typing narrows the rows at once, the narrowing holds through a new fill
// and a sort, Esc shows every row again; the box sits before the list in the
// Tab order.

#include "Cp932.h"
#include "FindBox.h"
#include "TWebPhoneForm.h"
#include "WindowFixture.h"

#include <QHeaderView>
#include <QtTest>

namespace {

// Tests the find box through the shown, active form, sending real key events to whichever widget
// has focus. page builds a table that ParseOnlineList reads, putting the number in the second cell
// and the place, encoded by qx::FromUnicode, in the fifth. Shown fills the list with three rows
// and focuses it. shownNumbers reads only the rows left visible, while column reads all rows in
// list order, so a test can compare the narrowed view with the full order after a sort. The count
// label shows matches over all rows as "n 件 / m 件", and status panel 0 keeps the full row count.
std::string page(const std::vector<std::pair<std::string, QString>>& members)
{
    std::string text = "<table>\r\n<tr><th>head</th></tr>\r\n";
    for (const auto& [number, place] : members)
        text += "<tr><td>on.gif</td><td>" + number + "</td><td>male.gif</td><td>20</td><td>" + qx::FromUnicode(place) +
                "</td><td>t</td></tr>\r\n";
    return text + "</table>";
}

// The numbers of the rows the list shows, in list order.
QStringList shownNumbers(TWebPhoneForm& form)
{
    QStringList numbers;
    // Narrowing only hides rows, so Count and Items still cover every row; isRowHidden is what
    // tells the narrowed ones apart.
    for (int row = 0; row < form.LVOnline->Count(); ++row)
        if (!form.LVOnline->isRowHidden(row, QModelIndex()))
            numbers << QString::fromStdString(form.LVOnline->Items()[static_cast<std::size_t>(row)].Caption);
    return numbers;
}

QStringList column(TWebPhoneForm& form)
{
    QStringList numbers;
    for (const qx::ListItem& item : form.LVOnline->Items())
        numbers << QString::fromStdString(item.Caption);
    return numbers;
}

// Types text into the focused widget one character at a time, as keys.
void type(const QString& text)
{
    // Each event carries the character as text with Key_unknown, which a line edit inserts as
    // typed text.
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, QApplication::focusWidget(), Qt::Key_unknown, QString(c), Qt::NoModifier);
}

void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QTest::keyClick(QApplication::focusWidget(), key, modifiers);
}

// files is declared before form, so the fixture is built first; the window must be active for key
// events to reach the focused widget.
class Shown {
public:
    Shown()
    {
        form.resize(900, 500);
        form.show();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        form.ParseOnlineList(page({{"0000000101", QStringLiteral("東京都")},
                                   {"0000000102", QStringLiteral("ﾄｳｷｮｳ")},
                                   {"0000000201", QStringLiteral("大阪府")}}));
        // Focus starts on the list, so each test's first Ctrl+F is pressed from the list.
        form.LVOnline->setFocus();
    }
    WindowFixture files;
    TWebPhoneForm form;
};

} // namespace

class TestFindBox : public QObject {
    Q_OBJECT

private slots:
    void typingNarrows_data();
    void typingNarrows();
    void narrowingHoldsThroughFillAndSort();
    void escapeShowsEveryRow();
    void ctrlFOpensFromAnywhere_data();
    void ctrlFOpensFromAnywhere();
    void boxComesBeforeListInTabOrder();
};

void TestFindBox::typingNarrows_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<QString>("count");
    // Two of the three numbers contain 10, which gives 2 of 3.
    QTest::newRow("part of the numbers") << "10" << QStringList{"0000000101", "0000000102"} << QStringLiteral("2 件 / 3 件");
    // Full-width digits typed still match the half-width digits in the numbers.
    QTest::newRow("full-width digits") << QStringLiteral("２０１") << QStringList{"0000000201"} << QStringLiteral("1 件 / 3 件");
    // Katakana typed at full width finds the half-width katakana in the place cell.
    QTest::newRow("half-width katakana in the cell") << QStringLiteral("トウ") << QStringList{"0000000102"} << QStringLiteral("1 件 / 3 件");
    QTest::newRow("matching nothing") << "x" << QStringList{} << QStringLiteral("0 件 / 3 件");
    // Erasing the only character shows every row again and leaves the count label empty.
    QTest::newRow("typed and erased") << "1\b" << QStringList{"0000000101", "0000000102", "0000000201"} << QString();
}

void TestFindBox::typingNarrows()
{
    QFETCH(QString, typed);
    QFETCH(QStringList, shown);
    QFETCH(QString, count);
    Shown w;
    QVERIFY(!w.form.FindBox1->isVisible());
    press(Qt::Key_F, Qt::ControlModifier);
    QVERIFY(w.form.FindBox1->isVisible());
    for (const QChar c : typed) {
        if (c == QLatin1Char('\b'))
            press(Qt::Key_Backspace);
        else
            type(c);
    }
    QCOMPARE(shownNumbers(w.form), shown);
    QCOMPARE(w.form.FindBox1->Count->text(), count);
    // Panel 0 keeps the full count of 3 however far the box narrows.
    QCOMPARE(w.form.Sb->PanelText(0), std::string("3"));
}

void TestFindBox::narrowingHoldsThroughFillAndSort()
{
    Shown w;
    w.form.LVOnline->SetSelected(1);
    press(Qt::Key_F, Qt::ControlModifier);
    type("101");
    QCOMPARE(shownNumbers(w.form), QStringList{"0000000101"});
    // The selected row is hidden, so it is no longer selected.
    QCOMPARE(w.form.LVOnline->Selected(), -1);

    w.form.ParseOnlineList(page({{"0000000201", QStringLiteral("x")},
                                 {"0000001010", QStringLiteral("x")},
                                 {"0000000102", QStringLiteral("x")},
                                 {"0000000101", QStringLiteral("x")}}));
    // The refill is narrowed by the same text at once: of the four numbers, only 0000001010 and
    // 0000000101 contain 101.
    QCOMPARE(shownNumbers(w.form), (QStringList{"0000001010", "0000000101"}));
    QCOMPARE(w.form.FindBox1->Count->text(), QStringLiteral("2 件 / 4 件"));
    QCOMPARE(w.form.Sb->PanelText(0), std::string("4"));

    QHeaderView* header = w.form.LVOnline->header();
    // Clicks 10 pixels inside the first header section to sort by column 0, which here comes out
    // descending.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(header->sectionViewportPosition(0) + 10, header->height() / 2));
    QCOMPARE(column(w.form), (QStringList{"0000001010", "0000000201", "0000000102", "0000000101"}));
    // The hidden rows stay hidden in their new places after the sort.
    QCOMPARE(shownNumbers(w.form), (QStringList{"0000001010", "0000000101"}));
}

void TestFindBox::escapeShowsEveryRow()
{
    Shown w;
    press(Qt::Key_F, Qt::ControlModifier);
    type("201");
    QCOMPARE(shownNumbers(w.form).size(), 1);
    press(Qt::Key_Escape);
    QVERIFY(!w.form.FindBox1->isVisible());
    // Esc also clears the text and the count label, and then focus goes back to the list.
    QCOMPARE(w.form.FindBox1->Edit->text(), QString());
    QCOMPARE(w.form.FindBox1->Count->text(), QString());
    QCOMPARE(shownNumbers(w.form).size(), 3);
    QCOMPARE(QApplication::focusWidget(), w.form.LVOnline);
}

void TestFindBox::ctrlFOpensFromAnywhere_data()
{
    QTest::addColumn<QString>("focus");
    QTest::newRow("the list") << "LVOnline";
    QTest::newRow("the address box") << "AddrList";
    QTest::newRow("the memo on the Setting page") << "Info";
    QTest::newRow("the open find box, whose text is then replaced") << "FindEdit";
}

void TestFindBox::ctrlFOpensFromAnywhere()
{
    QFETCH(QString, focus);
    Shown w;
    press(Qt::Key_F, Qt::ControlModifier);
    type("10");
    // Info lives on TabSheet2, so that page is brought forward before Info is focused.
    if (focus == QLatin1String("Info"))
        w.form.PageControl1->setCurrentWidget(w.form.TabSheet2);
    // Widgets are found by object name, so each focus value must match a child's objectName.
    w.form.findChild<QWidget*>(focus)->setFocus();
    press(Qt::Key_F, Qt::ControlModifier);
    // Ctrl+F brings TabSheet1 forward even when pressed from the other page.
    QCOMPARE(w.form.PageControl1->currentWidget(), w.form.TabSheet1);
    QVERIFY(w.form.FindBox1->isVisible());
    QCOMPARE(QApplication::focusWidget(), w.form.FindBox1->Edit);
    type("2");
    // The 10 typed earlier is gone, so the edit holds only 2.
    QCOMPARE(w.form.FindBox1->Edit->text(), QStringLiteral("2"));
}

void TestFindBox::boxComesBeforeListInTabOrder()
{
    Shown w;
    press(Qt::Key_F, Qt::ControlModifier);
    // Tab from the box lands on the list and Shift+Tab comes back, so no widget sits between them.
    press(Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), w.form.LVOnline);
    press(Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), w.form.FindBox1->Edit);
}

QTEST_MAIN(TestFindBox)
#include "tst_findbox.moc"
