/*
 * Puts a proxy over the application's current style, at most once, and answers the two toolbar
 * overflow pictures with the drawn OverflowArrow icon. Every other standard picture passes through
 * to the style beneath.
 */
#include "ProgramStyle.h"

#include "OverflowArrow.h"

#include <QApplication>
#include <QStyleOption>

void ProgramStyle::Use()
{
    QStyle* current = QApplication::style();
    // A second call finds the proxy already in place and returns, so proxies never stack.
    if (dynamic_cast<ProgramStyle*>(current))
        return;
    // The proxy takes the current style over; the application deletes both
    // with itself.
    QApplication::setStyle(new ProgramStyle(current));
}

QIcon ProgramStyle::standardIcon(StandardPixmap picture, const QStyleOption* option, const QWidget* widget) const
{
    // Without an option, the application's layout direction decides which way the chevrons point.
    const Qt::LayoutDirection direction = option ? option->direction : QGuiApplication::layoutDirection();
    switch (picture) {
    case SP_ToolBarHorizontalExtensionButton: return OverflowArrow(Qt::Horizontal, direction);
    case SP_ToolBarVerticalExtensionButton: return OverflowArrow(Qt::Vertical, direction);
    default: return QProxyStyle::standardIcon(picture, option, widget);
    }
}
