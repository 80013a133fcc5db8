/*
 * Catches Qt's fatal message that no platform plugin could start and ends the process there,
 * either with a text about the display or without a word. DisplayNamed is the earlier and cheaper
 * test: it reads only the environment. The two installers put their handler in front of the
 * current one, which still gets the other messages. Either must run before the application object
 * is made, because that is when Qt loads its platform plugin.
 */
#include "display_check.h"

#include <unistd.h>

#include <QString>
#include <QtGlobal>
#include <cstdlib>
#include <string>

namespace quorvel {
namespace {

constexpr char kHowToRun[] =
    "Quorvel opens a window: start it from a desktop session, or set DISPLAY to a running X "
    "server (for example DISPLAY=:0 quorvel). See quorvel --help.\n";

// Both handlers pass messages on through this one pointer, so a process is to install only one of
// them: after a second install it would point at the first handler, not at Qt's.
QtMessageHandler previous_handler = nullptr;
int quiet_status = 1;

// Type and wording must both match, so other fatal messages keep their usual course.
bool NoPlatform(QtMsgType type, const QString& message) {
    return type == QtFatalMsg && message.contains("no Qt platform plugin could be initialized");
}

// An unset variable and an empty one read alike.
std::string Variable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

std::string UnusableDisplayText() {
    const std::string platform = Variable("QT_QPA_PLATFORM");
    const std::string display = Variable("DISPLAY");
    const std::string wayland = Variable("WAYLAND_DISPLAY");
    std::string why;
    // QT_QPA_PLATFORM comes first because it overrides Qt's own choice of plugin. The last branch
    // takes WAYLAND_DISPLAY as set, which holds once DisplayNamed has returned true.
    if (!platform.empty()) {
        why = "the Qt platform plugin named by QT_QPA_PLATFORM=" + platform + " could not start";
    } else if (!display.empty()) {
        why = "the X server named by DISPLAY=" + display +
              " cannot be reached (it is not running, or it refuses this user)";
    } else {
        // Qt's Wayland plugin is a package of its own; without it Qt falls
        // back to X and finds no DISPLAY.
        why = "the Wayland compositor named by WAYLAND_DISPLAY=" + wayland +
              " cannot be used (Qt's Wayland plugin comes with the qt6-wayland package), and "
              "DISPLAY is not set";
    }
    return "quorvel: cannot open a window: " + why + ".\n" + kHowToRun;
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

bool DisplayNamed(std::ostream& err) {
    if (!Variable("DISPLAY").empty() || !Variable("WAYLAND_DISPLAY").empty() ||
        !Variable("QT_QPA_PLATFORM").empty()) {
        return true;
    }
    err << "quorvel: cannot open a window: no display is set (DISPLAY and WAYLAND_DISPLAY are "
           "both unset).\n"
        << kHowToRun;
    return false;
}

void ReportUnusableDisplay() {
    previous_handler = qInstallMessageHandler(Handler);
}

void LeaveIfNoDisplay(int status) {
    // Stored before the handler goes in, since the handler reads it.
    quiet_status = status;
    previous_handler = qInstallMessageHandler(QuietHandler);
}

}  // namespace quorvel
