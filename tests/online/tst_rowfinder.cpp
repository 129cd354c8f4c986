// Which rows the find box keeps: a table of texts typed against a few rows
// whose cells hold full-width and half-width forms, both letter cases, and
// double-byte characters with trail bytes 0x5C and a-z.

#include "Cp932.h"
#include "RowFinder.h"

#include <QtTest>

namespace {

// A turns a QString into the code-page 932 bytes the rows hold, so each cell carries real
// double-byte sequences, including the trail bytes the cases below depend on.
std::string A(const QString& text)
{
    return qx::FromUnicode(text);
}

// Cells: number, state, sex, age, place, theme, profile.
qx::ListItem row(const char* number, const QString& age, const QString& place, const QString& theme, const std::string& profile)
{
    // Cells go in the order number, state, sex, age, place, theme, profile. The state cell is left
    // empty and sex is always 男. The profile goes in unconverted, so a caller can pass raw bytes
    // such as "line1\nline2".
    return {number, {"", A(QStringLiteral("男")), A(age), A(place), A(theme), profile}, 0, 0};
}

// Each call builds fresh rows, so when changedRowIsFoldedAgain edits its copy, no other case is
// affected.
std::vector<qx::ListItem> rows()
{
    return {
        // かﾞ: a half-width voiced mark after a full-width kana.
        row("0000000378", QStringLiteral("２０代"), QStringLiteral("北海道"), QStringLiteral("なんでもＯＫ"), A(QStringLiteral("ABC Def かﾞんばる"))),
        // ｶﾀｶﾅ as half-width bytes; 表 ends in 0x5C.
        row("0000001234", QStringLiteral("３０"), QStringLiteral("東京都"), QStringLiteral("ｶﾀｶﾅ歓迎"), A(QStringLiteral("表示テスト"))),
        row("0000012345", QStringLiteral("４０"), QStringLiteral("ソウル"), QStringLiteral("ガイド"), "line1\nline2"),
    };
}

// Gives one character per row: '1' where Match returned a nonzero entry, '.' where it returned
// zero. Three rows with only the first shown read "1..".
QString shownRows(const std::vector<char>& shown)
{
    QString text;
    for (const char s : shown)
        text += s ? QLatin1Char('1') : QLatin1Char('.');
    return text;
}

} // namespace

class TestRowFinder : public QObject {
    Q_OBJECT

private slots:
    void match_data();
    void match();
    void changedRowIsFoldedAgain();
    void foldIsNfkcThenCaseFolding_data();
    void foldIsNfkcThenCaseFolding();
};

void TestRowFinder::match_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    QTest::newRow("empty text shows every row") << QString() << "111";
    QTest::newRow("part of a number") << "378" << "1..";
    // Row 2's number 0000012345 contains 12345 once the full-width digits are folded; row 1's
    // 0000001234 does not.
    QTest::newRow("full-width digits typed") << QStringLiteral("１２３４５") << "..1";
    QTest::newRow("full-width letters in the cell") << "ok" << "1..";
    QTest::newRow("upper case typed") << "DEF" << "1..";
    QTest::newRow("full-width upper case typed") << QStringLiteral("ａｂｃ") << "1..";
    // NFKC maps half-width katakana to full width, so the typed カタカナ meets row 1's ｶﾀｶﾅ.
    QTest::newRow("half-width katakana in the cell") << QStringLiteral("カタカナ") << ".1.";
    QTest::newRow("half-width katakana with a voiced mark typed") << QStringLiteral("ｶﾞｲﾄﾞ") << "..1";
    // NFKC composes か followed by the half-width voiced mark into が, so がん is found in row 0's
    // かﾞんばる.
    QTest::newRow("half-width voiced mark joins the kana before it") << QStringLiteral("がん") << "1..";
    QTest::newRow("hiragana is not katakana") << QStringLiteral("かたかな") << "...";
    QTest::newRow("place") << QStringLiteral("東京") << ".1.";
    QTest::newRow("profile with trail byte 0x5C") << QStringLiteral("表示") << ".1.";
    // ＼ folds to an ASCII backslash. That byte value occurs only as the trail byte of 表 in row 1,
    // so the cells must be compared as characters, not bytes.
    QTest::newRow("trail byte 0x5C is no backslash") << QStringLiteral("＼") << "...";
    QTest::newRow("trail bytes n and j are no letters") << "j" << "...";
    // Row 2's profile holds "line1\nline2"; the typed space finds it, so the newline compares as a
    // blank.
    QTest::newRow("line break in a cell reads as a blank") << "line1 line2" << "..1";
    // 北海道 and なんでも sit in adjacent cells of row 0, yet no row is shown: each cell is matched on
    // its own.
    QTest::newRow("never across two cells") << QStringLiteral("北海道なんでも") << "...";
    // ２０ appears only in row 0's age cell, and nothing is shown.
    QTest::newRow("age is not looked at") << QStringLiteral("２０") << "...";
    QTest::newRow("text matching nothing") << QStringLiteral("存在しない") << "...";
}

void TestRowFinder::match()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);
    RowFinder finder;
    // A new RowFinder for each case, so nothing folded in an earlier case carries over.
    QCOMPARE(shownRows(finder.Match(rows(), text)), shown);
}

void TestRowFinder::changedRowIsFoldedAgain()
{
    std::vector<qx::ListItem> items = rows();
    RowFinder finder;
    // ＮＥＷ folds to "new", which no row holds yet.
    QCOMPARE(shownRows(finder.Match(items, QStringLiteral("ＮＥＷ"))), "...");
    items[2].SubItems[5] = "new profile";
    // After row 2's profile is changed to "new profile" and RowsChanged names row 2 as both first
    // and last changed row, the next Match must show that row.
    finder.RowsChanged(2, 2);
    QCOMPARE(shownRows(finder.Match(items, QStringLiteral("ＮＥＷ"))), "..1");
}

void TestRowFinder::foldIsNfkcThenCaseFolding_data()
{
    // Texts where a character combines with, or splits from, its neighbours.
    QTest::addColumn<QString>("text");
    QTest::newRow("full-width letters and digits") << QStringLiteral("ＡＢＣａｂｃ０１２");
    QTest::newRow("half-width kana with voiced marks") << QStringLiteral("ｶﾞｷﾞﾊﾟﾋﾟ");
    QTest::newRow("voiced mark after a full-width kana") << QStringLiteral("かﾞきﾟ");
    QTest::newRow("voiced mark first") << QStringLiteral("ﾞか");
    QTest::newRow("combining accent after ASCII") << QStringLiteral("Cafe\u0301");
    QTest::newRow("squared and circled forms") << QStringLiteral("㍻①㌔");
    QTest::newRow("letters that fold to two") << QStringLiteral("STRAßE ﬁ");
    QTest::newRow("ideographic space and spacing marks") << QStringLiteral("漢字\u3000゛゜ー");
    QTest::newRow("Hangul jamo") << QStringLiteral("\u1100\u1161\u11A8");
}

void TestRowFinder::foldIsNfkcThenCaseFolding()
{
    QFETCH(QString, text);
    // For each text, Fold must equal Qt's NFKC followed by case folding, applied in that order.
    // For example, ß folds to "ss" and ﬁ becomes "fi", so lengths change.
    QCOMPARE(RowFinder::Fold(text), text.normalized(QString::NormalizationForm_KC).toCaseFolded());
}

QTEST_APPLESS_MAIN(TestRowFinder)
#include "tst_rowfinder.moc"
