#include "display_check.h"

#include <unistd.h>

#include <QString>
#include <QtGlobal>
#include <string>

namespace quorvel {
namespace {

// Both handlers pass messages on through this one pointer, so a process is to install only one of
// them: after a second install it would point at the first handler, not at Qt's.
QtMessageHandler previous_handler = nullptr;
int quiet_status = 1;

// Type and wording must both match, so other fatal messages keep their usual course.
bool NoPlatform(QtMsgType type, const QString& message) {
    return type == QtFatalMsg && message.contains("no Qt platform plugin could be initialized");
}

void Handler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (NoPlatform(type, message)) {
        // Qt aborts when a fatal handler returns, so leave here; nothing has
        // been written that an exit handler would need to flush.
        const std::string text = UnusableDisplayText();
        [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, text.data(), text.size());
        _exit(1);
    }
    previous_handler(type, context, message);
}

void QuietHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (NoPlatform(type, message)) {
        _exit(quiet_status);
    }
    previous_handler(type, context, message);
}

}  // namespace

void ReportUnusableDisplay() {
    previous_handler = qInstallMessageHandler(Handler);
}

void LeaveIfNoDisplay(int status) {
    // Stored before the handler goes in, since the handler reads it.
    quiet_status = status;
    previous_handler = qInstallMessageHandler(QuietHandler);
}

}  // namespace quorvel
