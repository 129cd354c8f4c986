// The list fill over the page scan: the member stores' profiles and faces,
// the face and sex filter, and the new mark with the numbers seen. Pages are
// small ones written for each behaviour, in code page 932.

#include "MemberFileText.h"
#include "OnlineFill.h"

#include <QtTest>

namespace {

#define FEMALE "\x8F\x97" // 女
#define MALE "\x92\x6A"   // 男
#define UNKNOWN "\x81\x48" // ？
#define PLACE "\x95\x5C\x8E\xA6" // 表示: a trail byte 0x5C

const char* const kHead = "<html><table border=1>\r\n<tr><th>state</th><th>number</th></tr>\r\n";

// Builds one member row in which only the number and the sex image vary; an image name of
// male.gif, female.gif or unknown.gif selects the sex.
QByteArray member(const QByteArray& number, const QByteArray& sex = "male.gif")
{
    return "<tr><td><img src=on.gif></td><td>" + number + "</td><td><img src=" + sex +
           "></td><td>20<img src=age_dai.gif></td><td>" PLACE "</td><td>T</td></tr>\r\n";
}

} // namespace

class TestOnlineFill : public QObject {
    Q_OBJECT

private slots:
    void filter_data();
    void filter();
    void fill_data();
    void fill();
    void hiddenRowIsNewWhenFirstListed();
};

void TestOnlineFill::filter_data()
{
    // In the mask, bit f (1 << f) lets face f through for faces 0 to 3, 16 lets female through and
    // 32 lets male through. Without either sex bit, sex is not filtered; with either one, unknown
    // sex is hidden. For example, 17 is 1 | 16, meaning face 0 and female only.
    QTest::addColumn<int>("mask");
    QTest::addColumn<int>("face");
    QTest::addColumn<QByteArray>("sex");
    QTest::addColumn<bool>("listed");
    QTest::newRow("face bit set, no sex bit") << 2 << 1 << QByteArray(UNKNOWN) << true;
    QTest::newRow("face bit clear") << 13 << 1 << QByteArray(MALE) << false;
    QTest::newRow("female bit, female") << 17 << 0 << QByteArray(FEMALE) << true;
    QTest::newRow("female bit, male") << 17 << 0 << QByteArray(MALE) << false;
    QTest::newRow("both sex bits, unknown sex") << 49 << 0 << QByteArray(UNKNOWN) << false;
    // A face outside 0 to 3 is checked against bit 0, so -1 passes mask 1, while 32 fails mask 2,
    // and 4 fails mask 16 because face 0's bit is clear.
    QTest::newRow("negative face counts as face 0") << 1 << -1 << QByteArray(MALE) << true;
    QTest::newRow("face 32 counts as face 0") << 2 << 32 << QByteArray(MALE) << false;
    QTest::newRow("face 4 counts as face 0, not the female bit") << 16 << 4 << QByteArray(FEMALE) << false;
}

void TestOnlineFill::filter()
{
    QFETCH(int, mask);
    QFETCH(int, face);
    QFETCH(QByteArray, sex);
    QFETCH(bool, listed);
    QCOMPARE(PassesFilter(mask, face, sex.toStdString()), listed);
}

void TestOnlineFill::fill_data()
{
    QTest::addColumn<int>("mask");
    QTest::addColumn<QByteArray>("flags");
    QTest::addColumn<QByteArray>("listed");
    // Members 1 male, 2 female, 3 unknown sex.
    QTest::newRow("start-up mask, no faces") << 3 << QByteArray() << QByteArray("1:0 2:0 3:0");
    // Mask 3 covers only faces 0 and 1, so member 2, tagged with face 2, is left out.
    QTest::newRow("face 2 hidden by mask 3") << 3 << QByteArray("2=2") << QByteArray("1:0 3:0");
    QTest::newRow("every face") << 15 << QByteArray("2=2\r\n3=3") << QByteArray("1:0 2:2 3:3");
    QTest::newRow("female only") << 19 << QByteArray() << QByteArray("2:0");
    QTest::newRow("male only") << 35 << QByteArray() << QByteArray("1:0");
    QTest::newRow("both sexes hide the unknown") << 51 << QByteArray() << QByteArray("1:0 2:0");
    QTest::newRow("nothing") << 0 << QByteArray() << QByteArray("");
    // "x" is not a number and so counts as face 0, while " 1" is read as face 1 and mask 1 hides
    // it.
    QTest::newRow("face not a number is face 0") << 1 << QByteArray("1=x\r\n2= 1") << QByteArray("1:0 3:0");
    // The row shows the clamped face 0 too, not the stored -1, 99 or 32.
    QTest::newRow("hand-written faces outside 0 to 3 count as 0") << 1 << QByteArray("1=-1\r\n2=99\r\n3=32") << QByteArray("1:0 2:0 3:0");
    // Mask 14 lacks bit 0, so faces that count as 0 are hidden and only member 3 with face 1 is
    // left.
    QTest::newRow("faces outside 0 to 3 hidden without bit 0") << 14 << QByteArray("1=-1\r\n2=33\r\n3=1") << QByteArray("3:1");
    QTest::newRow("first face line counts, case ignored") << 15 << QByteArray("1=3\r\n1=1") << QByteArray("1:3 2:0 3:0");
}

void TestOnlineFill::fill()
{
    QFETCH(int, mask);
    QFETCH(QByteArray, flags);
    QFETCH(QByteArray, listed);
    // profiles and faces hold "number=value" lines, and seen collects the numbers that have
    // already been listed.
    MemberStore profiles, faces, seen;
    for (const std::string& line : memberfile::SplitLines(flags.toStdString()))
        faces.Append(line);
    const QByteArray page = kHead + member("1") + member("2", "female.gif") + member("3", "unknown.gif");
    const auto fill = FillOnlineList(page.toStdString(), profiles, faces, seen, mask);
    QVERIFY(fill.has_value());
    const auto* rows = &fill->Rows;
    QByteArrayList summary;
    for (const MemberRow& row : *rows)
        summary << QByteArray::fromStdString(row.Number) + ":" + QByteArray::number(row.Face);
    QCOMPARE(summary.join(' '), listed);
    // Every row that is shown adds its number to seen, and here all three numbers differ.
    QCOMPARE(seen.Count(), static_cast<int>(rows->size()));
}

void TestOnlineFill::hiddenRowIsNewWhenFirstListed()
{
    MemberStore profiles, faces, seen;
    // An empty profile value is shown as the "--Double Click--" text.
    profiles.Append("1=");
    profiles.Append("2=" PLACE);
    faces.Append("2=2");
    // Member 1 appears twice on the page, and member 2 takes face 2 from the faces store.
    const std::string page = (kHead + member("1") + member("2") + member("1")).toStdString();

    // Mask 3 hides member 2's face 2, so only the two rows for member 1 are shown.
    auto fill = FillOnlineList(page, profiles, faces, seen, 3);
    // Every listing, whatever the filter, for the history and the notices.
    QCOMPARE(fill->Listed, (std::vector<ListedFace>{{"1", FaceOrdinary}, {"2", FaceHostile}, {"1", FaceOrdinary}}));
    const auto* rows = &fill->Rows;
    QCOMPARE(rows->size(), std::size_t(2));
    // A StateIndex of 1 marks a number that is new, meaning it was not in seen before this fill.
    QCOMPARE((*rows)[0].StateIndex, 1);
    QCOMPARE((*rows)[0].Profile, std::string("--Double Click--"));
    QCOMPARE((*rows)[1].StateIndex, 0); // the same number further down
    // Member 1 is counted once despite its two rows, and the hidden member 2 is not added.
    QCOMPARE(seen.Count(), 1);

    // Mask 7 adds face 2's bit, so member 2 is shown now.
    fill = FillOnlineList(page, profiles, faces, seen, 7);
    QCOMPARE(rows->size(), std::size_t(3));
    // Member 1 is in seen from the first fill, so it is no longer new.
    QCOMPARE((*rows)[0].StateIndex, 0);
    // Member 2 is new on this first fill that shows it, even though it was on the earlier page,
    // and it shows its stored place as its profile.
    QCOMPARE((*rows)[1].StateIndex, 1);
    QCOMPARE((*rows)[1].Profile, std::string(PLACE));

    QVERIFY(!FillOnlineList("no marker here", profiles, faces, seen, 7).has_value());
    // A page without the marker gives nullopt and leaves seen as it was.
    QCOMPARE(seen.Count(), 2);
}

QTEST_APPLESS_MAIN(TestOnlineFill)
#include "tst_onlinefill.moc"
