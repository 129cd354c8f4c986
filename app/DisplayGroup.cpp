#include "DisplayGroup.h"

#include <QHeaderView>
#include <QTabWidget>

DisplayGroup::DisplayGroup(Parts parts, QWidget* parent)
    : QGroupBox(QStringLiteral("表示"), parent)
    , m_parts(parts)
{
    setObjectName(QStringLiteral("DisplayGroup"));
    setAccessibleName(title());
    setGeometry(528, 16, 161, 113);
    RememberWindow = new QCheckBox(QStringLiteral("ウィンドウを記憶する"), this);
    RememberWindow->setObjectName(QStringLiteral("RememberWindow"));
    RememberWindow->setAccessibleName(RememberWindow->text());
    RememberWindow->setGeometry(16, 24, 137, 17);
}

void DisplayGroup::Restore(Parts parts, const WindowSettings& settings)
{
    if (!settings.Remember)
        return;
    if (!settings.Geometry.empty())
        parts.Window->restoreGeometry(QByteArray::fromStdString(settings.Geometry));
    for (std::size_t column = 0; column < settings.Widths.size(); ++column)
        if (settings.Widths[column] && static_cast<int>(column) < parts.Columns->count())
            parts.Columns->resizeSection(static_cast<int>(column), *settings.Widths[column]);
    if (settings.Page && *settings.Page < parts.Pages->count())
        parts.Pages->setCurrentIndex(*settings.Page);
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
    return settings;
}
