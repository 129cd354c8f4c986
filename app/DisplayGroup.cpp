#include "DisplayGroup.h"

#include <QGuiApplication>
#include <QHeaderView>
#include <QScreen>
#include <QStackedWidget>
#include <QStyle>
#include <QWindow>
#include <QTabWidget>
#include <algorithm>

DisplayGroup::DisplayGroup(Parts parts, QWidget* parent)
    : QGroupBox(QStringLiteral("表示"), parent)
    , m_parts(parts)
{
    setObjectName(QStringLiteral("DisplayGroup"));
    setAccessibleName(title());
    setGeometry(528, 136, 161, 89);
    RememberWindow = new QCheckBox(QStringLiteral("ウィンドウを記憶する"), this);
    RememberWindow->setObjectName(QStringLiteral("RememberWindow"));
    RememberWindow->setAccessibleName(RememberWindow->text());
    RememberWindow->setGeometry(16, 24, 137, 17);
}

namespace {

// A remembered geometry, fitted into the available area of the screen it
// lies on: one saved on a larger monitor, or made by hand, must come up
// neither larger than the screen nor off it, lest the close write it back
// for every start to repeat. Where it cannot be fitted, the window keeps
// its designed geometry. Column widths are left as they were: a column
// wider than the window is the user's to narrow.
void restoreFitted(QWidget* window, const QByteArray& saved)
{
    const QPoint place = window->pos();
    const QSize designed = window->size();
    if (!window->restoreGeometry(saved))
        return;
    const QRect restored = window->geometry();
    QScreen* screen = QGuiApplication::screenAt(restored.center());
    if (!screen)
        screen = window->screen();
    // The frame as the desktop will draw it, or as the style would, while
    // the window has none yet.
    QMargins frame = window->windowHandle() ? window->windowHandle()->frameMargins() : QMargins();
    if (frame.isNull()) {
        const int edge = window->style()->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth, nullptr, window);
        frame = QMargins(edge, window->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, window), edge, edge);
    }
    const QRect area = screen ? screen->availableGeometry().marginsRemoved(frame) : QRect();
    if (area.contains(restored))
        return;
    const QSize size = restored.size().boundedTo(area.size());
    if (area.isEmpty() || size.width() < window->minimumWidth() || size.height() < window->minimumHeight()) {
        window->setWindowState(Qt::WindowNoState);
        window->move(place);
        window->resize(designed);
        return;
    }
    const int left = std::clamp(restored.left(), area.left(), area.left() + area.width() - size.width());
    const int top = std::clamp(restored.top(), area.top(), area.top() + area.height() - size.height());
    window->setGeometry(QRect(QPoint(left, top), size));
}

} // namespace

void DisplayGroup::Restore(const WindowSettings& settings)
{
    RememberWindow->setChecked(settings.Remember);
    if (!settings.Remember)
        return;
    const Parts& parts = m_parts;
    if (!settings.Geometry.empty())
        restoreFitted(parts.Window, QByteArray::fromStdString(settings.Geometry));
    for (std::size_t column = 0; column < settings.Widths.size(); ++column)
        if (settings.Widths[column] && static_cast<int>(column) < parts.Columns->count())
            parts.Columns->resizeSection(static_cast<int>(column), *settings.Widths[column]);
    if (settings.Page && *settings.Page < parts.Pages->count())
        parts.Pages->setCurrentIndex(*settings.Page);
    if (settings.HistoryView && parts.HistoryViews && *settings.HistoryView < parts.HistoryViews->count())
        parts.HistoryViews->setCurrentIndex(*settings.HistoryView);
}

WindowSettings DisplayGroup::Current() const
{
    WindowSettings settings;
    settings.Remember = RememberWindow->isChecked();
    if (!settings.Remember)
        return settings;
    settings.Geometry = m_parts.Window->saveGeometry().toStdString();
    for (std::size_t column = 0; column < settings.Widths.size(); ++column)
        if (static_cast<int>(column) < m_parts.Columns->count())
            settings.Widths[column] = m_parts.Columns->sectionSize(static_cast<int>(column));
    settings.Page = m_parts.Pages->currentIndex();
    if (m_parts.HistoryViews)
        settings.HistoryView = m_parts.HistoryViews->currentIndex();
    return settings;
}
