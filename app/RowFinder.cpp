#include "RowFinder.h"

#include "Cp932.h"

namespace {

constexpr QChar kCellEnd = QLatin1Char('\n');

} // namespace

QString RowFinder::Fold(const QString& text)
{
    QString folded = text.normalized(QString::NormalizationForm_KC).toCaseFolded();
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
        folded = qx::ToUnicode(cells).normalized(QString::NormalizationForm_KC).toCaseFolded();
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
