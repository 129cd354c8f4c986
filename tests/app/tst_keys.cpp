// The window's keys through the real window, each checked against what the
// loopback sample server received or what the stores hold: the refresh keys,
// Enter in the address box, the list's keys with and without a selected row,
// the page keys; and keys typed into a box reaching the box, not a shortcut.

#include "Requests.h"
#include "FindBox.h"
#include "SampleServerProcess.h"
#include "TWebPhoneForm.h"
#include "WindowFixture.h"

#include <QClipboard>
#include <QtTest>

namespace {

// Each QTRY wait for the sample server's answer to show up in the window gives up after 20000 ms.
constexpr int kWait = 20000;

// Turns a request built by qx into the QByteArray type that server.recorded() holds, so the two
// compare directly.
QByteArray bytes(const std::string& text)
{
    return QByteArray::fromStdString(text);
}

// Sends the key to whatever widget holds the focus at that moment, so a shortcut is tried from
// where a user would type it.
void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QTest::keyClick(QApplication::focusWidget(), key, modifiers);
}

// Like press, each character goes to the focused widget, so the text lands wherever the focus is.
void type(const QString& text)
{
    QTest::keyClicks(QApplication::focusWidget(), text);
}

// A shown, active window whose fetches go to the sample server through it
// as a proxy.
class Session {
public:
    // With addressInHistory, the address box's history starts with address().
    explicit Session(bool addressInHistory = false)
    {
        // Written before the form is made, so the address box's history already holds it when the
        // form starts.
        if (addressInHistory)
            files.write("quorrix.INI", "[URLLIST]\r\nURL0=" + address() + "\r\n");
        form = std::make_unique<TWebPhoneForm>();
        form->ProxyUse->setChecked(true);
        form->ProxyAddr->setText(QStringLiteral("127.0.0.1"));
        form->ProxyPort->setText(QString::number(server.port()));
        form->resize(900, 500);
        form->show();
        // Key events go to the active window's focus widget, so the window must be active before
        // any press or type.
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
    }

    std::string address(const std::string& query = "?keys") const
    {
        return "http://127.0.0.1:" + std::to_string(server.port()) + "/people-l.html" + query;
    }

    // Fills the list by the refresh button and gives the list the focus.
    void fill()
    {
        QTest::mouseClick(form->ToolButton9, Qt::LeftButton);
        // More than two rows and an empty panel 1 mean the fetch has settled, not merely begun.
        QTRY_VERIFY_WITH_TIMEOUT(form->LVOnline->Count() > 2 && form->Sb->PanelText(1).empty(), kWait);
        form->LVOnline->setFocus();
    }

    // Clicks the row in the given column, which selects it and makes that
    // cell current.
    void selectRow(int row, int column = 1)
    {
        // visualRect is in viewport coordinates, so the click goes to the viewport, at the cell's
        // centre.
        const QRect rect = form->LVOnline->visualRect(form->LVOnline->model()->index(row, column));
        QTest::mouseClick(form->LVOnline->viewport(), Qt::LeftButton, {}, rect.center());
    }

    // Declared before form so the fixture and the server exist when the constructor reads
    // server.port(), and are destroyed only after the form.
    WindowFixture files;
    SampleServerProcess server;
    std::unique_ptr<TWebPhoneForm> form;
};

} // namespace

class TestKeys : public QObject {
    Q_OBJECT

private slots:
    void refreshKeys_data();
    void refreshKeys();
    void enterInAddressBox_data();
    void enterInAddressBox();
    void listKeys_data();
    void listKeys();
    void keysReachTheBox_data();
    void keysReachTheBox();
    void pageKeys_data();
    void pageKeys();
};

void TestKeys::refreshKeys_data()
{
    // Keys and modifiers are stored as int and cast back in refreshKeys.
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("focus");
    QTest::newRow("F5 in the list") << int(Qt::Key_F5) << int(Qt::NoModifier) << "LVOnline";
    QTest::newRow("Ctrl+R in the list") << int(Qt::Key_R) << int(Qt::ControlModifier) << "LVOnline";
    QTest::newRow("F5 in the address box") << int(Qt::Key_F5) << int(Qt::NoModifier) << "AddrList";
    QTest::newRow("Ctrl+R in the find box") << int(Qt::Key_R) << int(Qt::ControlModifier) << "FindEdit";
    QTest::newRow("F5 in the memo on the Setting page") << int(Qt::Key_F5) << int(Qt::NoModifier) << "Info";
}

void TestKeys::refreshKeys()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, focus);
    Session s;
    // The recorded request is compared with the list request built from this same address.
    s.form->AddrList->SetText(s.address());
    // The find box is opened first so that its edit can take the focus.
    if (focus == QLatin1String("FindEdit"))
        s.form->FindBox1->Open();
    // The memo is on the Setting page, which is made current so the memo can hold the focus.
    if (focus == QLatin1String("Info"))
        s.form->PageControl1->setCurrentWidget(s.form->TabSheet2);
    s.form->findChild<QWidget*>(focus)->setFocus();
    press(Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QTRY_VERIFY_WITH_TIMEOUT(s.form->LVOnline->Count() > 2 && s.form->Sb->PanelText(1).empty(), kWait);
    // Exactly one recorded request, equal to the list request, so the key started one refresh and
    // no more.
    QCOMPARE(s.server.recorded(), QList<QByteArray>{bytes(qx::BuildListRequest(s.address(), true))});
    // Remembered as the refresh button remembers it.
    QCOMPARE(s.form->AddrList->Items().front(), s.address());
}

void TestKeys::enterInAddressBox_data()
{
    QTest::addColumn<QString>("typed");
    QTest::newRow("typed whole") << "?keys";
    // Only "?ke" is typed; the history set up by Session(true) must complete it to "?keys", which
    // is checked before Enter.
    QTest::newRow("an inline completion taken in") << "?ke";
}

void TestKeys::enterInAddressBox()
{
    QFETCH(QString, typed);
    Session s(true);
    QLineEdit* edit = s.form->AddrList->lineEdit();
    edit->setFocus();
    // Selecting everything first makes the typed text replace whatever the box already shows.
    edit->selectAll();
    const std::string base = s.address("");
    type(QString::fromStdString(base) + typed);
    QCOMPARE(edit->text(), QString::fromStdString(s.address()));
    press(Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(s.form->LVOnline->Count() > 2 && s.form->Sb->PanelText(1).empty(), kWait);
    QCOMPARE(s.server.recorded(), QList<QByteArray>{bytes(qx::BuildListRequest(s.address(), true))});
}

void TestKeys::listKeys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("selected");
    QTest::addColumn<QString>("effect");
    const int none = Qt::NoModifier;
    const int ctrl = Qt::ControlModifier;
    // Each key gives two rows: with a selected row it has the listed effect, and without one it
    // must do nothing.
    const struct {
        const char* name;
        int key;
        int modifiers;
        const char* effect;
    } keys[] = {
        {"Enter", Qt::Key_Return, none, "profile fetched"},
        {"keypad Enter", Qt::Key_Enter, int(Qt::KeypadModifier), "profile fetched"},
        {"Ctrl+C", Qt::Key_C, ctrl, "number copied"},
        {"Ctrl+1", Qt::Key_1, ctrl, "face 0"},
        {"Ctrl+2", Qt::Key_2, ctrl, "face 1"},
        {"Ctrl+3", Qt::Key_3, ctrl, "face 2"},
        {"Ctrl+4", Qt::Key_4, ctrl, "face 3"},
        {"Menu", Qt::Key_Menu, none, "menu at the row; face 1"},
        {"Shift+F10", Qt::Key_F10, int(Qt::ShiftModifier), "menu at the row; face 1"},
    };
    for (const auto& k : keys) {
        QTest::addRow("%s on a selected row", k.name) << k.key << k.modifiers << true << QString::fromLatin1(k.effect);
        QTest::addRow("%s without a selected row", k.name) << k.key << k.modifiers << false << QString();
    }
}

void TestKeys::listKeys()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(bool, selected);
    QFETCH(QString, effect);
    Session s;
    s.fill();
    // Row 1 is used so the result cannot come from a default first row.
    const int row = 1;
    const std::string number = s.form->LVOnline->Items()[row].Caption;
    if (selected)
        s.selectRow(row, 4); // the place cell is current
    // Selected() gives -1 when no row is selected.
    QCOMPARE(s.form->LVOnline->Selected(), selected ? row : -1);
    // The clipboard is preset so that "number copied" is seen only if the key replaced it.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));

    // A menu that opens is read, then answered with the keys that choose
    // its second face.
    QStringList effects;
    // Queued before the key press, this runs at the next turn of the event loop, which is while
    // the menu is open if the key opened one; with no popup open it records nothing.
    QTimer::singleShot(0, s.form.get(), [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        const QRect rect = s.form->LVOnline->visualRect(s.form->LVOnline->model()->index(row, 0));
        const QPoint rowBottom = s.form->LVOnline->viewport()->mapToGlobal(rect.bottomLeft());
        // A menu whose top lies within one row height of the row's bottom edge counts as opened at
        // the row.
        if (menu == s.form->FacePopupMenu && qAbs(menu->y() - rowBottom.y()) <= rect.height())
            effects << QStringLiteral("menu at the row");
        // Two Downs and Return choose the second entry, which the data expects to store face 1.
        QTest::keyClick(menu, Qt::Key_Down);
        QTest::keyClick(menu, Qt::Key_Down);
        QTest::keyClick(menu, Qt::Key_Return);
    });
    press(Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    // Profile keys wait for the second request; for the others nothing would arrive to wait for,
    // so a fixed 200 ms lets any effect land.
    if (effect.contains(QLatin1String("profile")))
        QTRY_COMPARE_WITH_TIMEOUT(s.server.recorded().size(), 2, kWait);
    else
        QTest::qWait(200);

    const QList<QByteArray> requests = s.server.recorded();
    // The first recorded request is the list fetch from fill(), so a profile fetch must be the
    // last of more than one.
    if (requests.size() > 1 && requests.last() == bytes(qx::BuildProfileRequest(number, true)))
        effects << QStringLiteral("profile fetched");
    if (QGuiApplication::clipboard()->text() == QString::fromStdString(number))
        effects << QStringLiteral("number copied");
    // The FlagList value becomes the face digit: after Ctrl+3 the stored value 2 gives "face 2".
    if (s.form->FlagList.FindName(number) >= 0)
        effects << QStringLiteral("face ") + QString::fromStdString(std::string(s.form->FlagList.ValueOf(number)));
    // Effects are gathered in a fixed order, so a menu row must read exactly "menu at the row;
    // face 1".
    QCOMPARE(effects.join(QStringLiteral("; ")), effect);
    // Also ensures that no key sent a request beyond the one its effect names.
    QCOMPARE(requests.size(), effect.contains(QLatin1String("profile")) ? 2 : 1);
}

void TestKeys::keysReachTheBox_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<bool>("enter");
    QTest::addColumn<QString>("text");
    // Enter is skipped in the address box, since it would start a fetch there.
    QTest::newRow("address box") << "AddrList" << false << "12";
    // Enter in the memo adds a line break, so "12\n" is expected.
    QTest::newRow("memo") << "Info" << true << "12\n";
    QTest::newRow("find box") << "FindEdit" << true << "12";
    QTest::newRow("proxy address") << "ProxyAddr" << true << "12";
}

void TestKeys::keysReachTheBox()
{
    QFETCH(QString, box);
    QFETCH(bool, enter);
    QFETCH(QString, text);
    Session s;
    s.fill();
    s.selectRow(1);
    const std::string number = s.form->LVOnline->Items()[1].Caption;
    if (box == QLatin1String("FindEdit"))
        press(Qt::Key_F, Qt::ControlModifier);
    if (box == QLatin1String("Info") || box == QLatin1String("ProxyAddr"))
        s.form->PageControl1->setCurrentWidget(s.form->TabSheet2);
    s.form->findChild<QWidget*>(box)->setFocus();

    // Ctrl+A first selects the box's old contents, so "12" replaces them.
    press(Qt::Key_A, Qt::ControlModifier);
    type(QStringLiteral("12"));
    if (enter)
        press(Qt::Key_Return);
    // Ctrl+1 would store face 0 if it reached the list; Ctrl+A and Ctrl+C must instead select and
    // copy the box's own text.
    press(Qt::Key_1, Qt::ControlModifier);
    press(Qt::Key_A, Qt::ControlModifier);
    press(Qt::Key_C, Qt::ControlModifier);
    QTest::qWait(200);

    QWidget* focused = QApplication::focusWidget();
    QString shown;
    if (auto* memo = qobject_cast<QPlainTextEdit*>(focused))
        shown = memo->toPlainText();
    else if (auto* edit = qobject_cast<QLineEdit*>(focused))
        shown = edit->text();
    else if (auto* combo = qobject_cast<QComboBox*>(focused))
        shown = combo->lineEdit()->text();
    QCOMPARE(shown, text);
    QCOMPARE(QGuiApplication::clipboard()->text(), text);
    // The selected row got no face, so Ctrl+1 stayed with the box.
    QCOMPARE(s.form->FlagList.FindName(number), -1);
    // Only fill()'s list request was recorded, so no key in the box started a fetch.
    QCOMPARE(s.server.recorded().size(), 1);
}

void TestKeys::pageKeys_data()
{
    QTest::addColumn<QString>("focus");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("step");
    const int ctrl = Qt::ControlModifier;
    const int ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;
    QTest::newRow("Ctrl+Tab in the list") << "LVOnline" << int(Qt::Key_Tab) << ctrl << 1;
    // Ctrl+Shift+Tab from the first page wraps round to the last page.
    QTest::newRow("Ctrl+Shift+Tab in the list, round to the last") << "LVOnline" << int(Qt::Key_Tab) << ctrlShift << -1;
    QTest::newRow("Ctrl+Shift+Backtab in the address box") << "AddrList" << int(Qt::Key_Backtab) << ctrlShift << -1;
    QTest::newRow("Ctrl+Tab in the memo on the Setting page") << "Info" << int(Qt::Key_Tab) << ctrl << 1;
}

void TestKeys::pageKeys()
{
    QFETCH(QString, focus);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(int, step);
    Session s;
    QTabWidget* pages = s.form->PageControl1;
    if (focus == QLatin1String("Info"))
        pages->setCurrentWidget(s.form->TabSheet2);
    s.form->findChild<QWidget*>(focus)->setFocus();
    const int start = pages->currentIndex();
    press(Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    // The count is added before the modulo so a step of -1 wraps: with 3 pages, (0 - 1 + 3) % 3
    // gives 2.
    QCOMPARE(pages->currentIndex(), (start + step + pages->count()) % pages->count());
}

QTEST_MAIN(TestKeys)
#include "tst_keys.moc"
