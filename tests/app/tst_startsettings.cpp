// The window shows the settings file's settings on every page once it is
// made, before anything is drawn: the watch runs, the proxy is chosen, and a
// close before any frame writes the file back as it was.

#include "HistoryGroup.h"
#include "HistoryPage.h"
#include "TWebPhoneForm.h"
#include "WindowFixture.h"

#include <QTabBar>
#include <QtTest>

namespace {

// Proxy on, watch on at 45 seconds with notices off, history off and one address, with no [WATCH]
// BACKGROUND key and no [Window] section, so a close must add those keys while keeping every line
// given here.
const std::string kSettings = "[Proxy]\r\nUSE=1\r\nADDR=proxy.example\r\nPORT=3128\r\n"
                              "[WATCH]\r\nUSE=1\r\nINTERVAL=45\r\nNOTIFY=0\r\n"
                              "[HISTORY]\r\nUSE=0\r\n"
                              "[URLLIST]\r\nURL0=http://a.example/people-l.html\r\n";

// Checks one control per setting in kSettings, right after the form is made and before it is
// shown; an active WatchTimer means the watch started from the file alone, and an enabled
// ProxyAddr follows from USE=1.
void verifyStartSettingsShown(TWebPhoneForm& form)
{
    QVERIFY(form.ProxyUse->isChecked());
    QCOMPARE(form.ProxyAddr->text(), QStringLiteral("proxy.example"));
    QCOMPARE(form.ProxyPort->text(), QStringLiteral("3128"));
    QVERIFY(form.ProxyAddr->isEnabled());
    QVERIFY(form.WatchUse->isChecked());
    QCOMPARE(form.WatchInterval->value(), 45);
    QVERIFY(!form.WatchNotify->isChecked());
    QVERIFY(form.WatchTimer->isActive());
    QVERIFY(!form.GroupBox3->Use->isChecked());
    QVERIFY(!form.History->Recording());
    QVERIFY(!form.DisplayGroup1->RememberWindow->isChecked());
}

// Clicks the centre of the tab's own rectangle, so the page changes through the tab bar as a
// user's click would; the compare fails if the click lands on no tab.
void clickTab(TWebPhoneForm& form, int index)
{
    QTabBar* bar = form.PageControl1->tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
    QCOMPARE(form.PageControl1->currentIndex(), index);
}

} // namespace

class TestStartSettings : public QObject {
    Q_OBJECT

private slots:
    void settingsShownBeforeAnyFrame();
    void closeBeforeAnyFrameWritesTheFileBack();
    void rememberedPageShowsItsControls();
    void pagesShowTheirControls();
    void tabKeyGoesThroughTheSettingPage();
};

void TestStartSettings::settingsShownBeforeAnyFrame()
{
    WindowFixture files;
    files.write("quorrix.INI", kSettings);
    TWebPhoneForm form;
    verifyStartSettingsShown(form);
    // Panel 3 shows the watch's countdown, so it is filled as soon as the file turns the watch on.
    QVERIFY(!form.Sb->PanelText(3).empty());
}

void TestStartSettings::closeBeforeAnyFrameWritesTheFileBack()
{
    WindowFixture files;
    files.write("quorrix.INI", kSettings);
    {
        TWebPhoneForm form;
        form.close();
    }
    // Lines come back in the file's order; BACKGROUND=0 joins the end of [WATCH] and a [Window]
    // section with REMEMBER=0 is appended.
    QCOMPARE(files.read("quorrix.INI"), std::string("[Proxy]\r\nUSE=1\r\nADDR=proxy.example\r\nPORT=3128\r\n"
                                                   "[WATCH]\r\nUSE=1\r\nINTERVAL=45\r\nNOTIFY=0\r\nBACKGROUND=0\r\n"
                                                   "[HISTORY]\r\nUSE=0\r\n"
                                                   "[URLLIST]\r\nURL0=http://a.example/people-l.html\r\n"
                                                   "[Window]\r\nREMEMBER=0\r\n"));
    // The fixture records no error from reading or writing the files.
    QVERIFY(files.errors.empty());
}

void TestStartSettings::rememberedPageShowsItsControls()
{
    WindowFixture files;
    // REMEMBER=1 makes PAGE=1 count, so the form opens on the second page, TabSheet2.
    files.write("quorrix.INI", kSettings + "[Window]\r\nREMEMBER=1\r\nPAGE=1\r\n");
    TWebPhoneForm form;
    QCOMPARE(form.PageControl1->currentWidget(), form.TabSheet2);
    QVERIFY(form.DisplayGroup1->RememberWindow->isChecked());
    // isVisible is true only once the window is shown, so the page's controls are checked after
    // show().
    form.show();
    QVERIFY(form.ProxyUse->isVisible());
    QVERIFY(form.ProxyUse->isChecked());
}

void TestStartSettings::pagesShowTheirControls()
{
    WindowFixture files;
    files.write("quorrix.INI", kSettings);
    TWebPhoneForm form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    clickTab(form, 1);
    QVERIFY(form.ProxyUse->isVisible());
    QVERIFY(form.DisplayGroup1->isVisible());
    QVERIFY(form.GroupBox3->isVisible());
    clickTab(form, 2);
    QVERIFY(form.TabSheet3->List->isVisible());
    QVERIFY(form.TabSheet3->Map->isVisible());
    // Of the third page's three widgets, Notice stays hidden here.
    QVERIFY(!form.TabSheet3->Notice->isVisible());
}

// From the address box through the page's tab and the Setting page's
// controls to the memo, both ways.
void TestStartSettings::tabKeyGoesThroughTheSettingPage()
{
    WindowFixture files;
    files.write("quorrix.INI", kSettings);
    // An inactive window yields an empty list, which fails the compare below instead of sending
    // keys nowhere; the count bound stops the walk if Info is never reached.
    auto visits = [](TWebPhoneForm& form, Qt::KeyboardModifiers modifiers) {
        form.show();
        form.activateWindow();
        QStringList names;
        if (!QTest::qWaitForWindowActive(&form))
            return names;
        form.PageControl1->setCurrentWidget(form.TabSheet2);
        form.AddrList->setFocus();
        // The memo keeps Tab for itself.
        while (names.size() < 20 && !names.contains(QStringLiteral("Info"))) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, modifiers);
            names << QApplication::focusWidget()->objectName();
        }
        form.hide();
        return names;
    };
    TWebPhoneForm form;
    // Each direction uses a form of its own, so the second walk starts from a new window's focus.
    TWebPhoneForm again;
    QCOMPARE(visits(form, {}).join(' '), QStringLiteral("qt_tabwidget_tabbar ProxyPort ProxyAddr ProxyUse WatchUse WatchInterval WatchNotify WatchBackground RememberWindow Info"));
    // Backwards, the walk leaves the address box for the History page's controls before the memo.
    QCOMPARE(visits(again, Qt::ShiftModifier).join(' '), QStringLiteral("HistoryClear HistoryUse Info"));
}

QTEST_MAIN(TestStartSettings)
#include "tst_startsettings.moc"
