#include "application.h"

#include <QMessageBox>
#include <exception>

namespace quorvel {

QuorvelApplication::QuorvelApplication(int& argc, char** argv) : QApplication(argc, argv) {
    // The desktop names the program by it (the window class on X11). A
    // display name would do that too, but Qt appends it to every caption.
    setApplicationName(kApplicationTitle);
    // Wayland's application id, and on X11 the entry the desktop files the
    // window under: the installed quorvel.desktop.
    setDesktopFileName("quorvel");
}

bool QuorvelApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        ShowExceptionBox(CurrentExceptionText());
        return false;
    }
}

QString CurrentExceptionText() {
    try {
        throw;
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    } catch (...) {
        return {};
    }
}

void ShowExceptionBox(const QString& text) {
    QString shown = text;
    if (!shown.isEmpty() && shown.back().isLetterOrNumber()) {
        shown += '.';
    }
    QMessageBox::critical(nullptr, kApplicationTitle, shown);
}

}  // namespace quorvel
