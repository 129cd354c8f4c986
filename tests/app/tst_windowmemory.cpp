// The window remembering itself through the real window and its settings
// file: ticked, the close writes the place, size, column widths and page and
// the next start takes them back, with the History page's view; unticked,
// the close removes them and the start is as designed; unusable values fall
// back to the designed ones.

#include "DisplayGroup.h"
#include "HistoryPage.h"
#include "TWebPhoneForm.h"
#include "WindowFixture.h"

#include <QHeaderView>
#include <QScreen>
#include <QtTest>

namespace {

QList<int> widths(TWebPhoneForm& form)
{
    QList<int> list;
    // The list has seven columns; the seventh fills the width that is left, so tests that compare
    // remembered widths use only the first six.
    for (int c = 0; c < 7; ++c)
        list << form.LVOnline->header()->sectionSize(c);
    return list;
}

void clickRemember(TWebPhoneForm& form)
{
    // The tick box sits on the settings page, so switching to that page first makes it visible and
    // lets the click land; the page stays current afterwards.
    form.PageControl1->setCurrentWidget(form.TabSheet2);
    QCheckBox* box = form.DisplayGroup1->RememberWindow;
    // Clicks 8 pixels in from the left, on the box's indicator, halfway down.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
}

// The window as designed, before any settings file.
struct Designed {
    // Uses its own empty fixture and window, both torn down before the test writes its files, so
    // it records the place, size and column widths a start gives with no settings file.
    Designed()
    {
        WindowFixture files;
        TWebPhoneForm form;
        form.show();
        geometry = form.geometry();
        columns = widths(form);
    }
    QRect geometry;
    QList<int> columns;
};

} // namespace

class TestWindowMemory : public QObject {
    Q_OBJECT

private slots:
    void rememberedThroughCloseAndStart();
    void untickedCloseRemovesTheKeys();
    void unusableValuesFallBack_data();
    void unusableValuesFallBack();
    void geometryFitsTheScreen_data();
    void geometryFitsTheScreen();
};

void TestWindowMemory::rememberedThroughCloseAndStart()
{
    WindowFixture files;
    QList<int> remembered;
    {
        TWebPhoneForm form;
        form.show();
        QVERIFY(!form.DisplayGroup1->RememberWindow->isChecked());
        // clickRemember leaves the settings page current, which is why the file gets PAGE=1.
        clickRemember(form);
        form.setGeometry(40, 50, 600, 400);
        form.LVOnline->header()->resizeSection(4, 77);
        remembered = widths(form);
        // Chooses the by-day view on the History page, which the close writes as HISTORYVIEW=1.
        form.TabSheet3->ByDay->click();
        QVERIFY(form.close());
    }
    const std::string ini = files.read("quorrix.INI");
    // Only presence is checked here; the GEOMETRY and WIDTHS values are checked through the second
    // start.
    for (const char* key : {"REMEMBER=1\r\n", "GEOMETRY=", "WIDTHS=", "PAGE=1\r\n", "HISTORYVIEW=1\r\n"})
        QVERIFY2(ini.find(key) != std::string::npos, key);

    TWebPhoneForm again;
    again.show();
    QVERIFY(again.DisplayGroup1->RememberWindow->isChecked());
    QCOMPARE(again.geometry(), QRect(40, 50, 600, 400));
    QCOMPARE(widths(again).mid(0, 6), remembered.mid(0, 6)); // the last column fills what is left
    QCOMPARE(again.LVOnline->header()->sectionSize(4), 77);
    // PAGE=1 brings back the settings page.
    QCOMPARE(again.PageControl1->currentWidget(), again.TabSheet2);
    QCOMPARE(again.TabSheet3->Views->currentWidget(), again.TabSheet3->Days);
    QVERIFY(again.TabSheet3->ByDay->isChecked());
}

void TestWindowMemory::untickedCloseRemovesTheKeys()
{
    const Designed designed;
    WindowFixture files;
    // mine is a key the form does not use, and it must survive the close.
    files.write("quorrix.INI", "[Window]\r\nREMEMBER=1\r\nmine=keep\r\nWIDTHS=10,20,30,40,50,60,70\r\nPAGE=1\r\nHISTORYVIEW=1\r\n");
    {
        TWebPhoneForm form;
        form.show();
        QVERIFY(form.DisplayGroup1->RememberWindow->isChecked());
        // With REMEMBER=1, the start applies the hand-written widths, so column 3 gets 40.
        QCOMPARE(form.LVOnline->header()->sectionSize(3), 40);
        QCOMPARE(form.TabSheet3->Views->currentWidget(), form.TabSheet3->Days);
        clickRemember(form);
        QVERIFY(!form.DisplayGroup1->RememberWindow->isChecked());
        QVERIFY(form.close());
    }
    const std::string ini = files.read("quorrix.INI");
    // Cutting at the next section's bracket compares the whole [Window] section: REMEMBER=0 is
    // written in place, the unknown key is kept and the remembered keys are removed.
    QCOMPARE(ini.substr(0, ini.find('[', 1)), std::string("[Window]\r\nREMEMBER=0\r\nmine=keep\r\n"));
    for (const char* key : {"WIDTHS", "PAGE", "GEOMETRY", "HISTORYVIEW"})
        QVERIFY2(ini.find(key) == std::string::npos, key);

    TWebPhoneForm again;
    again.show();
    // Nothing remembered is left, so the next start matches the designed window and opens on the
    // first page with the map view.
    QCOMPARE(again.geometry(), designed.geometry);
    QCOMPARE(widths(again), designed.columns);
    QCOMPARE(again.PageControl1->currentWidget(), again.TabSheet1);
    QCOMPARE(again.TabSheet3->Views->currentWidget(), again.TabSheet3->Map);
}

void TestWindowMemory::unusableValuesFallBack_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("ticked");
    QTest::addColumn<QString>("columns"); // "d" for the designed width
    // Six expected columns each; a number stands for a width that differs from the designed one.
    QTest::newRow("only the older sections")
        << QByteArray("[Proxy]\r\nUSE=0\r\n[URLLIST]\r\nURL0=http://a/\r\n[WATCH]\r\nUSE=0\r\n") << false << "d,d,d,d,d,d";
    QTest::newRow("off with values written by hand") << QByteArray("[Window]\r\nREMEMBER=0\r\nWIDTHS=1,2,3,4,5,6,7\r\nPAGE=1\r\n") << false
                                                     << "d,d,d,d,d,d";
    QTest::newRow("geometry not hexadecimal, page past the last")
        << QByteArray("[Window]\r\nREMEMBER=1\r\nGEOMETRY=zz\r\nPAGE=9\r\n") << true << "d,d,d,d,d,d";
    QTest::newRow("hexadecimal that is no geometry") << QByteArray("[Window]\r\nREMEMBER=1\r\nGEOMETRY=01D9CB00\r\n") << true
                                                     << "d,d,d,d,d,d";
    // 4001 is refused and 4000 is taken, so 4000 is the widest width accepted. Only five values
    // are given, so the sixth column keeps its designed width.
    QTest::newRow("widths: not a number, negative, too wide, usable")
        << QByteArray("[Window]\r\nREMEMBER=1\r\nWIDTHS=wide,-1,4001,41,4000\r\n") << true << "d,d,d,41,4000,d";
}

void TestWindowMemory::unusableValuesFallBack()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, ticked);
    QFETCH(QString, columns);
    // Built before the fixture, so the settings file written below does not affect it.
    const Designed designed;
    WindowFixture files;
    files.write("quorrix.INI", file.toStdString());
    TWebPhoneForm form;
    form.show();
    QCOMPARE(form.DisplayGroup1->RememberWindow->isChecked(), ticked);
    // In every row the geometry and the page fall back to the designed ones, whether the box is
    // ticked or not.
    QCOMPARE(form.geometry(), designed.geometry);
    QCOMPARE(form.PageControl1->currentWidget(), form.TabSheet1);
    QStringList shown;
    // Only six columns are compared, because the seventh takes the leftover width.
    for (int c = 0; c < 6; ++c) {
        const int width = form.LVOnline->header()->sectionSize(c);
        shown << (width == designed.columns[c] ? QStringLiteral("d") : QString::number(width));
    }
    QCOMPARE(shown.join(QLatin1Char(',')), columns);
}

// A remembered window larger than the screen, or off it, comes up inside the
// screen's available area, and the close writes that back; one that fits
// comes up as it was.
void TestWindowMemory::geometryFitsTheScreen_data()
{
    QTest::addColumn<QRect>("saved");
    QTest::newRow("100,000 pixels") << QRect(0, 0, 100000, 100000);
    QTest::newRow("saved on a larger monitor") << QRect(0, 0, 3000, 2000);
    QTest::newRow("far to the right and below") << QRect(5000, 4000, 600, 400);
    QTest::newRow("far above and to the left") << QRect(-50000, -50000, 600, 400);
    QTest::newRow("wider than the screen, partly off it") << QRect(300, 10, 2000, 300);
    QTest::newRow("fits as it was") << QRect(40, 50, 600, 400);
}

void TestWindowMemory::geometryFitsTheScreen()
{
    QFETCH(QRect, saved);
    QByteArray geometry;
    {
        QWidget window;
        window.setGeometry(saved);
        // A plain QWidget's saveGeometry bytes in upper-case hex give the kind of GEOMETRY value
        // the form reads.
        geometry = window.saveGeometry().toHex().toUpper();
    }
    WindowFixture files;
    files.write("quorrix.INI", "[Window]\r\nREMEMBER=1\r\nGEOMETRY=" + geometry.toStdString() + "\r\n");
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    QRect shown;
    {
        TWebPhoneForm form;
        form.show();
        shown = form.geometry();
        const QRect frame = form.frameGeometry();
        // The frame, title bar included, must lie within the available area; if it does not, the
        // failure message shows the frame.
        QVERIFY2(area.contains(frame), qPrintable(QString("%1,%2 %3x%4").arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height())));
        // Only a saved rectangle that already fits must come back exactly; the others are moved or
        // shrunk.
        if (area.contains(saved))
            QCOMPARE(shown, saved);
        QVERIFY(form.close());
    }
    TWebPhoneForm again;
    again.show();
    // Starting again shows the adjusted geometry, so the close wrote back what was shown rather
    // than what was saved.
    QCOMPARE(again.geometry(), shown);
}

QTEST_MAIN(TestWindowMemory)
#include "tst_windowmemory.moc"
