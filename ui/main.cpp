// Start-up: the command line, the application object, the five windows, the
// message loop.
#include <QStyleFactory>
#include <iostream>
#include <span>

#include "application.h"
#include "base.h"
#include "command_line.h"
#include "display_check.h"
#include "forms.h"
#include "look.h"
#include "qt_choices.h"

int main(int argc, char** argv) {
    // Decided before the application object exists: it needs a display, and
    // --help, --version and a wrong argument must not.
    if (const auto exit_code = quorvel::AnswerCommandLine(
            std::span<char* const>(argv, argc).subspan(argc > 0 ? 1 : 0), std::cout, std::cerr)) {
        return *exit_code;
    }
    if (!quorvel::DisplayNamed(std::cerr)) {
        return 1;
    }
    quorvel::ReportUnusableDisplay();
    quorvel::QuorvelApplication app(argc, argv);
    try {
        // One style everywhere, so the skinned windows look as designed.
        QApplication::setStyle(QStyleFactory::create("Fusion"));
        quorvel::CreateForms(quorvel::NetPorts{}, std::make_unique<quorvel::QtChoices>());
        quorvel::TForm1& main_window = *quorvel::Form1;
        QApplication::setWindowIcon(quorvel::SkinPicture(&main_window, "icon", QSize(256, 256)));
        main_window.show();
        return QApplication::exec();
    } catch (...) {
        quorvel::ShowExceptionBox(quorvel::CurrentExceptionText());
        return 0;
    }
}
