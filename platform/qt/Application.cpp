/*
 * Sets up the Qt application so that exceptions from event delivery and from connections both end
 * in ShowErrorBox, which prefers the run environment's box and otherwise builds its own modal Qt
 * message box.
 */
#include "Application.h"

#include "Cp932.h"
#include "Error.h"
#include "ProgramFile.h"
#include "RunEnvironment.h"
#include "UnhandledError.h"

#include <QMessageBox>

namespace qx {

Application::Application(int& argc, char** argv)
    : QApplication(argc, argv)
{
    setApplicationName(ToUnicode(ApplicationTitle()));
    // From here on ReportUnhandledError shows errors in this error box instead of its fallbacks.
    SetUnhandledErrorHandler(HandleException);
}

bool Application::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        HandleException(error);
    }
    return true;
}

std::string ApplicationTitle()
{
    std::string name = ProgramFileName();
    // rfind cuts only the last extension: a name like tool.v2.exe gives tool.v2, and a name
    // without a dot stays whole.
    const auto dot = name.rfind('.');
    if (dot != std::string::npos)
        name.erase(dot);
    return name;
}

void ShowErrorBox(std::string_view ansiMessage)
{
    const std::string text = ErrorBoxText(ansiMessage);
    if (const auto& show = ThisRun().ShowErrorBox) {
        show(text);
        return;
    }
    QString title;
    QString shown;
    try {
        title = ToUnicode(ApplicationTitle());
        shown = ToUnicode(text);
    } catch (const std::exception&) {
        // Without the code page conversion there is still the message.
        title = QString::fromLocal8Bit(ApplicationTitle());
        shown = QString::fromLocal8Bit(text);
    }
    QMessageBox box(QMessageBox::Critical, title, shown, QMessageBox::Ok);
    box.exec();
}

void HandleException(const std::exception& error)
{
    ShowErrorBox(error.what());
}

} // namespace qx
