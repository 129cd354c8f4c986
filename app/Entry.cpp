#include "Entry.h"

#include "Application.h"
#include "FileLocations.h"
#include "FirstPaint.h"
#include "FontConfigWarmUp.h"
#include "MemberFiles.h"
#include "ProgramFile.h"
#include "ProgramStyle.h"
#include "TAboutForm.h"
#include "TerminationSignals.h"
#include "TWebPhoneForm.h"
#include "WindowFont.h"

#include <memory>

int RunProgram(int& argc, char** argv)
{
    // Fixed before anything else, so that a program file replaced while the
    // program runs changes nothing of this run.
    qx::ProgramFilePath();
    qx::CatchTerminationSignals();
    std::unique_ptr<qx::Application> application;
    try {
        // Both read while the application object connects to the display;
        // the profile cache is only checked then, and read after the first frame.
        const FileLocations files = FileLocations::ForThisRun();
        MemberFilesReading memberFiles(files, true);
        qx::FontConfigWarmUp fonts;
        application = std::make_unique<qx::Application>(argc, argv);
        fonts.Wait();
        // Lets the desktop match the windows to the program's desktop entry.
        QGuiApplication::setDesktopFileName(QStringLiteral(QUORRIX_APP_ID));
        // Before the font: a change of style gives each kind of control the
        // desktop's font for it again, and the program's font is for all.
        ProgramStyle::Use();
        QApplication::setFont(WindowFont());
        WebPhoneForm = new TWebPhoneForm(nullptr, files, std::chrono::seconds(1), &memberFiles);
        // Made while the user looks at the first frame, long before the
        // about button can be pressed.
        qx::AfterFirstPaint(WebPhoneForm, [] { AboutForm = new TAboutForm(WebPhoneForm); });
        // As the user would: a box that stands (an error, say) is closed
        // first, and then the window, which may refuse as its close box is
        // refused.
        qx::OnTerminationSignals(WebPhoneForm, [] {
            if (QWidget* box = QApplication::activeModalWidget())
                box->close();
            WebPhoneForm->CloseAtSessionEnd();
        });
        WebPhoneForm->show();
        QApplication::exec();
    } catch (const std::exception& error) {
        // The error box needs an application object, even when making the
        // program's own was what failed.
        std::unique_ptr<QApplication> standIn;
        if (!QCoreApplication::instance())
            standIn = std::make_unique<QApplication>(argc, argv);
        // Asked to end while the box stands, or before: the box goes as when
        // the user closes it, and the program ends as it then does.
        qx::OnTerminationSignals(QCoreApplication::instance(), [] {
            if (QWidget* box = QApplication::activeModalWidget())
                box->close();
        });
        qx::HandleException(error);
    }
    delete WebPhoneForm;
    WebPhoneForm = nullptr;
    AboutForm = nullptr;
    return 0;
}
