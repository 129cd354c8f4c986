// The list's logic without the window: the filter bits, the order of the
// custom sort, a face tag in the face store and a profile shown in its row.

#include "Cp932.h"
#include "OnlineRows.h"

#include <QtTest>

namespace {

// Converts text to the byte strings the list compares, using qx::FromUnicode.
std::string A(const QString& text)
{
    return qx::FromUnicode(text);
}

// The caption is column 0, and SubItems hold columns 1 onward.
qx::ListItem row(const std::string& caption, const std::vector<std::string>& subItems = {})
{
    qx::ListItem item;
    item.Caption = caption;
    item.SubItems = subItems;
    return item;
}

// Copies the store's lines in order, so the tests can compare the whole store at once.
std::vector<std::string> lines(const MemberStore& store)
{
    std::vector<std::string> out;
    for (int i = 0; i < store.Count(); ++i)
        out.push_back(store.Line(i));
    return out;
}

std::vector<std::string> strings(const QStringList& list)
{
    std::vector<std::string> out;
    for (const QString& s : list)
        out.push_back(s.toStdString());
    return out;
}

} // namespace

class TestOnlineRows : public QObject {
    Q_OBJECT

private slots:
    void filterToggle_data();
    void filterToggle();
    void compare_data();
    void compare();
    void compareLongTexts();
    void setFace_data();
    void setFace();
    void showProfile_data();
    void showProfile();
};

void TestOnlineRows::filterToggle_data()
{
    QTest::addColumn<int>("mask");
    QTest::addColumn<int>("bit");
    QTest::addColumn<bool>("down");
    QTest::addColumn<int>("after");
    // Bit k stands for 1 << k. Releasing face 1 in the start mask leaves 1 and pressing face 3
    // adds 8, so the start mask is 3. Bit 4 is female and bit 5 is male.
    QTest::newRow("face 1 released") << StartFilterMask << 1 << false << 1;
    QTest::newRow("face 3 pressed") << StartFilterMask << 3 << true << (3 | 8);
    QTest::newRow("male pressed") << 0 << 5 << true << 32;
    // Pressing sets the bit and releasing clears it, whatever the bit was before; no other bit
    // changes.
    QTest::newRow("pressed twice stays set") << 16 << 4 << true << 16;
    QTest::newRow("clearing a clear bit keeps the rest") << (1 | 32) << 4 << false << (1 | 32);
}

void TestOnlineRows::filterToggle()
{
    QFETCH(int, mask);
    QFETCH(int, bit);
    QFETCH(bool, down);
    QFETCH(int, after);
    QCOMPARE(FilterMaskAfterToggle(mask, bit, down), after);
}

void TestOnlineRows::compare_data()
{
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<QByteArray>("second");
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("ascending"); // the sign of the comparison under a positive key

    QTest::newRow("equal") << QByteArray("abc") << QByteArray("abc") << 1 << 0;
    QTest::newRow("letter case does not count") << QByteArray("aBc") << QByteArray("AbC") << 1 << 0;
    QTest::newRow("shorter first") << QByteArray("ab") << QByteArray("abc") << 1 << -1;
    // a folds to A (0x41), which comes before [ (0x5B), though a (0x61) is above it.
    QTest::newRow("folded before compared") << QByteArray("[") << QByteArray("a") << 1 << 1;
    // 0x81 is above 'z' (0x7A) only when bytes are read as unsigned.
    QTest::newRow("bytes compare unsigned") << QByteArray("\x81") << QByteArray("z") << 1 << 1;
    // ソ is 83 5C and ッ is 83 62: the trail byte b folds to B (0x42), below 0x5C.
    QTest::newRow("trail bytes fold") << QByteArray::fromStdString(A("ソ")) << QByteArray::fromStdString(A("ッ")) << 1 << 1;
    // The caption is compared as text, so "0000000002" comes before "0000000010".
    QTest::newRow("caption is column 0") << QByteArray("0000000002") << QByteArray("0000000010") << 0 << -1;
    // Column 6 is SubItems[5], which a caption-only row lacks, and a missing sub-item compares as
    // an empty string.
    QTest::newRow("missing column is empty") << QByteArray("<none>") << QByteArray("a") << 6 << -1;
    QTest::newRow("missing column equals empty") << QByteArray("<none>") << QByteArray("") << 6 << 0;
}

void TestOnlineRows::compare()
{
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, second);
    QFETCH(int, column);
    QFETCH(int, ascending);
    // Puts the text in SubItems[column - 1] with empty strings before it, and keeps the caption
    // fixed, so that only the chosen column differs; column 0 puts the text in the caption
    // instead.
    auto item = [column](const QByteArray& text) {
        if (text == "<none>")
            return row("0000000001");
        if (column == 0)
            return row(text.toStdString());
        std::vector<std::string> sub(static_cast<std::size_t>(column) - 1);
        sub.push_back(text.toStdString());
        return row("0000000001", sub);
    };
    const qx::ListItem a = item(first);
    const qx::ListItem b = item(second);
    auto sign = [](int n) { return (n > 0) - (n < 0); };
    const int up = SortKeyOf(column, 1);
    const int down = SortKeyOf(column, 0);
    QCOMPARE(sign(CompareOnlineRows(a, b, up)), ascending);
    // Swapping the rows must flip the sign, so the order is antisymmetric.
    QCOMPARE(sign(CompareOnlineRows(b, a, up)), -ascending);
    QCOMPARE(sign(CompareOnlineRows(a, b, down)), -ascending); // the first click on a heading descends
}

// Texts longer than a machine word, differing by case or by a byte at every
// place of the first two words and at the last: the order is the byte by
// byte one of their folded forms.
void TestOnlineRows::compareLongTexts()
{
    // Only a to z are folded, by subtracting 0x20, so '`', '{' and bytes from 0x80 upward keep
    // their values.
    auto folded = [](std::string text) {
        for (char& c : text)
            if (c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 0x20);
        return text;
    };
    // The base is 20 bytes long. Its neighbours of the letter ranges ('`', '{', '@', '[') and the
    // pair 83 62, whose trail byte b folds, are where careless folding would go wrong.
    const std::string base = "abcdefgh\x83\x62ijk`{@[\xFCz\x81";
    // The 8- and 16-byte prefixes end on word boundaries, and base + "a" is longer by one byte.
    std::vector<std::string> texts{base, base.substr(0, 8), base.substr(0, 16), base + "a"};
    // Each of the 20 places is given each of the 9 bytes, which makes 180 variants plus the 4
    // above. All 184 × 184 = 33856 ordered pairs are then checked.
    for (std::size_t at = 0; at < base.size(); ++at) {
        for (const char c : {'A', 'a', 'z', 'Z', '[', '`', '{', '\x81', '\xFC'}) {
            std::string text = base;
            text[at] = c;
            texts.push_back(text);
        }
    }
    auto sign = [](int n) { return (n > 0) - (n < 0); };
    for (const std::string& a : texts) {
        for (const std::string& b : texts) {
            const std::string x = folded(a);
            const std::string y = folded(b);
            // The bytes are compared unsigned, and a text that is a prefix of another sorts first;
            // the expected sign is -1, 0 or 1.
            const int expected = sign(std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end(), [](char p, char q) {
                                          return static_cast<unsigned char>(p) < static_cast<unsigned char>(q);
                                      })
                                          ? -1
                                          : (x == y ? 0 : 1));
            // Only the sign is checked, and a failure names the pair in hex.
            if (sign(CompareOnlineTexts(a, b)) != expected)
                QFAIL(qPrintable(QStringLiteral("%1 vs %2").arg(QByteArray::fromStdString(a).toHex(' '), QByteArray::fromStdString(b).toHex(' '))));
        }
    }
}

void TestOnlineRows::setFace_data()
{
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QString>("number");
    QTest::addColumn<int>("face");
    QTest::addColumn<QStringList>("after");
    QTest::addColumn<QString>("found"); // the face the store gives for the number afterwards
    // SetMemberFace removes the first line whose key matches the number and appends "number=face"
    // at the end.
    QTest::newRow("untagged number appended") << QStringList{"0000000009=3"} << "0000000002" << 1
                                              << QStringList{"0000000009=3", "0000000002=1"} << "1";
    QTest::newRow("tag moves to the end") << QStringList{"0000000002=2", "0000000009=3"} << "0000000002" << 0
                                          << QStringList{"0000000009=3", "0000000002=0"} << "0";
    // A number stored twice keeps its second line, which is then the one found.
    QTest::newRow("only the first of two lines goes") << QStringList{"0000000001=1", "0000000002=2", "0000000001=3"} << "0000000001" << 0
                                                      << QStringList{"0000000002=2", "0000000001=3", "0000000001=0"} << "3";
    // The key is matched ignoring case, and the new line takes the spelling the caller gave.
    QTest::newRow("number found without regard to case") << QStringList{"00000000AB=2"} << "00000000ab" << 3
                                                         << QStringList{"00000000ab=3"} << "3";
    // The key is compared whole, so a number that only starts with another number is a separate
    // member.
    QTest::newRow("a longer number is another member") << QStringList{"00000000012=1"} << "0000000001" << 2
                                                       << QStringList{"00000000012=1", "0000000001=2"} << "2";
}

void TestOnlineRows::setFace()
{
    QFETCH(QStringList, before);
    QFETCH(QString, number);
    QFETCH(int, face);
    QFETCH(QStringList, after);
    QFETCH(QString, found);
    MemberStore faces;
    for (const std::string& line : strings(before))
        faces.Append(line);
    SetMemberFace(faces, number.toStdString(), face);
    QCOMPARE(lines(faces), strings(after));
    // ValueOf gives the value of the first matching line.
    QCOMPARE(QString::fromStdString(std::string(faces.ValueOf(number.toStdString()))), found);
}

void TestOnlineRows::showProfile_data()
{
    QTest::addColumn<QStringList>("captions");
    QTest::addColumn<QString>("number");
    QTest::addColumn<int>("row");
    // ShowProfileText returns the index of the first row whose caption matches the number ignoring
    // case, or -1 when no row matches.
    QTest::newRow("row found") << QStringList{"0000000001", "0000000002"} << "0000000002" << 1;
    QTest::newRow("without regard to case") << QStringList{"00000000AB"} << "00000000ab" << 0;
    QTest::newRow("first of two rows") << QStringList{"0000000003", "0000000003"} << "0000000003" << 0;
    QTest::newRow("not listed") << QStringList{"0000000001"} << "0000000004" << -1;
}

void TestOnlineRows::showProfile()
{
    QFETCH(QStringList, captions);
    QFETCH(QString, number);
    QFETCH(int, row);
    std::vector<qx::ListItem> rows;
    for (const std::string& caption : strings(captions))
        rows.push_back(::row(caption, {"s"})); // fewer sub-items than the list has columns
    const std::vector<qx::ListItem> before = rows;
    QCOMPARE(ShowProfileText(rows, number.toStdString(), "profile"), row);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (static_cast<int>(i) != row) {
            QCOMPARE(rows[i].SubItems, before[i].SubItems);
            continue;
        }
        // The matched row is padded with empty strings up to SubItems[5], and the text is placed
        // there, while every other row is left untouched.
        QCOMPARE(rows[i].SubItems, (std::vector<std::string>{"s", "", "", "", "", "profile"}));
    }
}

QTEST_MAIN(TestOnlineRows)
#include "tst_onlinerows.moc"
