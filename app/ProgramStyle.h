#pragma once
// The application's style as the platform chose it, with the program's own
// picture for a toolbar's overflow button. The style's own is an image file,
// and reading the first image file makes Qt load every image format it has
// (JPEG, GIF and more): a toolbar asks for that picture as it is made, so
// the window's start would wait for all of them.

#include <QProxyStyle>

class ProgramStyle : public QProxyStyle {
public:
    // Puts the program's style over the application's current style, once
    // per application object: before the first toolbar is made, and before
    // the application's font is set, as a change of style sets the fonts of
    // the kinds of control anew.
    static void Use();

    QIcon standardIcon(StandardPixmap picture, const QStyleOption* option = nullptr, const QWidget* widget = nullptr) const override;

private:
    using QProxyStyle::QProxyStyle;
};
