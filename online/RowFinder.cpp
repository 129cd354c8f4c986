#include "RowFinder.h"

#include "Cp932.h"

#include <algorithm>

namespace {

// What a character becomes under NFKC and case folding when it needs no
// look at its neighbours, or -1. Such a character is a starter that nothing
// before it can combine with, so the text can be cut before it; only a
// combining character after it can change it. These are the characters most
// member texts are made of: ASCII and its full-width forms, kana and the
// common ideographs.
int foldedAlone(char16_t c)
{
    if (c < 0x80)
        return c >= u'A' && c <= u'Z' ? c + 0x20 : c;
    if ((c >= 0x3041 && c <= 0x3096) || (c >= 0x30A1 && c <= 0x30FC) || (c >= 0x4E00 && c <= 0x9FFF) || c == 0x3001 || c == 0x3002)
        return c;
    if (c >= 0xFF01 && c <= 0xFF5E) // full-width ASCII
        return foldedAlone(static_cast<char16_t>(c - 0xFEE0));
    if (c == 0x3000) // the ideographic space
        return u' ';
    return -1;
}

// NFKC, then case folding. Qt's normalisation is slow on Japanese text (a
// single full-width letter sends the rest of the text through decomposition
// and composition), so only the stretches that need it go through it: each
// run of other characters together with the character before it, which that
// run may combine with.
QString normalizeAndFold(QStringView text)
{
    const qsizetype size = text.size();
    QString out(size, Qt::Uninitialized);
    char16_t* to = reinterpret_cast<char16_t*>(out.data());
    qsizetype length = 0;
    qsizetype i = 0;
    while (i < size) {
        const int alone = foldedAlone(text[i].unicode());
        if (alone >= 0 && (i + 1 == size || foldedAlone(text[i + 1].unicode()) >= 0)) {
            to[length++] = static_cast<char16_t>(alone);
            ++i;
            continue;
        }
        qsizetype end = i + 1;
        while (end < size && foldedAlone(text[end].unicode()) < 0)
            ++end;
        const QString part = text.mid(i, end - i).toString().normalized(QString::NormalizationForm_KC).toCaseFolded();
        // A part may come out longer than it went in (㍻ is two characters).
        if (length + part.size() + (size - end) > out.size()) {
            out.resize(length + part.size() + (size - end));
            to = reinterpret_cast<char16_t*>(out.data());
        }
        std::copy(part.utf16(), part.utf16() + part.size(), to + length);
        length += part.size();
        i = end;
    }
    out.truncate(length);
    return out;
}

} // namespace

QString RowFinder::Fold(const QString& text)
{
    QString folded = normalizeAndFold(text);
    for (QChar& c : folded)
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n'))
            c = QLatin1Char(' ');
    return folded;
}

void RowFinder::RowsChanged(int first, int last)
{
    for (int row = std::max(first, 0); row <= last && static_cast<std::size_t>(row) < m_folded.size(); ++row)
        m_folded[static_cast<std::size_t>(row)] = QString();
}

void RowFinder::foldRows(const std::vector<qx::ListItem>& items)
{
    m_folded.resize(items.size());
    std::string cells;
    for (std::size_t row = 0; row < items.size(); ++row) {
        QString& folded = m_folded[row];
        if (!folded.isNull())
            continue;
        // One conversion per row: the byte 0x0A that ends each cell is never
        // part of a double-byte character, and the cells' own line breaks
        // become blanks before it is put in.
        cells.clear();
        for (const int column : Columns) {
            const std::size_t start = cells.size();
            cells += items[row].Text(column);
            for (std::size_t i = start; i < cells.size(); ++i)
                if (cells[i] == '\r' || cells[i] == '\n')
                    cells[i] = ' ';
            cells += '\n';
        }
        // Normalising the row whole cannot join characters across cells: a
        // line break combines with nothing.
        folded = normalizeAndFold(qx::ToUnicode(cells));
    }
}

std::vector<char> RowFinder::Match(const std::vector<qx::ListItem>& items, const QString& text)
{
    const QString needle = Fold(text);
    std::vector<char> shown(items.size(), 1);
    if (needle.isEmpty())
        return shown;
    foldRows(items);
    for (std::size_t row = 0; row < items.size(); ++row)
        shown[row] = m_folded[row].contains(needle) ? 1 : 0;
    return shown;
}
