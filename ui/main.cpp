// Start-up: the command line, the application object, the five windows, the
// message loop.
#include <QStyleFactory>
#include <cstdlib>
#include <iostream>
#include <span>
#include <sstream>

#include "application.h"
#include "base.h"
#include "command_line.h"
#include "display_check.h"
#include "forms.h"
#include "hand_over.h"
#include "look.h"
#include "platform/parent_console.h"
#include "prefs.h"
#include "qt_choices.h"
#include "startup_problem.h"

int main(int argc, char** argv) {
    // Decided before the application object exists: it needs a display, and
    // --help, --version and a wrong argument must not.
    static char fallback_name[] = "quorvel";
    char* program = argc > 0 ? argv[0] : fallback_name;
    std::ostringstream said;
    std::ostringstream problem;
    const auto answer =
        quorvel::AnswerCommandLine(std::span<char* const>(argv, argc).subspan(argc > 0 ? 1 : 0),
                                   said, problem, std::getenv("QUORVEL_TARGET"));
    if (const int* exit_code = std::get_if<int>(&answer)) {
        // Typed in cmd, the answer shows there.
        quorvel::platform::UseParentConsole();
        std::cout << said.str() << std::flush;
        quorvel::ReportStartupProblem(problem.str(), *exit_code, program);
        return *exit_code;
    }
    // A window that is running already runs the file (a file manager's
    // "Open with" while the window is open), or comes to the front in place
    // of a second window, which could not take the log port from it.
    if (const auto* start = std::get_if<quorvel::WindowStart>(&answer)) {
        if (const std::optional<int> handed = quorvel::HandToRunningWindow(*start, problem)) {
            quorvel::platform::UseParentConsole();
            quorvel::ReportStartupProblem(problem.str(), *handed, program);
            return *handed;
        }
    }
    if (!quorvel::DisplayNamed(std::cerr)) {
        return 1;
    }
    quorvel::ReportUnusableDisplay();
    // The words after FILE are the program's own: Qt must not take its
    // options (-style, -platform, ...) out of them.
    int qt_argc = argc > 0 ? 1 : 0;
    quorvel::QuorvelApplication app(qt_argc, argv);
    try {
        // One style everywhere, so the skinned windows look as designed.
        QApplication::setStyle(QStyleFactory::create("Fusion"));
        quorvel::CreateForms(quorvel::NetPorts{}, std::make_unique<quorvel::QtChoices>());
        quorvel::TForm1& main_window = *quorvel::Form1;
        QApplication::setWindowIcon(quorvel::SkinPicture(&main_window, "icon", QSize(256, 256)));
        const auto& start = std::get<quorvel::WindowStart>(answer);
        if (start.target) {
            quorvel::form_prefs->UseForThisStart(*start.target);
        }
        if (start.run) {
            main_window.RunOnceOnline(*start.run, QString::fromStdString(start.file));
        }
        main_window.show();
        if (!start.target) {
            quorvel::form_prefs->SayWhySavedAddressFails();
        }
        // On a first run the preferences come up before the main window,
        // which would then cover them. Raising them is not enough where the
        // stacking follows the order windows appear in and ignores their
        // stay-on-top (Wine's windows on an X display without a window
        // manager): shown again, they appear after it.
        if (quorvel::form_prefs->isVisible()) {
            quorvel::form_prefs->hide();
            quorvel::form_prefs->show();
            quorvel::form_prefs->raise();
            quorvel::form_prefs->activateWindow();
        }
        return QApplication::exec();
    } catch (...) {
        quorvel::ShowExceptionBox(quorvel::CurrentExceptionText());
        return 0;
    }
}
