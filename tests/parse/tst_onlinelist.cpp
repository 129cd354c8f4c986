// The people-list scan on small pages written for each behaviour. Rows come
// out as "number|state|sex|age|place|theme" lines in code page 932, so each
// case is one comparison of exact bytes.

#include "OnlineList.h"

#include <QtTest>

namespace {

// Code page 932 texts the scan writes.
#define FREE "\x8E\xA9"   // 自
#define BUSY "\x96\x5A"   // 忙
#define FEMALE "\x8F\x97" // 女
#define MALE "\x92\x6A"   // 男
#define UNKNOWN "\x81\x48" // ？
#define DECADE "\x91\xE3" // 代
#define YEARS "\x8D\xCE"  // 歳
#define PLACE "\x95\x5C\x8E\xA6" // 表示: a trail byte 0x5C
#define THEME "\x83\x5C\x83\x74\x83\x67" // ソフト: trail bytes 0x5C, t, g

// A table marker and a heading row; the scan never lists the first row after the marker, so cases
// built on kHead list only their member rows.
const char* const kHead = "<html><table border=1>\r\n<tr><th>state</th><th>number</th></tr>\r\n";

QByteArray member(const QByteArray& number, const QByteArray& sex = "male.gif", const QByteArray& state = "<img src=on.gif>")
{
    // A six-cell row: state, number, sex image, age "20" with the age_dai.gif image, place and
    // theme. With the defaults it scans to row1 in scan_data.
    return "<tr><td>" + state + "</td><td>" + number + "</td><td><img src=" + sex +
           "></td><td>20<img src=age_dai.gif></td><td>" PLACE "</td><td>" THEME "</td></tr>\r\n";
}

QByteArray scan(const QByteArray& page)
{
    // An empty result means no table marker was found, and shows as "<no table>". A table with no
    // rows gives empty output instead.
    const auto members = ScanMembers(page.toStdString());
    if (!members)
        return "<no table>";
    QByteArray out;
    for (const ListedMember& row : *members)
        for (const std::string* field : {&row.Number, &row.State, &row.Sex, &row.Age, &row.Place, &row.Theme})
            out += QByteArray::fromStdString(*field) + (field == &row.Theme ? "\n" : "|");
    return out;
}

} // namespace

class TestOnlineList : public QObject {
    Q_OBJECT

private slots:
    void scan_data();
    void scan();
    void windowEndsAt99999BytesFromTable_data();
    void windowEndsAt99999BytesFromTable();
    void markersFoundAtEveryBlockOffset_data();
    void markersFoundAtEveryBlockOffset();
    void scanIsOnePassOverLargePages();
};

void TestOnlineList::scan_data()
{
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<QByteArray>("rows");
    const QByteArray row1 = "0000000001|" FREE "|" MALE "|20" DECADE "|" PLACE "|" THEME "\n";

    QTest::newRow("no table") << QByteArray("HTTP/1.0 404\r\n\r\n<tr><td>x</td></tr>") << QByteArray("<no table>");
    QTest::newRow("empty response") << QByteArray() << QByteArray("<no table>");
    QTest::newRow("one member") << QByteArray(kHead) + member("0000000001") + "</table>" << row1;
    // The first row after "<table>" is skipped as the heading even though it is a member row, so
    // only 0000000001 is listed.
    QTest::newRow("heading row never listed, even a member row")
        << "<table>" + member("0000000009") + member("0000000001") << row1;
    QTest::newRow("table but no row") << QByteArray("<table></table>") << QByteArray();
    QTest::newRow("heading row only") << QByteArray(kHead) << QByteArray();
    // Row and cell tags are matched case-sensitively, so upper-case ones yield no rows.
    QTest::newRow("upper-case tags") << QByteArray(kHead) + member("0000000001").toUpper() << QByteArray();
    QTest::newRow("attributed cell tags")
        << QByteArray(kHead) + "<tr><td class=a>1</td><td class=a>2</td><td class=a>3</td><td class=a>4</td><td class=a>5</td><td class=a>6</td></tr>"
        << QByteArray();
    QTest::newRow("upper-case TABLE is not the marker") << QByteArray("<TABLE>") + member("0000000002") + member("0000000001")
                                                      << QByteArray("<no table>");
    // "table" is searched as plain text, so "portable" counts as the marker and "<tr>x</tr>" is
    // then skipped as the heading.
    QTest::newRow("table inside a word counts") << QByteArray("<p>portable</p><tr>x</tr>") + member("0000000001") << row1;
    // The five-cell row takes the next row's first cell, "<img src=on.gif>", as its theme, which
    // uses up row 0000000002; 0000000003 is listed next. "female" gives the female sex, and
    // "30<b>" without age_dai gives years.
    QTest::newRow("five-cell row borrows from the next")
        << QByteArray(kHead) + "<tr><td>on.gif</td><td>0000000001</td><td>female</td><td>30<b></td><td>P</td></tr>\r\n" +
               member("0000000002") + member("0000000003")
        << QByteArray("0000000001|" FREE "|" FEMALE "|30" YEARS "|P|<img src=on.gif>\n"
                      "0000000003|" FREE "|" MALE "|20" DECADE "|" PLACE "|" THEME "\n");
    QTest::newRow("female before male") << QByteArray(kHead) + member("0000000001", "female.gif") + member("0000000002", "x.gif")
                                        << QByteArray("0000000001|" FREE "|" FEMALE "|20" DECADE "|" PLACE "|" THEME "\n"
                                                      "0000000002|" FREE "|" UNKNOWN "|20" DECADE "|" PLACE "|" THEME "\n");
    QTest::newRow("busy state") << QByteArray(kHead) + member("0000000001", "male.gif", "<img src=off.gif>")
                                << QByteArray("0000000001|" BUSY "|" MALE "|20" DECADE "|" PLACE "|" THEME "\n");
    // Digits before the age cell's first '<' are kept. Row 2's "40" has no '<' and loses its
    // digits. An age_dai anywhere in the cell chooses the decade form.
    QTest::newRow("age in years, age without markup, markup first")
        << QByteArray(kHead) + "<tr><td></td><td>1</td><td></td><td>25<img src=age.gif></td><td></td><td></td></tr>" +
               "<tr><td></td><td>2</td><td></td><td>40</td><td></td><td></td></tr>" +
               "<tr><td></td><td>3</td><td></td><td><i>age_dai</i></td><td></td><td></td></tr>"
        << QByteArray("1|" BUSY "|" UNKNOWN "|25" YEARS "||\n2|" BUSY "|" UNKNOWN "|" YEARS "||\n3|" BUSY "|" UNKNOWN "|" DECADE "||\n");
    // Whitespace around the number, CR and LF included, is trimmed; place and theme keep theirs.
    QTest::newRow("number trimmed, place and theme not")
        << QByteArray(kHead) + "<tr><td></td><td>\r\n 0000000001 \r\n</td><td></td><td></td><td> \r\nP </td><td>\nT</td></tr>"
        << QByteArray("0000000001|" BUSY "|" UNKNOWN "|" YEARS "| \r\nP |\nT\n");
    QTest::newRow("last row without its end is listed")
        << QByteArray(kHead) + "<tr><td></td><td>1</td><td></td><td></td><td></td><td>T</td>" << QByteArray("1|" BUSY "|" UNKNOWN "|" YEARS "||T\n");
    // A final row that breaks off inside a cell is dropped; the next case shows a row lacking only
    // "</tr>" is still listed.
    QTest::newRow("row cut off is not listed") << QByteArray(kHead) + member("0000000001") + "<tr><td>a</td><td>b" << row1;
    QTest::newRow("rows of a later table are read too")
        << QByteArray(kHead) + member("0000000001") + "</table><table><tr><td></td><td>x</td><td></td><td></td><td></td><td></td></tr>"
        << row1 + "x|" BUSY "|" UNKNOWN "|" YEARS "||\n";
    QTest::newRow("a number listed twice is given twice")
        << QByteArray(kHead) + member("0000000001") + member("0000000001") << row1 + row1;
    // member(" ") trims to an empty number, and the row is still listed.
    QTest::newRow("empty number listed") << QByteArray(kHead) + member(" ") << QByteArray("|" FREE "|" MALE "|20" DECADE "|" PLACE "|" THEME "\n");
    QTest::newRow("entities and markup kept") << QByteArray(kHead) + "<tr><td></td><td>1</td><td></td><td></td><td>&amp;<b>x</b></td><td></td></tr>"
                                              << QByteArray("1|" BUSY "|" UNKNOWN "|" YEARS "|&amp;<b>x</b>|\n");
}

void TestOnlineList::scan()
{
    QFETCH(QByteArray, page);
    QFETCH(QByteArray, rows);
    QCOMPARE(::scan(page), rows);
}

void TestOnlineList::windowEndsAt99999BytesFromTable_data()
{
    // The second row's last "</td>" ends at the window's last byte, or is
    // pushed over that edge by overrun bytes.
    QTest::addColumn<int>("overrun");
    QTest::addColumn<int>("rows");
    QTest::newRow("row ending at the last byte is listed") << 0 << 2;
    QTest::newRow("row crossing the end by one byte is not") << 1 << 1;
    QTest::newRow("marker starting at the last byte is not found") << 4 << 1;
    QTest::newRow("marker wholly beyond the window is not found") << 5 << 1;
}

void TestOnlineList::windowEndsAt99999BytesFromTable()
{
    QFETCH(int, overrun);
    QFETCH(int, rows);
    // The status line and "xx" come before the table, so the window is counted from where "table"
    // is found, not from byte 0.
    QByteArray page = "HTTP/1.0 200 OK\r\n\r\nxx" + QByteArray(kHead) + member("0000000001");
    const QByteArray second = "<tr><td></td><td>2</td><td></td><td></td><td></td><td>T</td>";
    const qsizetype tableAt = page.indexOf("table");
    // The bytes from "table" to the end, plus padding, plus the second row total 99999 + overrun.
    // At 0 the row's last byte is the window's last; at 4 the final 5-byte "</td>" starts on that
    // last byte.
    const qsizetype padding = 99999 - (page.size() - tableAt) - second.size() + overrun;
    page += QByteArray(padding, ' ') + second + "</tr>";
    QCOMPARE(::scan(page).count('\n'), rows);
}

void TestOnlineList::markersFoundAtEveryBlockOffset_data()
{
    // The scan looks for "<" many bytes at a time; moving the rows by every
    // offset up to past such a block puts each marker across each boundary,
    // a cell's "</td>" in the same block as its "<td>" or the next one.
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<QByteArray>("rows");
    const QByteArray rows = "0000000001|" FREE "|" MALE "|20" DECADE "|" PLACE "|" THEME "\n"
                            "2|" BUSY "|" UNKNOWN "|" YEARS "|a<b|\n";
    // Shifts 0 to 130 move the rows past every block boundary. The stray '<' bytes are false
    // leads: the lone "<" state cell gives busy, "<<" gives a bare years age, and "a<b" stays as
    // the place.
    for (int shift = 0; shift <= 130; ++shift) {
        const QByteArray page = kHead + QByteArray(shift, '<') + member("0000000001") +
                                "<tr><td><</td><td>2</td><td></td><td><<</td><td>a<b</td><td></td></tr><";
        QTest::addRow("rows moved by %d bytes", shift) << page << rows;
    }
}

void TestOnlineList::markersFoundAtEveryBlockOffset()
{
    QFETCH(QByteArray, page);
    QFETCH(QByteArray, rows);
    QCOMPARE(::scan(page), rows);
}

void TestOnlineList::scanIsOnePassOverLargePages()
{
    // Rows without end markers and cells far apart: a scan that searched from
    // the start again or copied the rest at every cut would take minutes here.
    QByteArray page = kHead;
    // Each row is numbered by the page size so far, and rows are added until about 99000 bytes,
    // keeping them inside the window.
    while (page.size() < 99000)
        page += member(QByteArray::number(page.size()));
    // Five million bytes with no '<' follow, beyond the window.
    page += QByteArray(5'000'000, 'x');
    // Every "</tr>" except the heading row's ends a listed member.
    QCOMPARE(::scan(page).count('\n'), page.count("</tr>") - 1);
}

QTEST_APPLESS_MAIN(TestOnlineList)
#include "tst_onlinelist.moc"
