// The baseline of the start-up benchmark: the smallest Qt Widgets program
// whose main window shows Japanese text (one label), built with the same
// compiler and Qt as the program, so that it pays the font look-ups every
// Japanese Qt window pays.

#include <QApplication>
#include <QLabel>
#include <QMainWindow>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QMainWindow window;
    window.setCentralWidget(new QLabel(QStringLiteral("オンラインの会員"), &window));
    window.show();
    return QApplication::exec();
}
