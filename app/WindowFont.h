#pragma once
// The font of the program's windows: the Japanese proportional gothic they
// were designed with at 12 pixels, or the first installed font of its kind.

#include <QFont>

QFont WindowFont();
