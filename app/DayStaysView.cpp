/*
 * Draws the day view. DayStaysView holds a bar with Back, DayLabel and Forward, a notice, an
 * HourScale and a pool of DayStaysRow widgets. ShowDays and ShowMembers work out one label width
 * shared by all rows, call showRows to grow or hide the pool, and then Set each row; Clear hides
 * every row. Each row paints its face, its elided label and the 24-hour band, crosses the hours
 * that have no fill, and draws a bar or a mark for each StayPiece. A row shows a tooltip per piece
 * and passes Up and Down to its sibling rows, and Left and Right to the view's buttons, whose
 * clicks emit DayStepped.
 */
#include "DayStaysView.h"

#include "Cp932.h"
#include "Pictures.h"

#include <QHBoxLayout>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QStyleOptionFocusRect>
#include <QToolTip>
#include <QVarLengthArray>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

using namespace history;

namespace {

constexpr int kFaceSize = 16;

QString utf8(const std::string& text)
{
    return QString::fromStdString(text);
}

int rowHeight(const QFontMetrics& metrics)
{
    // The taller of the text and the face, plus one pixel above and one below, matching the
    // 1-pixel inset in TrackRect.
    return std::max(metrics.height(), kFaceSize) + 2;
}

// The hours above the rows, every third one, where the rows' hours begin.
class HourScale : public QWidget {
public:
    explicit HourScale(QWidget* parent) : QWidget(parent)
    {
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    void SetLabelWidth(int width)
    {
        m_labelWidth = width;
        update();
    }
    // Twelve pixels per hour, the same as DayStaysRow::sizeHint, so the scale is as wide as the
    // rows.
    QSize sizeHint() const override { return QSize(m_labelWidth + 24 * 12, fontMetrics().height() + 2); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::WindowText));
        // The same width as a row's track (width less label less 2), so each number sits over its
        // hour line. With a 288-pixel track, hour 3 lands at labelWidth + 36.
        const int width = this->width() - m_labelWidth - 2;
        for (int hour = 0; hour < 24; hour += 3) {
            const int left = m_labelWidth + width * hour / 24;
            // Each label gets an eighth of the band, which is the room between two labels.
            painter.drawText(QRect(left, 0, width / 8, height()), Qt::AlignLeft | Qt::AlignBottom, QString::number(hour));
        }
    }

private:
    int m_labelWidth = 0;
};

} // namespace

DayStaysRow::DayStaysRow(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("DayStaysRow"));
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void DayStaysRow::Set(const QString& label, const QIcon& face, DayRow row, int labelWidth)
{
    m_label = label;
    m_face = face;
    m_row = std::move(row);
    m_labelWidth = labelWidth;
    // The texts are made once because the per-piece tips and the row's accessible description both
    // use them.
    std::vector<std::string> texts;
    texts.reserve(m_row.Pieces.size());
    for (const StayPiece& piece : m_row.Pieces)
        texts.push_back(StayText(piece.Whole));
    m_tips.clear();
    for (const std::string& text : texts)
        m_tips.push_back(utf8(text));
    setAccessibleName(label);
    setAccessibleDescription(utf8(DayText(m_row, texts)));
    // A null label makes the next paint elide the new label again.
    m_shownLabel.clear();
    update();
}

QSize DayStaysRow::sizeHint() const
{
    return QSize(m_labelWidth + 24 * 12, rowHeight(fontMetrics()));
}

QRect DayStaysRow::TrackRect() const
{
    // The track is at least 24 pixels wide, so every hour keeps a pixel even in a narrow row.
    return QRect(m_labelWidth, 1, std::max(width() - m_labelWidth - 2, 24), height() - 2);
}

QRect DayStaysRow::PieceRect(std::size_t i) const
{
    const QRect track = TrackRect();
    const StayPiece& piece = m_row.Pieces[i];
    // From and To are multiplied by the track's width, so they are fractions of it: 0.5 on a
    // 288-pixel track lands 144 pixels in.
    const int from = track.left() + int(std::lround(piece.From * track.width()));
    const int to = track.left() + int(std::lround(piece.To * track.width()));
    if (piece.Mark())
        return QRect(from - 1, track.top(), 3, track.height());
    // A bar is at least 2 pixels wide and inset 3 pixels top and bottom.
    return QRect(from, track.top() + 3, std::max(to - from, 2), track.height() - 6);
}

int DayStaysRow::PieceAt(QPoint point) const
{
    // Searches from the last piece down, the reverse of the paint order, so the piece drawn on top
    // is the one found.
    for (std::size_t i = m_row.Pieces.size(); i-- > 0;) {
        // Two pixels of slack on each side make the thin marks easy to point at.
        if (PieceRect(i).adjusted(-2, 0, 2, 0).contains(point))
            return int(i);
    }
    return -1;
}

void DayStaysRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QPalette& colours = palette();
    int left = 2;
    if (!m_face.isNull()) {
        m_face.paint(&painter, QRect(left, (height() - kFaceSize) / 2, kFaceSize, kFaceSize));
        left += kFaceSize + 4;
    }
    painter.setPen(colours.color(QPalette::WindowText));
    // The room left for text after the face and a 4-pixel gap; it is clamped to zero so a narrow
    // label width cannot go negative.
    const int room = std::max(m_labelWidth - left - 4, 0);
    // Eliding is redone only after Set has cleared the cache or when the room has changed.
    if (m_shownLabel.isNull() || m_shownRoom != room) {
        m_shownRoom = room;
        m_shownLabel = fontMetrics().elidedText(m_label, Qt::ElideRight, room);
    }
    painter.drawText(QRect(left, 0, room, height()), Qt::AlignLeft | Qt::AlignVCenter, m_shownLabel);

    // The band of hours, a line between two hours, an hour without a fill
    // crossed.
    const QRect track = TrackRect();
    // One pixel smaller than the track, so its right and bottom edge lines fall inside the widget.
    const QRect band = track.adjusted(0, 0, -1, -1);
    painter.fillRect(band, colours.color(QPalette::Base));
    painter.setPen(QPen(colours.color(QPalette::Mid), 0));
    QVarLengthArray<QLine, 64> lines;
    lines.append(QLine(band.topLeft(), band.topRight()));
    lines.append(QLine(band.bottomLeft(), band.bottomRight()));
    for (int hour = 0; hour <= 24; ++hour) {
        // Hour 24 uses the band's right edge so the closing line is not drawn one pixel outside
        // it.
        const int x = hour < 24 ? track.left() + track.width() * hour / 24 : band.right();
        lines.append(QLine(x, band.top(), x, band.bottom()));
        // Filled is read for hours 0 to 23; an unfilled hour gets a diagonal from its top-left
        // corner to just before the next hour's bottom.
        if (hour < 24 && !m_row.Filled[std::size_t(hour)])
            lines.append(QLine(x, band.top(), track.left() + track.width() * (hour + 1) / 24 - 1, band.bottom()));
    }
    painter.drawLines(lines.data(), int(lines.size()));
    const QColor bar = colours.color(QPalette::Highlight);
    // Bars are filled after the lines so the stays cover the grid.
    for (std::size_t i = 0; i < m_row.Pieces.size(); ++i)
        painter.fillRect(PieceRect(i), bar);

    if (hasFocus()) {
        QStyleOptionFocusRect option;
        option.initFrom(this);
        option.rect = rect();
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
    }
}

bool DayStaysRow::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        const int piece = PieceAt(help->pos());
        // Outside both the pieces and the track, over the label, no tip is shown.
        if (piece < 0 && !TrackRect().contains(help->pos())) {
            QToolTip::hideText();
            event->ignore();
            return true;
        }
        // Over a piece the tip is its stay's text; over an empty part of the track it is the whole
        // row's description.
        const QString tip = piece >= 0 ? m_tips[std::size_t(piece)] : accessibleDescription();
        // Passing the area makes Qt hide the tip once the pointer leaves it.
        const QRect area = piece >= 0 ? PieceRect(std::size_t(piece)) : TrackRect();
        // Marked as rich text and escaped, so that nothing in it is taken as markup.
        QToolTip::showText(help->globalPos(), QStringLiteral("<qt>") + tip.toHtmlEscaped() + QStringLiteral("</qt>"), this, area);
        return true;
    }
    return QWidget::event(event);
}

void DayStaysRow::keyPressEvent(QKeyEvent* event)
{
    // Up and Down go from row to row; Left and Right step the day where one
    // day is shown.
    const int key = event->key();
    if (key == Qt::Key_Up || key == Qt::Key_Down) {
        std::vector<DayStaysRow*> rows;
        // Only visible rows are collected, in the parent's child order, so the pool's hidden rows
        // are skipped.
        for (DayStaysRow* row : parentWidget()->findChildren<DayStaysRow*>(Qt::FindDirectChildrenOnly))
            if (row->isVisibleTo(parentWidget()))
                rows.push_back(row);
        const auto at = std::find(rows.begin(), rows.end(), this) - rows.begin();
        const auto next = at + (key == Qt::Key_Up ? -1 : 1);
        // At the first or last row the key is taken and does nothing.
        if (next >= 0 && next < std::ptrdiff_t(rows.size()))
            rows[std::size_t(next)]->setFocus(Qt::OtherFocusReason);
        return;
    }
    if (key == Qt::Key_Left || key == Qt::Key_Right) {
        // Walks up the parents until it finds the view, rather than assuming the direct parent is
        // the view.
        for (QWidget* up = parentWidget(); up; up = up->parentWidget()) {
            if (auto* view = qobject_cast<DayStaysView*>(up)) {
                QToolButton* button = key == Qt::Key_Left ? view->Back : view->Forward;
                // Only a visible, enabled button is clicked. In the one-member layout the bar is
                // hidden, and at either limit of the day range the button is disabled, so in both
                // cases the key does nothing.
                if (button->isVisibleTo(view) && button->isEnabled())
                    button->click();
                return;
            }
        }
    }
    QWidget::keyPressEvent(event);
}

DayStaysView::DayStaysView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("DayStays"));
    setAccessibleName(tr("日ごとの記録"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);

    m_bar = new QWidget(this);
    auto* bar = new QHBoxLayout(m_bar);
    bar->setContentsMargins(0, 0, 0, 0);
    Back = new QToolButton(m_bar);
    Back->setObjectName(QStringLiteral("DayBack"));
    Back->setArrowType(Qt::LeftArrow);
    Back->setToolTip(tr("前の日"));
    Back->setAccessibleName(Back->toolTip());
    DayLabel = new QLabel(m_bar);
    DayLabel->setObjectName(QStringLiteral("DayLabel"));
    DayLabel->setTextFormat(Qt::PlainText);
    DayLabel->setAlignment(Qt::AlignCenter);
    // Sized for a sample day label so the arrows do not move as the date text changes.
    DayLabel->setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("00/00 (日)")) + 8);
    Forward = new QToolButton(m_bar);
    Forward->setObjectName(QStringLiteral("DayForward"));
    Forward->setArrowType(Qt::RightArrow);
    Forward->setToolTip(tr("次の日"));
    Forward->setAccessibleName(Forward->toolTip());
    bar->addWidget(Back);
    bar->addWidget(DayLabel);
    bar->addWidget(Forward);
    bar->addStretch(1);
    // Each click becomes one step, -1 or +1, which DayStays applies to its day.
    connect(Back, &QToolButton::clicked, this, [this] { emit DayStepped(-1); });
    connect(Forward, &QToolButton::clicked, this, [this] { emit DayStepped(1); });
    layout->addWidget(m_bar);
    // Hidden until ShowMembers; ShowDays and Clear hide it again.
    m_bar->hide();

    MoreNotice = new QLabel(tr("8 人まで表示しています"), this);
    MoreNotice->setObjectName(QStringLiteral("DayMoreNotice"));
    MoreNotice->setTextFormat(Qt::PlainText);
    layout->addWidget(MoreNotice);
    MoreNotice->hide();

    m_scale = new HourScale(this);
    layout->addWidget(m_scale);
    m_rowsLayout = new QVBoxLayout;
    m_rowsLayout->setSpacing(0);
    layout->addLayout(m_rowsLayout);
    layout->addStretch(1);
}

std::vector<DayStaysRow*> DayStaysView::Rows() const
{
    // Only the first m_shown rows of the pool are the ones on screen.
    return std::vector<DayStaysRow*>(m_rows.begin(), m_rows.begin() + std::ptrdiff_t(m_shown));
}

void DayStaysView::showRows(std::size_t count, int labelWidth)
{
    // Rows are made only when the pool is too small and are never deleted; rows beyond count are
    // hidden for reuse.
    while (m_rows.size() < count) {
        auto* row = new DayStaysRow(this);
        m_rowsLayout->addWidget(row);
        m_rows.push_back(row);
    }
    for (std::size_t i = 0; i < m_rows.size(); ++i)
        m_rows[i]->setVisible(i < count);
    m_shown = count;
    // The scale takes the same label width so its hours line up with the rows' bands.
    static_cast<HourScale*>(m_scale)->SetLabelWidth(labelWidth);
}

void DayStaysView::ShowDays(const std::string& number, std::vector<DayRow> days)
{
    setAccessibleName(tr("%1 の日ごとの記録").arg(qx::ToUnicode(number)));
    m_bar->hide();
    MoreNotice->hide();
    const int labelWidth = fontMetrics().horizontalAdvance(QStringLiteral("00/00 (日)")) + 8;
    showRows(days.size(), labelWidth);
    for (std::size_t i = 0; i < days.size(); ++i) {
        const QString label = utf8(history::DayLabel(days[i].Day));
        // A single member's rows carry no face, so the label starts at the left edge.
        m_rows[i]->Set(label, {}, std::move(days[i]), labelWidth);
    }
}

void DayStaysView::ShowMembers(const LocalDay& day, std::vector<Member> members, bool more, bool canBack, bool canForward)
{
    const QString label = utf8(history::DayLabel(day));
    setAccessibleName(tr("%1 の記録").arg(label));
    DayLabel->setText(label);
    Back->setEnabled(canBack);
    Forward->setEnabled(canForward);
    m_bar->show();
    MoreNotice->setVisible(more);
    std::vector<QString> numbers;
    int widest = 0;
    for (const Member& member : members) {
        numbers.push_back(qx::ToUnicode(member.Number));
        widest = std::max(widest, fontMetrics().horizontalAdvance(numbers.back()));
    }
    // Margin, face, gap, the widest number capped at 16 average characters, then padding. For
    // example, a widest number of 90 pixels under a 112-pixel cap gives 2 + 16 + 4 + 90 + 8 = 120.
    const int labelWidth = 2 + kFaceSize + 4 + std::min(widest, fontMetrics().averageCharWidth() * 16) + 8;
    showRows(members.size(), labelWidth);
    for (std::size_t i = 0; i < members.size(); ++i)
        m_rows[i]->Set(numbers[i], SmallImage(std::clamp(members[i].Face, 0, 3)), std::move(members[i].Row), labelWidth);
}

void DayStaysView::Clear()
{
    setAccessibleName(tr("日ごとの記録"));
    m_bar->hide();
    MoreNotice->hide();
    showRows(0, 0);
}
