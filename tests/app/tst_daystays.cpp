// The History page's 日ごと view through the real widgets, over a real
// history file: one member's last fourteen days as a screen reader reads
// them and as the record grows, several members on one day stepped with ←
// and →, eight drawn of nine, the heat map of the row last clicked, the face
// menu on every selected row, and the rows' drawing at twice the density.

#include "HistoryDatabase.h"
#include "HistoryPage.h"

#include <QAccessible>
#include <QApplication>
#include <QTemporaryDir>
#include <QToolTip>
#include <QtTest>
#include <atomic>
#include <ctime>

using namespace history;

namespace {

// 2026-12-13 21:00 in Tokyo, a Sunday.
constexpr Seconds T0 = 1797163200;

// "12/13 21:04": a local time in December 2026, in Tokyo.
Seconds at(const char* text)
{
    std::tm tm{};
    std::sscanf(text, "%d/%d %d:%d", &tm.tm_mon, &tm.tm_mday, &tm.tm_hour, &tm.tm_min);
    tm.tm_year = 2026 - 1900;
    tm.tm_mon -= 1;
    tm.tm_isdst = -1;
    return Seconds(std::mktime(&tm));
}

QString spoken(QWidget* widget, QAccessible::Text text)
{
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
    return face ? face->text(text) : QString("<none>");
}

QStringList rowNames(HistoryPage& page)
{
    QStringList names;
    for (DayStaysRow* row : page.Days->Rows())
        names << spoken(row, QAccessible::Name);
    return names;
}

QString rowText(HistoryPage& page, int row)
{
    const std::vector<DayStaysRow*> rows = page.Days->Rows();
    return row < int(rows.size()) ? spoken(rows[std::size_t(row)], QAccessible::Description) : QString("<no row>");
}

// A page over a history of its own: fills recorded before its start, as
// another run would have, then fills of this run through the page's service.
class Fixture {
public:
    Fixture()
        : path((qputenv("TZ", "Asia/Tokyo"), tzset(), dir.filePath("History.db").toStdString())),
          before(path),
          service(path, true, nullptr, [this] { return now.load(); }),
          page(service, faces, profiles)
    {
        before.Open(true);
    }

    // Fills every step seconds from first to last, recorded by another run.
    void recorded(const char* first, const char* last, std::vector<std::string> numbers, Seconds step = 180)
    {
        for (Seconds t = at(first); t <= at(last); t += step)
            QVERIFY(before.Record(Fill{t, 180, numbers}, LocalCell(t)));
    }

    void start()
    {
        before.Close();
        service.Start();
        settled();
    }

    void settled()
    {
        QSignalSpy changed(&service, &HistoryService::Changed);
        service.SetRecording(service.Recording());
        QTRY_VERIFY(changed.count() > 0);
        QCoreApplication::processEvents();
    }

    void fill(const char* time, std::vector<std::string> numbers)
    {
        now = at(time);
        service.Record(numbers, 180);
        settled();
    }

    void show()
    {
        page.resize(700, 640);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
    }

    void click(int row, Qt::KeyboardModifiers modifiers = {})
    {
        QTest::mouseClick(page.List->viewport(), Qt::LeftButton, modifiers, page.List->visualRect(page.List->model()->index(row, 1)).center());
    }

    QTemporaryDir dir;
    std::string path;
    Database before;
    std::atomic<Seconds> now{T0};
    MemberStore faces;
    MemberStore profiles;
    HistoryService service;
    HistoryPage page;
};

} // namespace

class TestDayStays : public QObject {
    Q_OBJECT

private slots:
    void oneMemberDayByDayFollowsTheRecord();
    void severalMembersOnOneDay();
    void rowsCrispAtScaleTwo();
};

void TestDayStays::oneMemberDayByDayFollowsTheRecord()
{
    Fixture f;
    f.faces.Append("1001=1");
    f.recorded("12/11 10:00", "12/11 10:30", {"x"});
    f.recorded("12/12 23:00", "12/13 00:30", {"1001", "x"});
    f.recorded("12/13 20:00", "12/13 20:00", {"x"});
    f.recorded("12/13 20:03", "12/13 20:03", {"1001", "x"});
    f.recorded("12/13 20:06", "12/13 20:57", {"x"});
    f.recorded("12/13 21:00", "12/13 21:27", {"1001", "x"});
    f.start();
    f.fill("12/13 21:30", {"1001", "x"}); // this run's latest fill lists the member
    f.show();
    f.click(0);
    QVERIFY(f.page.ByWeekday->isChecked());
    QCOMPARE(f.page.Views->currentWidget(), f.page.Map);
    QTest::mouseClick(f.page.ByDay, Qt::LeftButton);
    QCOMPARE(f.page.Views->currentWidget(), f.page.Days);
    QTRY_COMPARE(f.page.Days->Rows().size(), std::size_t(StayDays));
    QCOMPARE(spoken(f.page.Days, QAccessible::Name), QString("1001 の日ごとの記録"));
    QCOMPARE(rowNames(f.page).mid(0, 4), (QStringList{"12/13 (日)", "12/12 (土)", "12/11 (金)", "12/10 (木)"}));
    QCOMPARE(rowNames(f.page).last(), QString("11/30 (月)"));
    QCOMPARE(rowText(f.page, 0), QString("12/12 23:00–12/13 00:30（1時間30分）、20:03（1回のみ）、21:00–（オンライン）"));
    QCOMPARE(rowText(f.page, 1), QString("12/12 23:00–12/13 00:30（1時間30分）"));
    QCOMPARE(rowText(f.page, 2), QString("来ていません"));
    QCOMPARE(rowText(f.page, 3), QString("記録なし"));
    DayStaysRow* today = f.page.Days->Rows().front();
    QCOMPARE(today->Row().Filled, std::bitset<24>((1u << 0) | (1u << 20) | (1u << 21)));

    // A bar's tip gives its stay.
    const QPoint mark = today->PieceRect(1).center();
    QHelpEvent help(QEvent::ToolTip, mark, today->mapToGlobal(mark));
    QApplication::sendEvent(today, &help);
    QTRY_VERIFY(QToolTip::isVisible());
    QVERIFY2(QToolTip::text().contains("20:03（1回のみ）"), qPrintable(QToolTip::text()));

    // A refresh that extends the stay extends its bar; one without the
    // member ends it there.
    const int width = today->PieceRect(2).width();
    f.fill("12/13 21:33", {"1001", "x"});
    QTRY_COMPARE(today->Row().Pieces.back().Whole.Last, at("12/13 21:33"));
    QVERIFY(today->PieceRect(2).width() > width);
    f.fill("12/13 21:36", {"x"});
    QTRY_VERIFY2(rowText(f.page, 0).endsWith("、21:00–21:33（33分）"), qPrintable(rowText(f.page, 0)));

    // 曜日ごと shows the heat map again, and the choice stays through a refresh.
    QTest::mouseClick(f.page.ByWeekday, Qt::LeftButton);
    QCOMPARE(f.page.Views->currentWidget(), f.page.Map);
    QCOMPARE(f.page.Map->accessibleName(), QString("1001 のよく来る時間の表"));
    f.fill("12/13 21:39", {"x"});
    QVERIFY(f.page.ByWeekday->isChecked());
}

void TestDayStays::severalMembersOnOneDay()
{
    Fixture f;
    std::vector<std::string> everyone = {"m1", "m2", "m3", "m4", "m5", "m6", "m7", "m8", "m9"};
    for (const std::string& number : everyone)
        f.faces.Append(number + "=1");
    everyone.push_back("x");
    f.recorded("12/12 12:00", "12/12 12:30", everyone);
    f.recorded("12/13 20:00", "12/13 20:30", {"m1", "m2", "m3", "m4", "m5", "x"});
    f.start();
    f.show();
    QTest::mouseClick(f.page.ByDay, Qt::LeftButton);
    QVERIFY(f.page.Days->Rows().empty());

    f.click(0);
    f.click(8, Qt::ShiftModifier);
    QCOMPARE(f.page.List->SelectedRows().size(), std::size_t(9));
    QTRY_COMPARE(f.page.Days->Rows().size(), std::size_t(8));
    QCOMPARE(rowNames(f.page), (QStringList{"m1", "m2", "m3", "m4", "m5", "m6", "m7", "m8"}));
    QVERIFY(f.page.Days->MoreNotice->isVisible());
    QCOMPARE(f.page.Days->MoreNotice->text(), QString("8 人まで表示しています"));
    QCOMPARE(f.page.Days->DayLabel->text(), QString("12/13 (日)"));
    QCOMPARE(rowText(f.page, 0), QString("20:00–20:30（30分）"));
    QCOMPARE(rowText(f.page, 5), QString("来ていません"));
    QVERIFY(f.page.Days->Back->isEnabled());
    QVERIFY(!f.page.Days->Forward->isEnabled());

    // Back to the first recorded day, and no further.
    QTest::mouseClick(f.page.Days->Back, Qt::LeftButton);
    QTRY_COMPARE(f.page.Days->DayLabel->text(), QString("12/12 (土)"));
    QCOMPARE(rowText(f.page, 5), QString("12:00–12:30（30分）"));
    QVERIFY(!f.page.Days->Back->isEnabled());
    QVERIFY(f.page.Days->Forward->isEnabled());
    // The day stays as chosen through a refresh.
    f.fill("12/13 21:03", {"x"});
    QTRY_COMPARE(f.page.Days->DayLabel->text(), QString("12/12 (土)"));
    QTest::mouseClick(f.page.Days->Forward, Qt::LeftButton);
    QTRY_COMPARE(f.page.Days->DayLabel->text(), QString("12/13 (日)"));

    // Eight selected: all drawn, no line.
    f.click(8, Qt::ControlModifier);
    QTRY_VERIFY(!f.page.Days->MoreNotice->isVisible());
    QCOMPARE(f.page.Days->Rows().size(), std::size_t(8));

    // 曜日ごと shows the row last clicked, or the first selected when that
    // one was just unselected.
    f.click(2, Qt::ControlModifier);
    QTRY_COMPARE(rowNames(f.page), (QStringList{"m1", "m2", "m4", "m5", "m6", "m7", "m8"}));
    QCOMPARE(f.page.Map->accessibleName(), QString("m1 のよく来る時間の表"));
    f.click(2, Qt::ControlModifier);
    QCOMPARE(f.page.Map->accessibleName(), QString("m3 のよく来る時間の表"));

    // The face menu acts on every selected row.
    QSignalSpy changed(&f.page, &HistoryPage::FaceChanged);
    QTimer::singleShot(0, &f.page, [] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        for (QAction* action : menu->actions())
            if (action->text() == "嫌悪")
                action->trigger();
        menu->close();
    });
    const QPoint where = f.page.List->visualRect(f.page.List->model()->index(3, 1)).center();
    QContextMenuEvent rightClick(QContextMenuEvent::Mouse, where, f.page.List->viewport()->mapToGlobal(where));
    QApplication::sendEvent(f.page.List->viewport(), &rightClick);
    QCOMPARE(changed.count(), 8);
    for (std::size_t i = 0; i < 8; ++i)
        QCOMPARE(f.faces.ValueOf(everyone[i]), std::string_view("3"));
    QCOMPARE(f.faces.ValueOf("m9"), std::string_view("1"));
    QCOMPARE(f.page.List->SelectedRows().size(), std::size_t(8)); // kept through the refresh
}

void TestDayStays::rowsCrispAtScaleTwo()
{
    DayStaysRow row;
    row.resize(60 + 24 * 20, 20);
    DayRow day;
    day.Day = LocalDay{0, Day};
    day.Filled.set(0);
    day.Filled.set(12);
    day.Pieces.push_back(StayPiece{0.5, 0.75, Stay{Day / 2, Day * 3 / 4, false}});
    row.Set("12/13 (日)", {}, day, 60);
    QPalette palette;
    palette.setColor(QPalette::Base, QColor(250, 250, 250));
    palette.setColor(QPalette::Highlight, QColor(0, 80, 200));
    palette.setColor(QPalette::Mid, QColor(128, 128, 128));
    row.setPalette(palette);
    QImage image(row.size() * 2, QImage::Format_ARGB32);
    image.setDevicePixelRatio(2);
    image.fill(Qt::transparent);
    row.render(&image);
    // Every pixel inside r (logical) has one colour, or none is given.
    auto inner = [&](const QRect& r) {
        const QRect pixels(r.left() * 2 + 2, r.top() * 2 + 2, r.width() * 2 - 5, r.height() * 2 - 5);
        const QRgb first = image.pixel(pixels.topLeft());
        for (int y = pixels.top(); y <= pixels.bottom(); ++y)
            for (int x = pixels.left(); x <= pixels.right(); ++x)
                if (image.pixel(x, y) != first)
                    return QColor(Qt::transparent);
        return QColor(first);
    };
    const QRect track = row.TrackRect();
    // An hour's cell, from its line to the next, the band's lines above and below.
    auto hour = [&](int h) { return QRect(track.left() + track.width() * h / 24, track.top(), track.width() / 24, track.height() - 1); };
    QCOMPARE(inner(row.PieceRect(0)), palette.color(QPalette::Highlight));
    QCOMPARE(inner(hour(0)), palette.color(QPalette::Base));
    // An hour without a fill is crossed: not one colour, its corner unshaded.
    QCOMPARE(inner(hour(1)), QColor(Qt::transparent));
    QCOMPARE(QColor(image.pixel(hour(1).left() * 2 + 3, hour(1).bottom() * 2 - 3)), palette.color(QPalette::Base));
    // The stay starts at noon exactly.
    QCOMPARE(row.PieceRect(0).left(), hour(12).left());
}

QTEST_MAIN(TestDayStays)
#include "tst_daystays.moc"
