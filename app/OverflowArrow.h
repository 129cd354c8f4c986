#pragma once
// The arrow of a toolbar's button for the buttons that do not fit: two
// chevrons pointing along the toolbar, away from its start. Drawn at the
// size and density asked for, in the tool buttons' text colour of the
// palette at the time, so that it follows a light or dark palette.

#include <QIcon>

QIcon OverflowArrow(Qt::Orientation orientation, Qt::LayoutDirection direction);
