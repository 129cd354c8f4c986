// The program's window makes the Setting and History pages' controls after
// its first frame. Whatever happens before they are made, the settings file
// loses nothing: the close writes what a window made whole writes, and the
// pages show the file's settings however they come to be made.

#include "HistoryGroup.h"
#include "HistoryPage.h"
#include "TWebPhoneForm.h"
#include "WindowFixture.h"

#include <QTabBar>
#include <QtTest>

namespace {

using Pages = TWebPhoneForm::Pages;

// The settings checked by verifyStartSettingsShown; the Window section is absent, so remembering
// the window is off.
const std::string kSettings = "[Proxy]\r\nUSE=1\r\nADDR=proxy.example\r\nPORT=3128\r\n"
                              "[WATCH]\r\nUSE=1\r\nINTERVAL=45\r\nNOTIFY=0\r\n"
                              "[HISTORY]\r\nUSE=0\r\n"
                              "[URLLIST]\r\nURL0=http://a.example/people-l.html\r\n";

// What a window made whole at once writes at its close for these settings.
std::string closedAtOnce(const std::string& settings)
{
    // The fixture and form are local, so the file read back is the one the form's close and
    // destruction wrote.
    WindowFixture files;
    files.write("quorrix.INI", settings);
    {
        // Made with the default arguments, so the form is made whole at once.
        TWebPhoneForm form;
        form.close();
    }
    return files.read("quorrix.INI");
}

void verifyStartSettingsShown(TWebPhoneForm& form)
{
    // Each check mirrors kSettings: the proxy use, address and port, then the watch interval 45
    // with notify off.
    QVERIFY(form.ProxyUse->isChecked());
    QCOMPARE(form.ProxyAddr->text(), QStringLiteral("proxy.example"));
    QCOMPARE(form.ProxyPort->text(), QStringLiteral("3128"));
    QVERIFY(form.ProxyAddr->isEnabled());
    QVERIFY(form.WatchUse->isChecked());
    QCOMPARE(form.WatchInterval->value(), 45);
    QVERIFY(!form.WatchNotify->isChecked());
    // Watch USE=1 should have started the watch timer.
    QVERIFY(form.WatchTimer->isActive());
    // History USE=0 shows as an unchecked box and no recording.
    QVERIFY(!form.GroupBox3->Use->isChecked());
    QVERIFY(!form.History->Recording());
    QVERIFY(!form.DisplayGroup1->RememberWindow->isChecked());
}

void clickTab(TWebPhoneForm& form, int index)
{
    QTabBar* bar = form.PageControl1->tabBar();
    // Clicking the tab's centre goes through the tab bar as a user would, rather than setting the
    // index.
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
    QCOMPARE(form.PageControl1->currentIndex(), index);
}

} // namespace

class TestLaterPages : public QObject {
    Q_OBJECT

private slots:
    void closeBeforeTheFirstFrameKeepsTheSettings();
    void pagesShowTheSettingsAfterTheFirstFrame();
    void pageClickedBeforeTheFirstFrameShowsItsControls_data();
    void pageClickedBeforeTheFirstFrameShowsItsControls();
    void rememberedPageIsMadeForTheFirstFrame();
    void watchStartsThoughTheWindowIsNeverDrawn();
    void pagesLookAsWhenMadeAtOnce();
    void tabKeyGoesThroughTheSettingPageAsWhenMadeAtOnce();
};

void TestLaterPages::closeBeforeTheFirstFrameKeepsTheSettings()
{
    // The form made whole at once gives the reference file, which is first checked to hold the
    // watch settings.
    const std::string expected = closedAtOnce(kSettings);
    QVERIFY(expected.find("[WATCH]\r\nUSE=1\r\nINTERVAL=45\r\nNOTIFY=0") != std::string::npos);

    WindowFixture files;
    files.write("quorrix.INI", kSettings);
    {
        // Pages::AfterFirstFrame on a form that is never shown, so no frame comes and the Setting
        // page's controls are never made.
        TWebPhoneForm form(nullptr, FileLocations::ForThisRun(), std::chrono::seconds(1), nullptr, Pages::AfterFirstFrame);
        QVERIFY2(!form.GroupBox1, "the Setting page's controls wait for the first frame");
        form.close();
    }
    // Byte for byte what the whole form wrote, with no file errors recorded.
    QCOMPARE(files.read("quorrix.INI"), expected);
    QVERIFY(files.errors.empty());
}

void TestLaterPages::pagesShowTheSettingsAfterTheFirstFrame()
{
    WindowFixture files;
    files.write("quorrix.INI", kSettings);
    TWebPhoneForm form(nullptr, FileLocations::ForThisRun(), std::chrono::seconds(1), nullptr, Pages::AfterFirstFrame);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // Polls until the first frame has made the controls.
    QTRY_VERIFY(form.GroupBox1);
    verifyStartSettingsShown(form);
    // Panel 3 is filled once the later pages exist.
    QVERIFY(!form.Sb->PanelText(3).empty());

    clickTab(form, 1);
    QVERIFY(form.ProxyUse->isVisible());
    QVERIFY(form.GroupBox3->isVisible());
    clickTab(form, 2);
    QVERIFY(form.TabSheet3->List->isVisible());
    QVERIFY(form.TabSheet3->Map->isVisible());
}

void TestLaterPages::pageClickedBeforeTheFirstFrameShowsItsControls_data()
{
    QTest::addColumn<int>("first");
    QTest::newRow("Setting page first") << 1;
    QTest::newRow("History page first") << 2;
}

// Clicked before the window ever painted, a page is made there and then and
// shows its controls in its first frame; the other page, made hidden, shows
// them when it is clicked next.
void TestLaterPages::pageClickedBeforeTheFirstFrameShowsItsControls()
{
    QFETCH(int, first);
    WindowFixture files;
    files.write("quorrix.INI", kSettings);
    TWebPhoneForm form(nullptr, FileLocations::ForThisRun(), std::chrono::seconds(1), nullptr, Pages::AfterFirstFrame);
    form.show();
    QVERIFY2(!form.GroupBox1, "nothing has been painted yet");
    // Visits the clicked-first page, then the other one (3 - 1 = 2, or 3 - 2 = 1).
    for (const int page : {first, 3 - first}) {
        clickTab(form, page);
        if (page == 1) {
            QVERIFY(form.ProxyUse->isVisible());
            QVERIFY(form.DisplayGroup1->isVisible());
            QVERIFY(form.GroupBox3->isVisible());
        } else {
            QVERIFY(form.TabSheet3->List->isVisible());
            QVERIFY(form.TabSheet3->Map->isVisible());
            QVERIFY(!form.TabSheet3->Notice->isVisible());
        }
    }
    verifyStartSettingsShown(form);
}

void TestLaterPages::rememberedPageIsMadeForTheFirstFrame()
{
    WindowFixture files;
    // PAGE=1 with REMEMBER=1 opens on the Setting page, so its controls are needed for the first
    // frame.
    files.write("quorrix.INI", kSettings + "[Window]\r\nREMEMBER=1\r\nPAGE=1\r\n");
    TWebPhoneForm form(nullptr, FileLocations::ForThisRun(), std::chrono::seconds(1), nullptr, Pages::AfterFirstFrame);
    QCOMPARE(form.PageControl1->currentWidget(), form.TabSheet2);
    // Made in the constructor, before any show.
    QVERIFY(form.GroupBox1);
    QVERIFY(form.DisplayGroup1->RememberWindow->isChecked());
    form.show();
    QVERIFY(form.ProxyUse->isVisible());
    QVERIFY(form.ProxyUse->isChecked());
}

void TestLaterPages::watchStartsThoughTheWindowIsNeverDrawn()
{
    WindowFixture files;
    files.write("quorrix.INI", kSettings);
    TWebPhoneForm form(nullptr, FileLocations::ForThisRun(), std::chrono::seconds(1), nullptr, Pages::AfterFirstFrame);
    // The watch timer starts within 5 s though no frame is ever drawn.
    QTRY_VERIFY_WITH_TIMEOUT(form.WatchTimer->isActive(), 5000);
    verifyStartSettingsShown(form);
}

// The same settings shown on each page, pixel for pixel, however the page
// was made.
void TestLaterPages::pagesLookAsWhenMadeAtOnce()
{
    WindowFixture files;
    files.write("quorrix.INI", kSettings);
    TWebPhoneForm atOnce;
    // Both forms read the same settings file.
    TWebPhoneForm later(nullptr, FileLocations::ForThisRun(), std::chrono::seconds(1), nullptr, Pages::AfterFirstFrame);
    for (TWebPhoneForm* form : {&atOnce, &later}) {
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form));
    }
    QTRY_VERIFY(later.GroupBox1);
    for (const int page : {1, 2}) {
        atOnce.PageControl1->setCurrentIndex(page);
        later.PageControl1->setCurrentIndex(page);
        // grab renders the page into a pixmap; the two are compared as images.
        const QImage expected = atOnce.PageControl1->currentWidget()->grab().toImage();
        QCOMPARE(later.PageControl1->currentWidget()->grab().toImage(), expected);
    }
}

// Made last, the Setting page's controls are still reached from the address
// box and the page's tab in the order of a window made whole, both ways.
void TestLaterPages::tabKeyGoesThroughTheSettingPageAsWhenMadeAtOnce()
{
    WindowFixture files;
    files.write("quorrix.INI", kSettings);
    // Returns the names of the widgets reached by successive Tabs; if the window never becomes
    // active or the controls are never made, the list is empty and the later comparison fails.
    auto visits = [](TWebPhoneForm& form, Qt::KeyboardModifiers modifiers) {
        form.show();
        form.activateWindow();
        QStringList names;
        if (!QTest::qWaitForWindowActive(&form) || !QTest::qWaitFor([&form] { return form.GroupBox1 != nullptr; }))
            return names;
        form.PageControl1->setCurrentWidget(form.TabSheet2);
        form.AddrList->setFocus();
        // The memo keeps Tab for itself.
        while (names.size() < 20 && !names.contains(QStringLiteral("Info"))) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, modifiers);
            names << QApplication::focusWidget()->objectName();
        }
        // Hidden so that the next form made in the loop can become the active window.
        form.hide();
        return names;
    };
    // Both directions: plain Tab, then Shift+Tab.
    for (const Qt::KeyboardModifiers modifiers : {Qt::KeyboardModifiers(), Qt::KeyboardModifiers(Qt::ShiftModifier)}) {
        TWebPhoneForm atOnce;
        const QStringList expected = visits(atOnce, modifiers);
        // The reference walk must reach the Setting page's controls: forwards ProxyPort, backwards
        // HistoryUse.
        QVERIFY(expected.contains(modifiers ? QStringLiteral("HistoryUse") : QStringLiteral("ProxyPort")));
        TWebPhoneForm later(nullptr, FileLocations::ForThisRun(), std::chrono::seconds(1), nullptr, Pages::AfterFirstFrame);
        // The deferred form must visit the same widgets in the same order.
        QCOMPARE(visits(later, modifiers), expected);
    }
}

QTEST_MAIN(TestLaterPages)
#include "tst_laterpages.moc"
