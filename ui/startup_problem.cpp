#include "startup_problem.h"

#include <unistd.h>

#include <QApplication>
#include <QMessageBox>
#include <QStyleFactory>
#include <iostream>
#include <sstream>

#include "display_check.h"

namespace quorvel {
namespace {

// The lines without the program's name before each (the box's title says
// it), begun as a sentence.
QString BoxText(const std::string& text) {
    QString shown;
    std::istringstream lines(text);
    std::string line;
    const std::string prefix = "quorvel: ";
    while (std::getline(lines, line)) {
        if (line.rfind(prefix, 0) == 0) {
            line.erase(0, prefix.size());
        }
        shown += (shown.isEmpty() ? "" : "\n") + QString::fromStdString(line);
    }
    if (!shown.isEmpty()) {
        shown[0] = shown[0].toUpper();
    }
    return shown;
}

}  // namespace

void ReportStartupProblem(const std::string& text, int status, char* program) {
    std::cerr << text << std::flush;
    std::ostringstream no_display;
    if (text.empty() || status == 0 || isatty(STDERR_FILENO) != 0 || !DisplayNamed(no_display)) {
        return;
    }
    // A display that cannot be opened ends the program here with the same
    // status; the reason is on stderr already.
    LeaveIfNoDisplay(status);
    int argc = 1;
    char* argv[] = {program, nullptr};
    QApplication app(argc, argv);
    QApplication::setStyle(QStyleFactory::create("Fusion"));
    QMessageBox box(QMessageBox::Warning, "Quorvel", BoxText(text), QMessageBox::Ok);
    box.exec();
}

}  // namespace quorvel
