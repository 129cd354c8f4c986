// The main window through its real widgets on the offscreen platform: start-up
// from the files beside the program, the close that writes them back, the
// list fill and the profile update.

#include "Cp932.h"
#include "Error.h"
#include "TWebPhoneForm.h"
#include "WindowFixture.h"

#include <QtTest>

namespace {

// Turns a Unicode test string into the byte string the form's lists and messages hold, through
// qx::FromUnicode, so expected values compare byte for byte.
std::string A(const QString& text)
{
    return qx::FromUnicode(text);
}

// The only address a start without a settings file offers; the literals and the host macro join
// into one string at compile time.
const std::string kDefaultAddress = "http://" QUORRIX_SERVICE_HOST "/people-l.html";

// One member row of the people-list page.
std::string row(const std::string& number, const std::string& sex = "male.gif", bool on = true)
{
    // Cells in order are the online image, the ten-digit number, the sex image, the age and two
    // Japanese text cells, and each row ends in CRLF like the page. Passing "x.gif" as the sex
    // gives a sex the filters treat as unknown.
    return "<tr><td><img src=\"" + std::string(on ? "on.gif" : "off.gif") + "\"></td><td>" + number + "</td><td><img src=\"" + sex +
           "\"></td><td>20<img src=\"age_dai.gif\"></td><td>" + A(QStringLiteral("東京都")) + "</td><td>" +
           A(QStringLiteral("ソフト能力")) + "</td></tr>\r\n";
}

std::string page(const std::string& rows)
{
    // A whole HTTP/1.0 reply with status line, blank line and then the table, whose header row
    // comes before the member rows; ParseOnlineList is given the reply with its header.
    return "HTTP/1.0 200 OK\r\n\r\n<html><table border=1>\r\n<tr><th>state</th></tr>\r\n" + rows + "</table></html>";
}

// Snapshot of one list row: caption is the member number, face the image index and state the state
// index, which a fill sets to 1 for a row new to the window and 0 otherwise.
struct Row {
    std::string caption;
    int face;
    int state;
};

std::vector<Row> rowsOf(TWebPhoneForm& form)
{
    std::vector<Row> rows;
    // Copies the rows in display order, so tests index them as the list shows them.
    for (const qx::ListItem& item : form.LVOnline->Items())
        rows.push_back({item.Caption, item.ImageIndex, item.StateIndex});
    return rows;
}

} // namespace

class TestWebPhoneForm : public QObject {
    Q_OBJECT

private slots:
    void firstStartWithoutFiles();
    void closeWritesAllThreeFiles();
    void failedSaveKeepsWindowOpen();
    void settingsTurnProxyOn();
    void unreadableMemberFileStopsStartUp();
    void memberFilesLoadUnderEitherCase();
    void rendersToPng();

    void fillMarksNewRowsOverTwoFills();
    void fillFilters_data();
    void fillFilters();
    void pageWithoutTableChangesNothing();
    void profileReachesRowAndStore();
};

void TestWebPhoneForm::firstStartWithoutFiles()
{
    WindowFixture files;
    TWebPhoneForm form;
    // With no files beside the program, all three member lists start empty and the proxy is off
    // with both of its fields disabled.
    QCOMPARE(form.ProfList.Count(), 0);
    QCOMPARE(form.FlagList.Count(), 0);
    QCOMPARE(form.SeenList.Count(), 0);
    QVERIFY(!form.ProxyUse->isChecked());
    QVERIFY(!form.ProxyAddr->isEnabled());
    QVERIFY(!form.ProxyPort->isEnabled());
    QCOMPARE(form.ProxyAddr->text(), QStringLiteral("10.0.0.1"));
    QCOMPARE(form.ProxyPort->text(), QStringLiteral("8080"));
    QCOMPARE(form.AddrList->Items(), std::vector<std::string>{kDefaultAddress});
    QCOMPARE(form.AddrList->Text(), kDefaultAddress);
    // Even without files the list shows one row, 0000000378, with six sub-items; the sixth holds
    // its message.
    QCOMPARE(form.LVOnline->Count(), 1);
    QCOMPARE(form.LVOnline->Items()[0].Caption, std::string("0000000378"));
    QCOMPARE(form.LVOnline->Items()[0].SubItems.size(), std::size_t(6));
    QCOMPARE(form.LVOnline->Items()[0].SubItems[5], A(QStringLiteral("留守番メッセージお願いします")));
    for (int panel = 0; panel < 4; ++panel)
        QCOMPARE(form.Sb->PanelText(panel), std::string());
    QVERIFY(form.ToolButton1->isChecked() && form.ToolButton2->isChecked());
    QVERIFY(!form.ToolButton3->isChecked() && !form.ToolButton4->isChecked());
    QVERIFY(!form.ToolButton6->isChecked() && !form.ToolButton7->isChecked());
    // Mask 3 matches the two face buttons that start ticked; the other buttons start unticked.
    QCOMPARE(form.FilterMask, 3);
    QCOMPARE(form.PageControl1->currentWidget(), form.TabSheet1);
}

void TestWebPhoneForm::closeWritesAllThreeFiles()
{
    WindowFixture files;
    TWebPhoneForm form;
    form.show();
    // close returns true only once every file has been written.
    QVERIFY(form.close());
    QCOMPARE(files.read("Prof.TXT"), std::string());
    QCOMPARE(files.read("Flag.TXT"), std::string());
    // The sections come out in this order with CRLF endings, and the defaults are written even
    // though no settings file existed.
    QCOMPARE(files.read("quorrix.INI"),
             "[Proxy]\r\nUSE=0\r\nADDR=10.0.0.1\r\nPORT=8080\r\n[URLLIST]\r\nURL0=" + kDefaultAddress +
                 "\r\n[WATCH]\r\nUSE=0\r\nINTERVAL=180\r\nNOTIFY=1\r\nBACKGROUND=0\r\n[HISTORY]\r\nUSE=1\r\n[Window]\r\nREMEMBER=0\r\n");
    QVERIFY(files.errors.empty());
}

void TestWebPhoneForm::failedSaveKeepsWindowOpen()
{
    WindowFixture files;
    files.makeDirectory("Prof.TXT"); // stands where the profile file must go
    TWebPhoneForm form;
    form.show();
    // The failed write refuses the close and reports exactly one error, which carries the full
    // path.
    QVERIFY(!form.close());
    QVERIFY(form.isVisible());
    QCOMPARE(files.errors.size(), std::size_t(1));
    QCOMPARE(files.errors[0], A(QStringLiteral("ファイル ")) + files.path("Prof.TXT") + A(QStringLiteral(" を作成できません.")));
    // Neither of the later files is created, so saving stops at the first failure.
    QVERIFY(!files.exists("Flag.TXT"));
    QVERIFY(!files.exists("quorrix.INI"));
}

void TestWebPhoneForm::settingsTurnProxyOn()
{
    WindowFixture files;
    // USE=2 counts as ticked, and the empty ADDR stays empty rather than taking the default. The
    // two URLs fill the address list, but its text still shows the default address.
    files.write("quorrix.INI", "[Proxy]\r\nUSE=2\r\nADDR=\r\n[URLLIST]\r\nURL0=http://a/people-l.html\r\nURL1=http://b/\r\n");
    TWebPhoneForm form;
    QVERIFY(form.ProxyUse->isChecked());
    QVERIFY(form.ProxyAddr->isEnabled() && form.ProxyPort->isEnabled());
    QCOMPARE(form.ProxyAddr->text(), QString());
    QCOMPARE(form.AddrList->Items(), (std::vector<std::string>{"http://a/people-l.html", "http://b/"}));
    QCOMPARE(form.AddrList->Text(), kDefaultAddress);
    // Unticking by click disables both proxy fields again.
    form.ProxyUse->click();
    QVERIFY(!form.ProxyAddr->isEnabled() && !form.ProxyPort->isEnabled());
}

void TestWebPhoneForm::unreadableMemberFileStopsStartUp()
{
    WindowFixture files;
    // A directory named like the profile file cannot be read, so the constructor throws qx::Error
    // and no window is built; reaching QFAIL fails the test.
    files.makeDirectory("Prof.txt");
    try {
        TWebPhoneForm form;
        QFAIL("the window was built");
    } catch (const qx::Error& error) {
        QCOMPARE(std::string(error.what()), A(QStringLiteral("ファイル ")) + files.path("Prof.txt") + A(QStringLiteral(" は開けません")));
    }
}

void TestWebPhoneForm::memberFilesLoadUnderEitherCase()
{
    WindowFixture files;
    // These names differ in case from the ones close writes. The form still reads them and writes
    // back under the name it found, so no second profile file appears.
    files.write("PROF.TXT", "0000000001=a\r\n");
    files.write("Flag.TXT", "0000000001=2\r\n");
    {
        TWebPhoneForm form;
        QCOMPARE(form.ProfList.Count(), 1);
        QCOMPARE(form.FlagList.Count(), 1);
        // Changing a value before the close proves the file is rewritten rather than left
        // untouched.
        form.ProfList.PutValue("0000000001", "b");
        QVERIFY(form.close());
    }
    QCOMPARE(files.read("PROF.TXT"), std::string("0000000001=b\r\n"));
    QVERIFY(!files.exists("Prof.TXT"));
}

// Pictures of both pages for people to look at; the layout itself is checked
// component by component in the layout test.
void TestWebPhoneForm::rendersToPng()
{
    WindowFixture files;
    TWebPhoneForm form;
    form.show();
    const QString out = QDir::current().absoluteFilePath(QStringLiteral("webphoneform.png"));
    const QImage online = form.grab().toImage();
    // The designed window size on the offscreen platform; the image is saved in the working
    // directory for viewing.
    QCOMPARE(online.size(), QSize(707, 423));
    QVERIFY(online.save(out));
    form.PageControl1->setCurrentWidget(form.TabSheet2);
    const QImage setting = form.grab().toImage();
    QVERIFY(setting.save(QDir::current().absoluteFilePath(QStringLiteral("webphoneform-setting.png"))));
    // The status bar stays; the page above it changes.
    QCOMPARE(setting.copy(form.Sb->geometry()), online.copy(form.Sb->geometry()));
    QVERIFY(setting.copy(form.PageControl1->geometry()) != online.copy(form.PageControl1->geometry()));
    qInfo("window rendered to %s", qPrintable(out));
}

void TestWebPhoneForm::fillMarksNewRowsOverTwoFills()
{
    WindowFixture files;
    TWebPhoneForm form;
    // Member 1 appears twice. The first two rows are new (state 1), but the repeat is not, because
    // its first row already marked it seen. The count panel counts every row shown, the duplicate
    // included: 3.
    form.ParseOnlineList(page(row("0000000001") + row("0000000002") + row("0000000001")));
    QCOMPARE(form.Sb->PanelText(0), std::string("3"));
    std::vector<Row> rows = rowsOf(form);
    QCOMPARE(rows.size(), std::size_t(3));
    QCOMPARE(rows[0].state, 1);
    QCOMPARE(rows[1].state, 1);
    QCOMPARE(rows[2].state, 0);

    // The second fill replaces the rows. Member 2 was seen in the first fill, so its state is 0;
    // member 3 is new, so its state is 1.
    form.ParseOnlineList(page(row("0000000002") + row("0000000003")));
    rows = rowsOf(form);
    QCOMPARE(rows.size(), std::size_t(2));
    QCOMPARE(rows[0].state, 0);
    QCOMPARE(rows[1].state, 1);
    QCOMPARE(form.Sb->PanelText(0), std::string("2"));
}

void TestWebPhoneForm::fillFilters_data()
{
    // Bits 1, 2, 4 and 8 pass faces 0 to 3, and bits 16 and 32 pass female and male; with neither
    // sex bit set, sex is not checked. For example, 19 = 16 + 2 + 1 passes faces 0 and 1 for
    // females only, which leaves member 2.
    QTest::addColumn<int>("mask");
    QTest::addColumn<QString>("listed");
    // Members: 1 face 0 male, 2 face 1 female, 3 face 2 male, 4 face 3 unknown sex, 5 face 0 unknown sex.
    QTest::newRow("start-up: faces 0 and 1, any sex") << 3 << "1 2 5";
    QTest::newRow("every face, any sex") << 15 << "1 2 3 4 5";
    QTest::newRow("faces 0 and 1, female only") << 19 << "2";
    QTest::newRow("both sexes hide the unknown") << 51 << "1 2";
    QTest::newRow("nothing") << 0 << "";
}

void TestWebPhoneForm::fillFilters()
{
    QFETCH(int, mask);
    QFETCH(QString, listed);
    WindowFixture files;
    // The flag values give the faces: member 2 gets 1, member 3 gets 2 and member 4 gets 3.
    // Members 1 and 5 have no entry and show face 0.
    files.write("flag.txt", "0000000002=1\r\n0000000003=2\r\n0000000004=3\r\n");
    TWebPhoneForm form;
    // Set after construction, so it overrides the start-up mask of 3 before the fill.
    form.FilterMask = mask;
    form.ParseOnlineList(page(row("0000000001") + row("0000000002", "female.gif") + row("0000000003") + row("0000000004", "x.gif") +
                              row("0000000005", "x.gif")));
    QStringList numbers;
    for (const Row& r : rowsOf(form))
        numbers << QString::number(std::stoi(r.caption));
    QCOMPARE(numbers.join(' '), listed);
    QCOMPARE(form.Sb->PanelText(0), std::to_string(numbers.size()));
    // Hidden rows are not remembered as seen.
    QCOMPARE(form.SeenList.Count(), static_cast<int>(numbers.size()));
}

void TestWebPhoneForm::pageWithoutTableChangesNothing()
{
    WindowFixture files;
    TWebPhoneForm form;
    form.ParseOnlineList(page(row("0000000001")));
    // A reply without a table leaves the earlier rows, the count and the seen list as they were.
    form.ParseOnlineList("HTTP/1.0 404 Not Found\r\n\r\n<tr><td>x</td></tr>");
    QCOMPARE(form.LVOnline->Count(), 1);
    QCOMPARE(form.Sb->PanelText(0), std::string("1"));
    QCOMPARE(form.SeenList.Count(), 1);
}

void TestWebPhoneForm::profileReachesRowAndStore()
{
    WindowFixture files;
    // Member 9 is stored but not listed, while member 2's stored text should reach its row.
    files.write("Prof.txt", "0000000009=old\r\n0000000002=" + A(QStringLiteral("前")) + "\r\n");
    TWebPhoneForm form;
    form.ParseOnlineList(page(row("0000000001") + row("0000000002")));
    // A member with no stored profile shows this placeholder.
    QCOMPARE(form.LVOnline->Items()[0].SubItems[5], std::string("--Double Click--"));
    QCOMPARE(form.LVOnline->Items()[1].SubItems[5], A(QStringLiteral("前")));

    const std::string text = A(QStringLiteral("よろしく表示"));
    // The text between the number and the next <hr> becomes the profile, with the bold tags and
    // the trailing line end removed; the reply header before the first <hr> is ignored.
    form.ParseProfile("HTTP/1.0 200 OK\r\n\r\n<hr>\r\n0000000002<b>" + text + "</b>\r\n<hr>");
    QCOMPARE(form.LVOnline->Items()[1].SubItems[5], text);
    // A reply with no HTTP header works too, and the space after the number is not kept.
    form.ParseProfile("<hr>0000000002 again<hr>");
    QCOMPARE(form.LVOnline->Items()[1].SubItems[5], std::string("again"));
    // The new text replaces member 2's entry in place: there are still two entries, and member 2
    // is still on the second line.
    QCOMPARE(form.ProfList.Count(), 2);
    QCOMPARE(form.ProfList.Line(1), std::string("0000000002=again"));
}

QTEST_MAIN(TestWebPhoneForm)
#include "tst_webphoneform.moc"
