// The main window and the about box as laid out: every component's caption or
// text, place and size where the layout fixes them, initial state, hint and
// picture; the popup menu's items in order; the status panels; the tab order
// of the Setting page; the list's columns and its sample row. Pictures are
// compared pixel for pixel with the picture lists, so a swapped picture fails
// as surely as a swapped caption.

#include "Cp932.h"
#include "OverflowArrow.h"
#include "Pictures.h"
#include "TAboutForm.h"
#include "TWebPhoneForm.h"
#include "WindowFixture.h"
#include "WindowFont.h"

#include <QHeaderView>
#include <QtTest>

namespace {

// Sentinel shared by three tables: a row's picture is kNone when the component has no ImageIndex
// and no icon, and a column's width is kNone when the last column stretches to the viewport's
// edge.
constexpr int kNone = -1;
// Compared with != against each row's expected place, so a row holding (-1, -1) skips the position
// check entirely.
const QPoint kAnyPlace(-1, -1);
// Adjacent string literals join at compile time, so the build's service host macro becomes part of
// the address the address box must show on start.
const QString kDefaultAddress = QStringLiteral("http://" QUORRIX_SERVICE_HOST "/people-l.html");

// Renders the icon at the given size (16 by 16 unless told otherwise) and converts it to ARGB32.
// Both sides of each picture comparison then share one format, so the comparison weighs pixels,
// not how they are stored.
QImage pixels(const QIcon& icon, const QSize& size = QSize(16, 16))
{
    return icon.pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32);
}

// Whether the opaque pixels of picture appear, unchanged, somewhere in shot:
// what a widget draws around a picture may differ, the picture itself not.
bool shows(const QImage& shot, const QImage& picture)
{
    // The shot is converted so that pixel() yields ARGB values comparable with the picture's. If
    // the picture is larger than the shot in either direction, no position fits and the result is
    // false.
    const QImage screen = shot.convertToFormat(QImage::Format_ARGB32);
    // Tries every placement. A 16 by 16 picture in a 23 by 23 shot has tops and lefts 0 to 7,
    // giving 64 placements.
    for (int top = 0; top + picture.height() <= screen.height(); ++top)
        for (int left = 0; left + picture.width() <= screen.width(); ++left) {
            // A placement matches while every opaque picture pixel equals the screen's RGB. A
            // picture with no fully opaque pixel therefore matches at the first placement.
            bool same = true;
            for (int y = 0; same && y < picture.height(); ++y)
                for (int x = 0; same && x < picture.width(); ++x) {
                    const QRgb p = picture.pixel(x, y);
                    // Pixels that are not fully opaque are skipped, because the widget's
                    // background blends into them. The 0xFFFFFF mask drops alpha from both sides.
                    if (qAlpha(p) == 255)
                        same = (screen.pixel(left + x, top + y) & 0xFFFFFF) == (p & 0xFFFFFF);
                }
            // Stops at the first placement that matches.
            if (same)
                return true;
        }
    return false;
}

// The text a component shows: its caption, its text or its tab's text.
QString shownText(TWebPhoneForm& form, QWidget* widget)
{
    // A combo box counts only when its line edit shows the same text as its Text() converted with
    // qx::ToUnicode. Otherwise the result is a marked string, so the row fails and the message
    // shows what the box displays.
    if (auto* combo = qobject_cast<qx::TComboBox*>(widget)) {
        const QString shown = combo->lineEdit()->text();
        return shown == qx::ToUnicode(combo->Text()) ? shown : QStringLiteral("<box shows %1>").arg(shown);
    }
    // indexOf gives -1 for any widget that is not a page, so only the three pages take their tab's
    // caption here.
    if (const int tab = form.PageControl1->indexOf(widget); tab >= 0)
        return form.PageControl1->tabText(tab);
    // The cool bar's caption is the first label that is its direct child. Labels nested deeper are
    // not searched.
    if (widget == form.CoolBar1) {
        const QLabel* band = form.CoolBar1->findChild<QLabel*>(QString(), Qt::FindDirectChildrenOnly);
        return band ? band->text() : QString();
    }
    if (auto* button = qobject_cast<QAbstractButton*>(widget))
        return button->text();
    if (auto* label = qobject_cast<QLabel*>(widget))
        return label->text();
    if (auto* box = qobject_cast<QGroupBox*>(widget))
        return box->title();
    if (auto* edit = qobject_cast<QLineEdit*>(widget))
        return edit->text();
    if (auto* memo = qobject_cast<QPlainTextEdit*>(widget))
        return memo->toPlainText();
    // Toolbars, the list, the page control and the status bar fall through to here, which is why
    // their rows expect empty text.
    return QString();
}

// The window as the user first sees it.
class Shown {
public:
    // Every test built on Shown starts from a window that is shown and exposed, so geometry,
    // visibility and grabs reflect a laid-out window.
    Shown()
    {
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
    }
    // Switches pages by clicking the tab's centre, so the change goes through the tab bar as a
    // user's click does, then checks that the page is in front.
    void showPage(QWidget* page)
    {
        QTabBar* tabs = form.PageControl1->tabBar();
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(form.PageControl1->indexOf(page)).center());
        QCOMPARE(form.PageControl1->currentWidget(), page);
    }
    // Declared before form, so the fixture is constructed before the window and destroyed after
    // it.
    WindowFixture files;
    TWebPhoneForm form;
};

} // namespace

// QtTest runs the private slots in declaration order. Each slot ending in _data supplies the rows
// for the slot of the same name without the suffix.
class TestLayout : public QObject {
    Q_OBJECT

private slots:
    void mainWindow();
    void components_data();
    void components();
    void toolbarLeftToRight();
    void toolbarOverflow();
    void popupMenu_data();
    void popupMenu();
    void statusPanels_data();
    void statusPanels();
    void settingPageTabOrder();
    void columns_data();
    void columns();
    void sampleRowPictures();
    void aboutBox();
    void aboutBoxLabels_data();
    void aboutBoxLabels();
};

void TestLayout::mainWindow()
{
    Shown w;
    QCOMPARE(w.form.windowTitle(), QStringLiteral("Quorrix"));
    QCOMPARE(w.form.pos(), QPoint(191, 107));
    QCOMPARE(w.form.size(), QSize(707, 423));
    QCOMPARE(w.form.menuWidget(), nullptr);
    // The desktop's icon comes once the first frame is drawn.
    QTRY_COMPARE(pixels(w.form.windowIcon()), pixels(SmallImage(8)));
    QCOMPARE(w.form.font().pixelSize(), 12);
    QCOMPARE(w.form.font().weight(), QFont::Normal);
    QVERIFY(!w.form.font().bold() && !w.form.font().italic());
    QCOMPARE(w.form.PageControl1->count(), 3);
    QCOMPARE(w.form.PageControl1->currentWidget(), w.form.TabSheet1);
    // Every component of the window uses the window's font.
    for (const QWidget* child : w.form.findChildren<QWidget*>()) {
        // Menus are left out of the font check; every other widget must compare equal to the
        // window's QFont.
        if (qobject_cast<const QMenu*>(child))
            continue;
        QVERIFY2(child->font() == w.form.font(), qPrintable(child->objectName()));
    }
}

void TestLayout::components_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("page"); // the page that must be in front for the component to show
    QTest::addColumn<QString>("text");
    QTest::addColumn<QPoint>("place"); // kAnyPlace where the layout leaves it open
    QTest::addColumn<QSize>("size");   // invalid where the layout leaves it open
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("down");
    QTest::addColumn<QString>("hint");
    QTest::addColumn<int>("picture");

    const QString online = QStringLiteral("TabSheet1");
    const QString setting = QStringLiteral("TabSheet2");
    auto row = [](const char* name, const QString& page, const QString& text, QPoint place, QSize size, bool enabled, bool down,
                  const QString& hint, int picture) {
        // The row's name serves both as its tag and as the object name looked up in components().
        QTest::newRow(name) << QString::fromLatin1(name) << page << text << place << size << enabled << down << hint << picture;
    };
    // Size of each tool button that carries a picture.
    const QSize button(23, 23);
    // The narrow 8-pixel items, ToolButton5, 8, 10 and 12, are gaps with no picture.
    const QSize gap(8, 23);

    row("CoolBar1", online, QStringLiteral("アドレス"), QPoint(0, 0), QSize(707, 24), true, false, {}, kNone);
    row("AddrList", online, kDefaultAddress, kAnyPlace, QSize(646, 20), true, false, {}, kNone);
    row("PageControl1", online, {}, QPoint(0, 24), QSize(707, 380), true, false, {}, kNone);
    row("TabSheet1", online, QStringLiteral("Online"), kAnyPlace, QSize(), true, false, {}, kNone);
    row("ToolBar1", online, {}, QPoint(0, 0), QSize(), true, false, {}, kNone);
    // Only ToolButton1 and ToolButton2 start down (checked).
    row("ToolButton1", online, {}, kAnyPlace, button, true, true, {}, 0);
    row("ToolButton2", online, {}, kAnyPlace, button, true, true, {}, 1);
    row("ToolButton3", online, {}, kAnyPlace, button, true, false, {}, 2);
    row("ToolButton4", online, {}, kAnyPlace, button, true, false, {}, 3);
    row("ToolButton5", online, {}, kAnyPlace, gap, true, false, {}, kNone);
    row("ToolButton6", online, {}, kAnyPlace, button, true, false, {}, 4);
    row("ToolButton7", online, {}, kAnyPlace, button, true, false, {}, 5);
    row("ToolButton8", online, {}, kAnyPlace, gap, true, false, {}, kNone);
    row("ToolButton9", online, {}, kAnyPlace, button, true, false, QStringLiteral("更新"), 6);
    row("ToolButton10", online, {}, kAnyPlace, gap, true, false, {}, kNone);
    row("ToolButton11", online, {}, kAnyPlace, button, true, false, QStringLiteral("プロフィールクリア"), 7);
    row("ToolButton12", online, {}, kAnyPlace, gap, true, false, {}, kNone);
    row("ToolButton13", online, {}, kAnyPlace, button, true, false, QStringLiteral("バージョン情報"), 8);
    row("LVOnline", online, {}, kAnyPlace, QSize(), true, false, {}, kNone);
    row("TabSheet2", setting, QStringLiteral("Setting"), kAnyPlace, QSize(), true, false, {}, kNone);
    row("GroupBox1", setting, QStringLiteral("プロキシ設定"), QPoint(16, 16), QSize(241, 113), true, false, {}, kNone);
    row("ProxyUse", setting, QStringLiteral("HTTP プロキシを使用する"), QPoint(16, 24), QSize(185, 17), true, false, {}, kNone);
    row("Label1", setting, QStringLiteral("アドレス"), QPoint(16, 57), QSize(), true, false, {}, kNone);
    // Both proxy edits start disabled because ProxyUse starts unchecked. settingPageTabOrder
    // clicks ProxyUse to enable them.
    row("ProxyAddr", setting, QStringLiteral("10.0.0.1"), QPoint(64, 53), QSize(153, 20), false, false, {}, kNone);
    row("Label2", setting, QStringLiteral("ポート"), QPoint(24, 81), QSize(), true, false, {}, kNone);
    row("ProxyPort", setting, QStringLiteral("8080"), QPoint(64, 77), QSize(153, 20), false, false, {}, kNone);
    row("DisplayGroup", setting, QStringLiteral("表示"), QPoint(528, 136), QSize(161, 89), true, false, {}, kNone);
    row("RememberWindow", setting, QStringLiteral("ウィンドウを記憶する"), QPoint(16, 24), QSize(137, 17), true, false, {}, kNone);
    row("Info", setting, QStringLiteral("Info"), QPoint(88, 240), QSize(489, 89), true, false, {}, kNone);
    // The status bar lies outside the pages, so it is visible with the Online page in front.
    row("Sb", online, {}, QPoint(0, 404), QSize(707, 19), true, false, {}, kNone);
}

void TestLayout::components()
{
    QFETCH(QString, name);
    QFETCH(QString, page);
    QFETCH(QString, text);
    QFETCH(QPoint, place);
    QFETCH(QSize, size);
    QFETCH(bool, enabled);
    QFETCH(bool, down);
    QFETCH(QString, hint);
    QFETCH(int, picture);

    Shown w;
    auto* widget = w.form.findChild<QWidget*>(name);
    QVERIFY(widget);
    // Brings the row's page to front first, since components on a page behind are not visible.
    w.showPage(w.form.findChild<QWidget*>(page));
    QVERIFY(widget->isVisible());

    QCOMPARE(shownText(w.form, widget), text);
    if (place != kAnyPlace)
        QCOMPARE(widget->pos(), place);
    if (size.isValid())
        QCOMPARE(widget->size(), size);
    QCOMPARE(widget->isEnabled(), enabled);
    auto* button = qobject_cast<QAbstractButton*>(widget);
    // A widget that is not a button counts as not down.
    QCOMPARE(button && button->isChecked(), down);
    QCOMPARE(widget->toolTip(), hint);

    // The picture number is a dynamic property. An invalid QVariant means none was set.
    const QVariant index = widget->property("ImageIndex");
    if (picture == kNone) {
        QVERIFY(!index.isValid());
        // Non-buttons pass this check, because they have no icon to inspect.
        QVERIFY(!button || button->icon().isNull());
        return;
    }
    QCOMPARE(index, QVariant(picture));
    QCOMPARE(pixels(button->icon()), pixels(SmallImage(picture)));
    // A picture only, no caption beside it.
    QCOMPARE(qobject_cast<QToolButton*>(button)->toolButtonStyle(), Qt::ToolButtonIconOnly);
    const QImage shot = button->grab().toImage();
    QVERIFY2(shows(shot, pixels(SmallImage(picture))), "the button does not draw its picture");
    // Checks that the next picture in the list is absent from the grab. Picture 3 checks picture
    // 4, and the last picture wraps to picture 0.
    QVERIFY(!shows(shot, pixels(SmallImage((picture + 1) % kSmallImageCount))));
}

void TestLayout::toolbarLeftToRight()
{
    Shown w;
    QList<QWidget*> items;
    // Only direct children that are named ToolButton and visible are collected. A button pushed
    // into the overflow menu is hidden, so it would shorten the list and fail the comparison.
    for (QWidget* child : w.form.ToolBar1->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (child->objectName().startsWith(QStringLiteral("ToolButton")) && child->isVisible())
            items << child;
    // Sorted by x, because findChildren returns children in creation order, not on-screen order.
    std::sort(items.begin(), items.end(), [](const QWidget* a, const QWidget* b) { return a->x() < b->x(); });
    QStringList names;
    for (const QWidget* item : items)
        names << item->objectName();
    QStringList expected;
    for (int i = 1; i <= 13; ++i)
        expected << QStringLiteral("ToolButton%1").arg(i);
    QCOMPARE(names, expected);
    // All on one line at the top of the page, none covering the next.
    for (int i = 1; i < items.size(); ++i) {
        QCOMPARE(items[i]->y(), items[0]->y());
        // geometry().right() is x + width − 1, so the +1 allows neighbours to touch but not
        // overlap.
        QVERIFY(items[i]->x() >= items[i - 1]->geometry().right() + 1);
    }
}

// The toolbar fits the window at its smallest; where it would not (a style
// with wider spacing), the toolbar's overflow button shows the program's own
// arrow, sharp at twice the density and in the palette's text colour.
void TestLayout::toolbarOverflow()
{
    Shown w;
    // Capping the width at 120 pixels leaves too little room for all thirteen items, which forces
    // the overflow button to appear.
    w.form.ToolBar1->setMaximumWidth(120);
    QToolButton* overflow = nullptr;
    // The overflow button is taken as the last direct tool-button child whose name does not start
    // with ToolButton.
    for (auto* b : w.form.ToolBar1->findChildren<QToolButton*>(QString(), Qt::FindDirectChildrenOnly))
        if (!b->objectName().startsWith(QStringLiteral("ToolButton")))
            overflow = b;
    QVERIFY(overflow);
    // The toolbar lays out after the width change, so visibility is polled rather than read once.
    QTRY_VERIFY(overflow->isVisible());
    QVERIFY(!w.form.ToolButton13->isVisible());

    // Takes the smaller extent in each direction. A 16 by 16 icon in a 23 by 23 button gives 16 by
    // 16, which renders as a 32 by 32 pixmap at ratio 2.
    const QSize logical = overflow->size().boundedTo(overflow->iconSize());
    const QPixmap sharp = overflow->icon().pixmap(logical, 2.0);
    QCOMPARE(sharp.devicePixelRatio(), 2.0);
    QCOMPARE(sharp.width(), 2 * logical.width());
    QCOMPARE(sharp.toImage(), OverflowArrow(Qt::Horizontal, Qt::LeftToRight).pixmap(logical, 2.0).toImage());

    // The arrow is drawn in the text colour, on a light and on a dark palette.
    const QPalette original = QApplication::palette();
    for (const QColor& background : {QColor(240, 240, 240), QColor(30, 30, 30)}) {
        // Text colour follows the background's lightness. Grey 240 is over 128 and gets near-black
        // text, while grey 30 gets near-white text.
        const QColor text = background.lightness() > 128 ? QColor(10, 10, 10) : QColor(245, 245, 245);
        QPalette palette(original);
        for (const QPalette::ColorRole role : {QPalette::Window, QPalette::Button})
            palette.setColor(role, background);
        for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::ButtonText}) {
            palette.setColor(role, text);
            // The disabled colours are set to the same value, so the expected colour holds
            // whichever state the button draws in.
            palette.setColor(QPalette::Disabled, role, text);
        }
        QApplication::setPalette(palette);
        const QImage shot = overflow->grab().toImage().convertToFormat(QImage::Format_RGB32);
        int arrowPixels = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                arrowPixels += std::abs(qGray(shot.pixel(x, y)) - qGray(text.rgb())) < 40;
        // At least six such pixels show the arrow was drawn in the text colour; the background's
        // name appears in any failure message.
        QVERIFY2(arrowPixels >= 6, qPrintable(background.name()));
    }
    QApplication::setPalette(original);
}

void TestLayout::popupMenu_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<int>("picture");
    QTest::newRow("N1") << "N1" << 0 << QStringLiteral("普通") << 0;
    QTest::newRow("N2") << "N2" << 1 << QStringLiteral("友好") << 1;
    QTest::newRow("N3") << "N3" << 2 << QStringLiteral("敵対") << 2;
    QTest::newRow("N4") << "N4" << 3 << QStringLiteral("嫌悪") << 3;
    // The separator N7 sits at position 4, between the four face items and the two commands. It
    // has no caption and no picture.
    QTest::newRow("N7") << "N7" << 4 << QString() << kNone;
    QTest::newRow("N5") << "N5" << 5 << QStringLiteral("番号をコピー") << kNone;
    QTest::newRow("N6") << "N6" << 6 << QStringLiteral("プロフィール更新") << kNone;
}

void TestLayout::popupMenu()
{
    QFETCH(QString, name);
    QFETCH(int, position);
    QFETCH(QString, caption);
    QFETCH(int, picture);
    WindowFixture files;
    TWebPhoneForm form;
    // The menu is checked on a window that is never shown, so its items exist from construction.
    const QList<QAction*> actions = form.FacePopupMenu->actions();
    QCOMPARE(actions.size(), 7);
    QAction* item = actions.at(position);
    QCOMPARE(item->objectName(), name);
    // Only N7 may be a separator.
    QCOMPARE(item->isSeparator(), name == QStringLiteral("N7"));
    QCOMPARE(item->text(), caption);
    QVERIFY(item->isEnabled() && item->isVisible() && !item->isCheckable());
    if (picture == kNone) {
        QVERIFY(item->icon().isNull());
        return;
    }
    // The item's picture number is the face it gives.
    QCOMPARE(item->data(), QVariant(picture));
    QCOMPARE(pixels(item->icon()), pixels(SmallImage(picture)));
}

void TestLayout::statusPanels_data()
{
    QTest::addColumn<int>("panel");
    QTest::addColumn<int>("width");
    QTest::newRow("panel 0: row count") << 0 << 50;
    QTest::newRow("panel 1: list connection") << 1 << 100;
    QTest::newRow("panel 2: profile connections") << 2 << 100;
    QTest::newRow("panel 3: never written") << 3 << 50;
}

void TestLayout::statusPanels()
{
    QFETCH(int, panel);
    QFETCH(int, width);
    Shown w;
    // Exactly four direct-child labels form the panels. Sorting them by x makes a panel's index
    // its place from the left.
    QList<QLabel*> panels = w.form.Sb->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly);
    QCOMPARE(panels.size(), 4);
    std::sort(panels.begin(), panels.end(), [](const QLabel* a, const QLabel* b) { return a->x() < b->x(); });
    const QLabel* shown = panels.at(panel);
    QVERIFY(shown->isVisible());
    QCOMPARE(shown->width(), width);
    QCOMPARE(shown->text(), QString());
    // The panel's stored text is a std::string and starts empty, matching the empty label.
    QCOMPARE(w.form.Sb->PanelText(panel), std::string());
    // The program writes this panel where the user sees it.
    w.form.Sb->SetPanelText(panel, "Reading");
    QCOMPARE(shown->text(), QStringLiteral("Reading"));
}

// Tab order runs ProxyPort, ProxyAddr, ProxyUse, and Backtab walks it back the same way.
void TestLayout::settingPageTabOrder()
{
    Shown w;
    // Keyboard focus moves only inside an active window, so the test waits for activation before
    // clicking and tabbing.
    QVERIFY(QTest::qWaitForWindowActive(&w.form));
    w.showPage(w.form.TabSheet2);
    QTest::mouseClick(w.form.ProxyUse, Qt::LeftButton); // enables the two edits
    QVERIFY(w.form.ProxyPort->isEnabled());
    QTest::mouseClick(w.form.ProxyPort, Qt::LeftButton);
    QCOMPARE(QApplication::focusWidget(), w.form.ProxyPort);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), w.form.ProxyAddr);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), w.form.ProxyUse);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget(), w.form.ProxyAddr);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget(), w.form.ProxyPort);
}

void TestLayout::columns_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("header");
    // The last column alone has kNone, because it takes the width left over by the others.
    QTest::addColumn<int>("width"); // kNone: takes the rest of the width
    QTest::addColumn<QString>("sample");
    QTest::newRow("番号") << 0 << QStringLiteral("番号") << 100 << QStringLiteral("0000000378");
    QTest::newRow("状") << 1 << QStringLiteral("状") << 24 << QStringLiteral("自");
    QTest::newRow("性") << 2 << QStringLiteral("性") << 24 << QStringLiteral("男");
    QTest::newRow("年齢") << 3 << QStringLiteral("年齢") << 40 << QStringLiteral("２０代");
    QTest::newRow("場所") << 4 << QStringLiteral("場所") << 50 << QStringLiteral("北海道");
    QTest::newRow("テーマ") << 5 << QStringLiteral("テーマ") << 80 << QStringLiteral("なんでもＯＫ");
    QTest::newRow("プロフィール") << 6 << QStringLiteral("プロフィール") << kNone << QStringLiteral("留守番メッセージお願いします");
}

void TestLayout::columns()
{
    QFETCH(int, column);
    QFETCH(QString, header);
    QFETCH(int, width);
    QFETCH(QString, sample);
    Shown w;
    qx::TListView* list = w.form.LVOnline;
    // The list has seven columns and one sample row, and every column's Tag is 0.
    QCOMPARE(list->model()->columnCount(), 7);
    QCOMPARE(list->model()->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString(), header);
    QCOMPARE(list->model()->rowCount(), 1);
    QCOMPARE(list->model()->data(list->model()->index(0, column), Qt::DisplayRole).toString(), sample);
    QCOMPARE(list->Columns()[static_cast<std::size_t>(column)].Tag, 0);

    const QHeaderView* heading = list->header();
    if (column == 0) {
        // 100 wide unless this font needs more for the two 16-pixel pictures,
        // a ten-digit number and 16 pixels of cell margins.
        const int needed = list->fontMetrics().horizontalAdvance(QStringLiteral("0000000000")) + 32 + 16;
        width = std::max(width, needed);
    }
    if (width == kNone) {
        QVERIFY(heading->stretchLastSection());
        // A stretched last section must end exactly at the viewport's right edge.
        QCOMPARE(heading->sectionViewportPosition(column) + heading->sectionSize(column), heading->viewport()->width());
    } else {
        QCOMPARE(heading->sectionSize(column), width);
    }
}

void TestLayout::sampleRowPictures()
{
    Shown w;
    const qx::ListItem& sample = w.form.LVOnline->Items().at(0);
    QCOMPARE(sample.ImageIndex, 1);
    QCOMPARE(sample.StateIndex, 1);
    // The row shows the state picture and then the face picture.
    const QVariant decoration = w.form.LVOnline->model()->data(w.form.LVOnline->model()->index(0, 0), Qt::DecorationRole);
    // Rendering the decoration 32 by 16 holds two 16-pixel pictures side by side: the state
    // picture in the left half and the face picture in the right.
    const QImage shown = pixels(decoration.value<QIcon>(), QSize(32, 16));
    QCOMPARE(shown.copy(0, 0, 16, 16), pixels(StateImage(1)));
    QCOMPARE(shown.copy(16, 0, 16, 16), pixels(SmallImage(1)));
    // Also searches a grab of the list's viewport, so the face must be drawn on screen, not just
    // present in the model.
    QVERIFY2(shows(w.form.LVOnline->viewport()->grab().toImage(), pixels(SmallImage(1))), "the list does not draw the face");
}

void TestLayout::aboutBox()
{
    WindowFixture files;
    TAboutForm box;
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    QCOMPARE(box.windowTitle(), QStringLiteral("バージョン情報"));
    QCOMPARE(box.pos(), QPoint(196, 127));
    QCOMPARE(box.size(), QSize(370, 94));
    // Equal minimum and maximum sizes make the box fixed-size. It has a close button but no
    // minimize or maximize button.
    QCOMPARE(box.minimumSize(), box.maximumSize());
    QVERIFY(!(box.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
    QVERIFY(box.windowFlags() & Qt::WindowCloseButtonHint);
    QCOMPARE(box.font().pixelSize(), 12);
    QCOMPARE(box.font().family(), WindowFont().family());
    QCOMPARE(box.Button1->text(), QStringLiteral("OK"));
    QCOMPARE(box.Button1->geometry(), QRect(288, 64, 75, 25));
}

void TestLayout::aboutBoxLabels_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QPoint>("place");
    QTest::addColumn<int>("pixels");
    QTest::addColumn<bool>("boldItalic");
    QTest::addColumn<bool>("underlined");
    // The program file here is a fresh "quorrix" without version information.
    QTest::newRow("Label2") << "Label2" << QStringLiteral("Quorrix") << QPoint(8, 8) << 21 << true << false;
    QTest::newRow("AppLabel") << "AppLabel" << QStringLiteral("quorrix") << QPoint(16, 40) << 12 << false << false;
    QTest::newRow("VersionInfoFileVersionLabel1") << "VersionInfoFileVersionLabel1" << QString() << QPoint(96, 40) << 12 << false << false;
    QTest::newRow("VersionInfoLegalCopyrightLabel1")
        << "VersionInfoLegalCopyrightLabel1" << QString() << QPoint(16, 56) << 12 << false << false;
    QTest::newRow("Label1") << "Label1" << QStringLiteral("サポート") << QPoint(16, 72) << 12 << false << false;
    // UrlLabel alone is underlined, and aboutBoxLabels expects it to be the only label with a
    // tooltip.
    QTest::newRow("UrlLabel") << "UrlLabel" << QStringLiteral(QUORRIX_SUPPORT_URL) << QPoint(64, 72) << 12 << false << true;
}

void TestLayout::aboutBoxLabels()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(QPoint, place);
    QFETCH(int, pixels);
    QFETCH(bool, boldItalic);
    QFETCH(bool, underlined);
    WindowFixture files;
    TAboutForm box;
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    const auto* label = box.findChild<QLabel*>(name);
    QVERIFY(label);
    QCOMPARE(label->text(), text);
    QCOMPARE(label->pos(), place);
    QVERIFY(label->isVisible());
    QCOMPARE(label->font().pixelSize(), pixels);
    QCOMPARE(label->font().bold(), boldItalic);
    QCOMPARE(label->font().italic(), boldItalic);
    QCOMPARE(label->font().underline(), underlined);
    QCOMPARE(label->font().family(), box.font().family());
    // Each label sizes itself to its text.
    QVERIFY(label->width() >= label->fontMetrics().horizontalAdvance(text));
    QCOMPARE(label->toolTip().isEmpty(), name != QStringLiteral("UrlLabel"));
}

// QTEST_MAIN supplies main with a QApplication, and the moc include provides the meta-object code
// for the Q_OBJECT class declared in this file.
QTEST_MAIN(TestLayout)
#include "tst_layout.moc"
