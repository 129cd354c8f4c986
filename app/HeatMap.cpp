/*
 * Draws a member's 7 by 24 grid of hour cells and keeps the widget's accessible name and
 * description in step with the member shown. SetMember stores the number and cells, rewrites the
 * accessible text and then schedules a repaint; Clear is SetMember with an empty number and zeroed
 * cells. CellRect is the one layout rule: painting, hit testing and tooltips all use it, so they
 * agree on where each cell lies. A cell's tooltip is its CellTip text, escaped and wrapped as rich
 * text.
 */
#include "HeatMap.h"

#include "Cp932.h"

#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

using namespace history;

namespace {

// One character per row, Monday first; paintEvent takes row day's label with mid(day, 1).
const QString kDays = QStringLiteral("月火水木金土日");

// Blends each channel in a straight line: share 0 gives from, 1 gives to, and 0.25 from a red of
// 0.2 to 1.0 gives 0.4. Alpha is left at fromRgbF's default.
QColor mix(const QColor& from, const QColor& to, double share)
{
    return QColor::fromRgbF(float(from.redF() + (to.redF() - from.redF()) * share),
                            float(from.greenF() + (to.greenF() - from.greenF()) * share),
                            float(from.blueF() + (to.blueF() - from.blueF()) * share));
}

} // namespace

HeatMap::HeatMap(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("HeatMap"));
    // Lets the widget receive mouse moves with no button held.
    setMouseTracking(true);
    setFocusPolicy(Qt::TabFocus);
    Clear();
}

void HeatMap::Clear()
{
    SetMember({}, HourCells{});
}

void HeatMap::SetMember(const std::string& number, const HourCells& cells)
{
    m_number = qx::ToUnicode(number);
    m_cells = cells;
    describe();
    update();
}

void HeatMap::describe()
{
    // Falls back to a generic name while no number is set, as after Clear.
    setAccessibleName(m_number.isEmpty() ? tr("よく来る時間の表") : tr("%1 のよく来る時間の表").arg(m_number));
    QStringList best;
    // Each of the cells BestCells returns for a limit of 3 is put into words by CellTip, then
    // joined with the Japanese comma.
    for (const int cell : BestCells(m_cells, 3))
        best << qx::ToUnicode(CellTip(cell, m_cells[cell]));
    setAccessibleDescription(best.isEmpty() ? tr("よく来る時間はまだわかりません。")
                                            : tr("よく来る時間は %1。").arg(best.join(QStringLiteral("、"))));
}

int HeatMap::labelWidth() const
{
    // One day character plus 6 pixels; paintEvent draws the labels 4 pixels narrower, leaving a
    // gap before the grid.
    return fontMetrics().horizontalAdvance(QStringLiteral("月")) + 6;
}

QRect HeatMap::CellRect(int cell) const
{
    const int left = labelWidth();
    const int top = fontMetrics().height() + 2;
    // The width left after the labels is split 24 ways, but never below 4 pixels: a width of 500
    // with labels of 20 gives 480 / 24 = 20 per hour. At the 4 pixel floor the grid can run past
    // the widget's edge.
    const int w = std::max(4, (width() - left) / 24);
    const int h = std::max(4, (height() - top) / 7);
    // cell / 24 is the day row and cell % 24 the hour column, so cell 50 is Wednesday, hour 2.
    return QRect(left + (cell % 24) * w, top + (cell / 24) * h, w, h);
}

int HeatMap::CellAt(QPoint point) const
{
    // A plain scan of every cell; the header band, the label column and the pixels left over by
    // the integer division all give -1.
    for (int cell = 0; cell < CellCount; ++cell) {
        if (CellRect(cell).contains(point))
            return cell;
    }
    return -1;
}

QSize HeatMap::sizeHint() const
{
    // Asks for 18 pixels per hour and 16 per day beside the label column and header band.
    return QSize(labelWidth() + 24 * 18, fontMetrics().height() + 2 + 7 * 16);
}

void HeatMap::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QPalette& colours = palette();
    const QColor base = colours.color(QPalette::Base);
    const QColor highlight = colours.color(QPalette::Highlight);
    painter.setPen(colours.color(QPalette::WindowText));
    for (int day = 0; day < 7; ++day) {
        const QRect row = CellRect(day * 24);
        painter.drawText(QRect(0, row.top(), labelWidth() - 4, row.height()), Qt::AlignRight | Qt::AlignVCenter, kDays.mid(day, 1));
    }
    // An hour label every 3 hours, each given a text box three columns wide in the band above the
    // grid.
    for (int hour = 0; hour < 24; hour += 3) {
        const QRect column = CellRect(hour);
        painter.drawText(QRect(column.left(), 0, column.width() * 3, column.top()), Qt::AlignLeft | Qt::AlignBottom, QString::number(hour));
    }
    const QColor grid = colours.color(QPalette::Mid);
    for (int cell = 0; cell < CellCount; ++cell) {
        // Shrunk by one pixel so that the outline drawn by drawRect stays inside the cell's own
        // rect instead of overlapping the next cell.
        const QRect r = CellRect(cell).adjusted(0, 0, -1, -1);
        const HourCell& counts = m_cells[cell];
        if (counts.Fills > 0) {
            // Fills > 0 guards the division; 3 listed out of 4 fills gives 0.75 of the way to the
            // highlight colour.
            painter.fillRect(r, mix(base, highlight, double(counts.Listed) / counts.Fills));
        } else {
            painter.fillRect(r, base);
            painter.setPen(QPen(grid, 0));
            painter.drawLine(r.topLeft(), r.bottomRight());
        }
        painter.setPen(QPen(grid, 0));
        painter.drawRect(r);
    }
}

bool HeatMap::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        const int cell = CellAt(help->pos());
        // Outside every cell, any shown tip is hidden and the event counts as handled but ignored.
        if (cell < 0) {
            QToolTip::hideText();
            event->ignore();
            return true;
        }
        // Escaped and marked as rich text, so that nothing in it is taken as markup.
        QToolTip::showText(help->globalPos(), QStringLiteral("<qt>") + qx::ToUnicode(CellTip(cell, m_cells[cell])).toHtmlEscaped() + QStringLiteral("</qt>"),
                           this, CellRect(cell));
        return true;
    }
    return QWidget::event(event);
}
