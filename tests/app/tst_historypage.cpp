// The History page, its heat map and the Setting page's history group
// through the real widgets, over a real history file in a temporary folder:
// what the list shows and in which order, the menu, the ageing, the heat
// map's colours, tips and spoken description, clearing with confirmation,
// and a file that is not the program's.

#include "HistoryGroup.h"
#include "HistoryPage.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolTip>
#include <QtTest>
#include <atomic>

using namespace history;

namespace {

constexpr Seconds T0 = 1796936700; // Thursday 2026-12-10 21:05 UTC

// Reads what the model displays, whatever the list draws.
QString cellText(qx::TListView* list, int row, int column)
{
    return list->model()->data(list->model()->index(row, column), Qt::DisplayRole).toString();
}

// All cells of column c, from top to bottom.
QStringList column(qx::TListView* list, int c)
{
    QStringList texts;
    for (int row = 0; row < list->Count(); ++row)
        texts << cellText(list, row, c);
    return texts;
}

// A page over a history of its own, with a clock the test moves.
class Fixture {
public:
    // TZ is set here, after the service has been constructed but before Start. The service reads
    // the clock through the lambda, so moving now moves the time it sees.
    Fixture(bool recording = true)
        : service(dir.filePath("History.db").toStdString(), recording, nullptr, [this] { return now.load(); }),
          page(service, faces, profiles)
    {
        qputenv("TZ", "UTC");
        tzset();
        service.Start();
        settled();
    }

    // Waits until the worker has answered everything asked so far.
    void settled()
    {
        QSignalSpy changed(&service, &HistoryService::Changed);
        service.SetRecording(service.Recording()); // answered after what is queued
        QTRY_VERIFY(changed.count() > 0);
        // The short wait and the event pass let queued signals reach the page after Changed.
        QTest::qWait(20);
        QCoreApplication::processEvents();
    }

    void show()
    {
        page.resize(700, 500);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
    }

    // Each call records one fill at time with the given numbers, lasting 180 seconds, and then
    // waits until it is answered.
    void fill(Seconds time, std::vector<std::string> numbers)
    {
        now = time;
        service.Record(numbers, 180);
        settled();
    }

    QTemporaryDir dir;
    std::atomic<Seconds> now{T0};
    MemberStore faces;
    MemberStore profiles;
    HistoryService service;
    HistoryPage page;
};

void clickHeader(qx::TListView* list, int c)
{
    QHeaderView* header = list->header();
    // Clicks the middle of section c, which sorts by that column.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(header->sectionViewportPosition(c) + header->sectionSize(c) / 2, header->height() / 2));
}

// A left click first selects the row; the queued lambda then runs inside the context menu's own
// loop and clicks each action whose text matches, or closes the menu. The function returns true
// only if one matched.
bool chooseFromMenu(HistoryPage& page, int row, const QString& text)
{
    const QPoint at = page.List->visualRect(page.List->model()->index(row, 1)).center();
    QTest::mouseClick(page.List->viewport(), Qt::LeftButton, {}, at);
    bool chosen = false;
    QTimer::singleShot(0, &page, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        for (QAction* action : menu->actions()) {
            if (action->text() == text) {
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
                chosen = true;
            }
        }
        if (!chosen)
            menu->close();
    });
    QContextMenuEvent rightClick(QContextMenuEvent::Mouse, at, page.List->viewport()->mapToGlobal(at));
    QApplication::sendEvent(page.List->viewport(), &rightClick);
    return chosen;
}

// Answers the next message box with button.
void answerNextBox(QMessageBox::StandardButton button)
{
    // Must be called before the click that opens the box, since the box's modal loop runs this
    // lambda.
    QTimer::singleShot(0, [button] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box)
            QTest::mouseClick(box->button(button), Qt::LeftButton);
    });
}

} // namespace

class TestHistoryPage : public QObject {
    Q_OBJECT

private slots:
    void listsTaggedOrEveryoneNewestFirst();
    void headersSortAndMenuChangesFaces();
    void agesWhileShown();
    void heatMapShadesTipsAndSpeaks();
    void heatMapFollowsThePaletteCrisplyAtScaleTwo();
    void textFromThePageIsNeverMarkup();
    void settingGroupRecordsAndClearsOnlyWhenConfirmed();
    void fileNotOursIsExplainedAndKept();
};

void TestHistoryPage::listsTaggedOrEveryoneNewestFirst()
{
    Fixture f;
    f.faces.Append("1001=1");
    f.faces.Append("1002=2");
    f.faces.Append("1003=0"); // a plain face is not tagged
    f.faces.Append("1004=3"); // tagged, never seen
    f.profiles.Append("1002=\x82\xa0"); // あ
    f.show();
    // Four fills at T0 to T0 + 540; 1001's last sighting is T0 + 540, which is 21:05 + 9 min =
    // 21:14.
    for (int i = 0; i < 4; ++i)
        f.fill(T0 + i * 180, {"1001", "1003"});
    f.fill(T0 + 3 * 3600, {"1002", "1003"});
    // Only tagged faces are listed, sorted newest first: 1002 is in the latest fill, 1001 follows,
    // and 1004, never seen, comes last. 1003 has face 0 and is not shown.
    QCOMPARE(column(f.page.List, 0), (QStringList{"1002", "1001", "1004"}));
    // Now is T0 + 3 h, and 3 h − 9 min = 2 h 51 min, shown as 2 hours.
    QCOMPARE(column(f.page.List, 1), (QStringList{"オンライン", "2026-12-10 21:14（2 時間前）", ""}));
    QCOMPARE(column(f.page.List, 2), (QStringList{"", "木 21時", ""})); // listed on 4 fills of that hour
    QCOMPARE(column(f.page.List, 3), (QStringList{"あ", "", ""}));
    // The row's image index matches the face value in both checks, 2 here and 0 for 1003 below.
    QCOMPARE(f.page.List->Items()[0].ImageIndex, 2);

    // x = 8 falls on the check box's indicator.
    QTest::mouseClick(f.page.ShowEveryone, Qt::LeftButton, {}, QPoint(8, f.page.ShowEveryone->height() / 2));
    // 1003 was in the latest fill too, with the same time as 1002.
    QCOMPARE(column(f.page.List, 0), (QStringList{"1002", "1003", "1001", "1004"})); // ties keep tagged first
    QCOMPARE(f.page.List->Items()[1].ImageIndex, 0);

    // The page follows a fill without a click.
    f.fill(T0 + 3 * 3600 + 180, {"1001"});
    QCOMPARE(column(f.page.List, 0).first(), QString("1001"));
    QCOMPARE(cellText(f.page.List, 0, 1), QString("オンライン"));
    // The tip gives the sighting before the current one: T0 + 540, now 2 h 54 min ago.
    QCOMPARE(f.service.PreviousSightingTip("1001"), QString("前回: 2026-12-10 21:14（2 時間前）"));
    QCOMPARE(f.service.PreviousSightingTip("1004"), QString("初めて"));
}

void TestHistoryPage::headersSortAndMenuChangesFaces()
{
    Fixture f;
    f.faces.Append("b2=1");
    f.faces.Append("A1=1");
    f.show();
    f.fill(T0, {"A1"});
    // b2 is the newer, so it comes first.
    f.fill(T0 + 180, {"b2"});
    QCOMPARE(column(f.page.List, 0), (QStringList{"b2", "A1"}));
    clickHeader(f.page.List, 0);
    QCOMPARE(column(f.page.List, 0), (QStringList{"A1", "b2"}));
    clickHeader(f.page.List, 1);
    QCOMPARE(column(f.page.List, 0), (QStringList{"b2", "A1"})); // a new column starts newest first
    // Waits out the double-click interval so the next click counts as a second single click and
    // reverses the order.
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    clickHeader(f.page.List, 1);
    QCOMPARE(column(f.page.List, 0), (QStringList{"A1", "b2"}));

    // Row 1 is b2 after the last sort.
    QVERIFY(chooseFromMenu(f.page, 1, "番号をコピー"));
    QCOMPARE(QApplication::clipboard()->text(), QString("b2"));
    QVERIFY(chooseFromMenu(f.page, 1, "嫌悪"));
    // The lookup with "B2" finds the value stored under "b2", and the count stays 2, so the
    // existing entry was changed and none was added.
    QCOMPARE(f.faces.ValueOf("B2"), std::string_view("3"));
    QCOMPARE(f.faces.Count(), 2);
    // Row 0 is A1; face 0 is the untagged face.
    QVERIFY(chooseFromMenu(f.page, 0, "普通")); // untagged: it leaves the list
    QCOMPARE(column(f.page.List, 0), QStringList{"b2"});
}

void TestHistoryPage::agesWhileShown()
{
    Fixture f;
    f.faces.Append("1=1");
    f.fill(T0, {"1"});
    // Only "1" is tagged; this fill moves now to T0 + 180, so 1's last sighting at T0 reads 3
    // minutes ago.
    f.fill(T0 + 180, {"2"});
    f.show();
    QVERIFY(f.page.Aging->isActive());
    QCOMPARE(f.page.Aging->interval(), 60000);
    QCOMPARE(cellText(f.page.List, 0, 1), QString("2026-12-10 21:05（3 分前）"));
    f.now = T0 + 2 * Day;
    // Sends the timer's signal directly instead of waiting a minute.
    QVERIFY(QMetaObject::invokeMethod(f.page.Aging, "timeout"));
    QCOMPARE(cellText(f.page.List, 0, 1), QString("2026-12-10 21:05（2 日前）"));
    f.page.hide();
    QVERIFY(!f.page.Aging->isActive());
}

void TestHistoryPage::heatMapShadesTipsAndSpeaks()
{
    Fixture f;
    f.faces.Append("1=1");
    f.show();
    // Thursday 21h: four fills, listed on three; Thursday 22h: listed on
    // three of three.
    f.fill(T0, {"1"});
    f.fill(T0 + 180, {"1"});
    f.fill(T0 + 360, {"2"});
    f.fill(T0 + 540, {"1"});
    f.fill(T0 + 3600, {"1"});
    f.fill(T0 + 3780, {"1"});
    f.fill(T0 + 3960, {"1"});
    // Selecting the row loads its hours into the map.
    QTest::mouseClick(f.page.List->viewport(), Qt::LeftButton, {}, f.page.List->visualRect(f.page.List->model()->index(0, 1)).center());
    HeatMap* map = f.page.Map;
    // Cells are indexed day * 24 + hour, from Monday at 0, so Thursday is day 3.
    const int thu21 = 3 * 24 + 21;
    QCOMPARE(map->Cells()[thu21].Fills, 4);
    QCOMPARE(map->Cells()[thu21].Listed, 3);
    // Thursday 22h, listed on 3 of 3 fills, ranks above 21h's 3 of 4.
    QCOMPARE(cellText(f.page.List, 0, 2), QString("木 22時"));

    QAccessibleInterface* spoken = QAccessible::queryAccessibleInterface(map);
    QCOMPARE(spoken->text(QAccessible::Name), QString("1 のよく来る時間の表"));
    QCOMPARE(spoken->text(QAccessible::Description), QString("よく来る時間は 木 22時: 3 回中 3 回、木 21時: 4 回中 3 回。"));

    // A tooltip request at the centre of the cell, as the mouse would send.
    QHelpEvent help(QEvent::ToolTip, map->CellRect(thu21).center(), map->mapToGlobal(map->CellRect(thu21).center()));
    QApplication::sendEvent(map, &help);
    QTRY_VERIFY(QToolTip::isVisible());
    QVERIFY(QToolTip::text().contains("木 21時: 4 回中 3 回"));
    // Cell 0 is Monday 0h, which has no fills.
    QHelpEvent empty(QEvent::ToolTip, map->CellRect(0).center(), map->mapToGlobal(map->CellRect(0).center()));
    QApplication::sendEvent(map, &empty);
    QTRY_VERIFY(QToolTip::text().contains("月 0時: 記録なし"));
}

void TestHistoryPage::heatMapFollowsThePaletteCrisplyAtScaleTwo()
{
    HeatMap map;
    map.resize(24 * 20 + 40, 7 * 20 + 30);
    HourCells cells{};
    cells[0] = HourCell{4, 4};  // always listed
    cells[1] = HourCell{4, 0};  // never listed
    cells[2] = HourCell{4, 2};  // half
    map.SetMember("x", cells);
    for (const bool dark : {false, true}) {
        QPalette palette;
        palette.setColor(QPalette::Base, dark ? QColor(20, 20, 20) : QColor(255, 255, 255));
        palette.setColor(QPalette::Highlight, dark ? QColor(40, 120, 240) : QColor(0, 80, 200));
        palette.setColor(QPalette::Mid, QColor(128, 128, 128));
        map.setPalette(palette);
        // A double-sized image with a device pixel ratio of 2 draws as on a screen at scale two.
        QImage image(map.size() * 2, QImage::Format_ARGB32);
        image.setDevicePixelRatio(2);
        image.fill(Qt::transparent);
        map.render(&image);
        auto inner = [&](int cell) {
            // Every pixel inside the cell's frame has one colour: no blur.
            const QRect r = map.CellRect(cell);
            // Inset 2 device pixels at the top and left and shrunk by 5 overall, so only the
            // cell's inside is compared and its frame is left out; a transparent result means
            // mixed pixels.
            const QRect pixels(r.left() * 2 + 2, r.top() * 2 + 2, r.width() * 2 - 5, r.height() * 2 - 5);
            const QRgb first = image.pixel(pixels.topLeft());
            for (int y = pixels.top(); y <= pixels.bottom(); ++y)
                for (int x = pixels.left(); x <= pixels.right(); ++x)
                    if (image.pixel(x, y) != first)
                        return QColor(Qt::transparent);
            return QColor(first);
        };
        QCOMPARE(inner(0), palette.color(QPalette::Highlight));
        QCOMPARE(inner(1), palette.color(QPalette::Base));
        const QColor half = inner(2);
        QVERIFY(half != QColor(Qt::transparent));
        // The half-listed cell's red channel lies within 1 of the midpoint between Base and
        // Highlight.
        QVERIFY(qAbs(half.red() - (palette.color(QPalette::Base).red() + palette.color(QPalette::Highlight).red()) / 2) <= 1);
        // A cell without a fill is unshaded but marked, so it is not one colour.
        QCOMPARE(inner(3), QColor(Qt::transparent));
        const QRect r = map.CellRect(3);
        // Just inside the bottom-left corner, the empty cell still shows the Base colour.
        QCOMPARE(QColor(image.pixel(r.left() * 2 + 3, r.bottom() * 2 - 3)), palette.color(QPalette::Base));
    }
}

void TestHistoryPage::textFromThePageIsNeverMarkup()
{
    Fixture f;
    // Checked before any fill, because the number is untagged and would otherwise not be listed.
    f.page.ShowEveryone->setChecked(true);
    f.show();
    const std::string number = "<b>9</b>\x82";
    f.fill(T0, {number});
    QCOMPARE(f.page.List->Count(), 1);
    // The tags come back as literal text, and the lone trailing byte turns into U+FFFD.
    QCOMPARE(cellText(f.page.List, 0, 0), QString("<b>9</b>") + QChar(0xFFFD));
    QTest::mouseClick(f.page.List->viewport(), Qt::LeftButton, {}, f.page.List->visualRect(f.page.List->model()->index(0, 1)).center());
    QCOMPARE(f.page.Map->accessibleName(), QString("<b>9</b>") + QChar(0xFFFD) + " のよく来る時間の表");
}

void TestHistoryPage::settingGroupRecordsAndClearsOnlyWhenConfirmed()
{
    Fixture f;
    f.show();
    HistoryGroup group(f.service);
    group.show();
    QCOMPARE(group.geometry(), QRect(16, 136, 497, 89));
    QVERIFY(group.Use->isChecked());
    f.fill(T0, {"1"});
    // The label gives the file path followed by a bracketed note.
    QVERIFY(group.FileLabel->text().startsWith(f.dir.filePath("History.db") + "（"));

    QTest::mouseClick(group.Use, Qt::LeftButton);
    QVERIFY(!f.service.Recording());
    // Recording is off, so this fill adds nothing.
    f.fill(T0 + 180, {"2"});
    f.page.ShowEveryone->setChecked(true);
    QCOMPARE(column(f.page.List, 0), QStringList{"1"}); // still shown, nothing added

    // Queued before the click because the confirmation box is modal and blocks the click until it
    // is answered.
    answerNextBox(QMessageBox::No);
    QTest::mouseClick(group.ClearButton, Qt::LeftButton);
    // The clear, if any, is answered by the worker, so the test waits for it.
    f.settled();
    QCOMPARE(f.page.List->Count(), 1);
    answerNextBox(QMessageBox::Yes);
    QTest::mouseClick(group.ClearButton, Qt::LeftButton);
    f.settled();
    QCOMPARE(f.page.List->Count(), 0);
    // Recording stays off after the clear: no WAL is left behind.
    QVERIFY(!QFile::exists(f.dir.filePath("History.db-wal")));
}

void TestHistoryPage::fileNotOursIsExplainedAndKept()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("History.db");
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("my notes, not a database\n");
    }
    HistoryService service(path.toStdString(), true);
    MemberStore faces, profiles;
    HistoryPage page(service, faces, profiles);
    HistoryGroup group(service);
    QSignalSpy changed(&service, &HistoryService::Changed);
    service.Start();
    // The service reports Changed even when the file cannot be used.
    QTRY_VERIFY(changed.count() > 0);
    page.Refresh();
    const QString sentence = QString("履歴は使えません。%1 は履歴のファイルではないので、手を付けずに残してあります。").arg(path);
    // The page and the settings group give the same sentence with the file's path.
    QCOMPARE(page.Notice->text(), sentence);
    QVERIFY(!page.Notice->isHidden());
    QCOMPARE(group.FileLabel->text(), sentence);
    // Recording and closing after the failure must leave the file's bytes untouched, as the read
    // below checks.
    service.Record({"1"}, 180);
    service.Close();
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("my notes, not a database\n"));
}

QTEST_MAIN(TestHistoryPage)
#include "tst_historypage.moc"
