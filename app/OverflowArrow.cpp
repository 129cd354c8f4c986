/*
 * Provides a two-chevron overflow icon drawn by a QIconEngine at any size instead of from an image
 * file. pixmap fits the drawing into the largest box of its proportions, mirrors it for
 * right-to-left or turns it downward for vertical, and colours it with the tool-button palette's
 * text colour. It then caches the image in QPixmapCache. paint asks pixmap for device pixels and
 * centres the result. The engine holds only orientation and direction, so clone copies those two.
 */
#include "OverflowArrow.h"

#include <QApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPalette>
#include <QPixmapCache>

namespace {

// The overflow arrow is laid out in a box of 16 x 10 units, pointing right;
// other directions are that drawing turned or mirrored.
constexpr qreal kArrowLength = 16;
constexpr qreal kArrowWidth = 10;

class OverflowArrowEngine : public QIconEngine {
public:
    OverflowArrowEngine(Qt::Orientation orientation, Qt::LayoutDirection direction)
        : m_orientation(orientation)
        , m_direction(direction)
    {
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        // The application's ratio is used when the painter has no device.
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatio() : qApp->devicePixelRatio();
        // For example, a 16 x 16 rect at ratio 2 asks for 32 x 32. actualSize cuts that to 32 x
        // 20, which is shown as 16 x 10 and centred with 3 units above and below.
        QPixmap drawn = pixmap((QSizeF(rect.size()) * ratio).toSize(), mode, state);
        drawn.setDevicePixelRatio(ratio);
        const QSizeF shown = QSizeF(drawn.size()) / ratio;
        painter->drawPixmap(QPointF(rect.x() + (rect.width() - shown.width()) / 2, rect.y() + (rect.height() - shown.height()) / 2), drawn);
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State) override
    {
        const QSize box = actualSize(size, mode, QIcon::Off);
        if (box.isEmpty())
            return QPixmap();
        const QColor colour = QApplication::palette("QToolButton").color(mode == QIcon::Disabled ? QPalette::Disabled : QPalette::Active,
                                                                          QPalette::ButtonText);
        // The key holds everything that changes the image, including the colour, so active and
        // disabled images, or images before and after a palette change, are cached separately.
        const QString key = QStringLiteral("qx-overflow-%1-%2-%3x%4-%5")
                                .arg(int(m_orientation))
                                .arg(int(m_direction))
                                .arg(box.width())
                                .arg(box.height())
                                .arg(colour.rgba(), 0, 16);
        QPixmap result;
        if (QPixmapCache::find(key, &result))
            return result;
        result = QPixmap(box);
        result.fill(Qt::transparent);
        QPainter p(&result);
        p.setRenderHint(QPainter::Antialiasing);
        const bool horizontal = m_orientation == Qt::Horizontal;
        if (horizontal) {
            // A 32 x 20 box scales both axes by 2.
            p.scale(box.width() / kArrowLength, box.height() / kArrowWidth);
            if (m_direction == Qt::RightToLeft) {
                // Translating then scaling by -1 maps x to 16 - x, mirroring the drawing inside
                // its own box.
                p.translate(kArrowLength, 0);
                p.scale(-1, 1);
            }
        } else {
            // Pointing down: the right-pointing drawing turned a quarter clockwise.
            p.scale(box.width() / kArrowWidth, box.height() / kArrowLength);
            // Translating then rotating maps (x, y) to (10 - y, x), so the tip at x 16 lands at
            // the bottom of the box.
            p.translate(kArrowWidth, 0);
            p.rotate(90);
        }
        p.setPen(QPen(colour, 1.7, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        // Two chevrons, each 4 units deep and 8 tall, with their tips at x 7.5 and 12.5.
        for (const qreal left : {3.5, 8.5})
            p.drawPolyline(QPolygonF({{left, 1.0}, {left + 4, 5.0}, {left, 9.0}}));
        p.end();
        QPixmapCache::insert(key, result);
        return result;
    }

    // The largest box of the arrow's proportions that fits in size.
    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override
    {
        const QSizeF box = m_orientation == Qt::Horizontal ? QSizeF(kArrowLength, kArrowWidth) : QSizeF(kArrowWidth, kArrowLength);
        return box.scaled(QSizeF(size), Qt::KeepAspectRatio).toSize();
    }

    // The icon is never null, so QIcon treats it as having an image at every size.
    bool isNull() override { return false; }
    QString key() const override { return QStringLiteral("QuorrixOverflowArrow"); }
    QIconEngine* clone() const override { return new OverflowArrowEngine(*this); }

private:
    Qt::Orientation m_orientation;
    Qt::LayoutDirection m_direction;
};

} // namespace

QIcon OverflowArrow(Qt::Orientation orientation, Qt::LayoutDirection direction)
{
    return QIcon(new OverflowArrowEngine(orientation, direction));
}
