#pragma once
// The program's pictures, drawn in a 16 x 16 grid so that they stay crisp at
// any size: the nine small pictures (four faces, the two sex signs, refresh,
// clear profiles, about) and the two state pictures (a number seen before, a
// number new since start). The about picture is also the program's icon.

#include <QIcon>
#include <QPixmap>

enum class PictureList { Small, State };

// The picture at size x size pixels, transparent around it.
QPixmap RenderPicture(PictureList list, int index, int size);

// The picture as an icon with renditions at 16, 32 and 48 pixels, so that a
// screen at twice the density gets a sharp picture; each rendition is drawn
// when it is first wanted.
QIcon SmallImage(int index);
QIcon StateImage(int index);

// Small picture 8, with renditions up to 256 pixels for the desktop.
QIcon ProgramIcon();

// The arrow of a toolbar's button for the buttons that do not fit: two
// chevrons pointing along the toolbar, away from its start. Drawn at the
// size and density asked for, in the tool buttons' text colour of the
// palette at the time, so that it follows a light or dark palette.
QIcon OverflowArrow(Qt::Orientation orientation, Qt::LayoutDirection direction);

constexpr int kSmallImageCount = 9;
constexpr int kStateImageCount = 2;
