#pragma once
// Which rows of the member list hold a text the user looks for. A row is
// looked at as the list shows it: its number, place, theme and profile
// converted to Unicode, line breaks as blanks. Both sides are compared after
// NFKC normalisation and case folding, so full-width and half-width forms and
// letter case do not matter: "ＡＢＣ" finds "abc", "ｶﾀｶﾅ" finds "カタカナ".
// A text never matches across two cells.
//
// Each row's texts are folded once and kept until the rows change, so that
// narrowing again on every keystroke costs only the searching.

#include "ListItem.h"

#include <QString>
#include <vector>

class RowFinder {
public:
    // The list columns looked at: number, place, theme, profile.
    static constexpr int Columns[] = {0, 4, 5, 6};

    // NFKC, then case folding; line breaks become blanks, as the list shows them.
    static QString Fold(const QString& text);

    // Folds the texts of every row not yet folded, so that the next Match
    // only searches.
    void Prepare(const std::vector<qx::ListItem>& items) { foldRows(items); }
    // Forgets every row's folded texts, for when the rows were replaced or
    // reordered.
    void Forget() { m_folded.clear(); }
    // Forgets the folded texts of rows first to last.
    void RowsChanged(int first, int last);

    // For each item, whether one of its cells holds text; all rows when text
    // folds to nothing.
    std::vector<char> Match(const std::vector<qx::ListItem>& items, const QString& text);

private:
    void foldRows(const std::vector<qx::ListItem>& items);

    // Per row, the folded cells, each followed by a line break; null while
    // not yet folded.
    std::vector<QString> m_folded;
};
