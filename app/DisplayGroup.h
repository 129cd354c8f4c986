#pragma once
// The Setting page's "表示" group: whether the window remembers its place
// and size, the list's column widths, the page shown and the History page's
// view from one run to the next. Unticked, every start is as designed.

#include "Settings.h"

#include <QCheckBox>
#include <QGroupBox>

class QHeaderView;
class QStackedWidget;
class QTabWidget;

class DisplayGroup : public QGroupBox {
    Q_OBJECT
public:
    // The parts of the window whose state is remembered.
    struct Parts {
        QWidget* Window;
        QHeaderView* Columns;
        QTabWidget* Pages;
        QStackedWidget* HistoryViews = nullptr;
    };

    DisplayGroup(Parts parts, QWidget* parent);

    // Ticks the box as remembered, and puts what was remembered into effect
    // on the window's parts when it was remembered at all; a geometry that
    // does not restore and a page that does not exist keep the designed
    // ones, as a width that was unusable does.
    void Restore(const WindowSettings& settings);
    // What the close writes: the box's state, and the window's when ticked.
    WindowSettings Current() const;

    QCheckBox* RememberWindow = nullptr;

private:
    Parts m_parts;
};
