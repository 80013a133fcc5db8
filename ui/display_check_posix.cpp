/*
 * Judges from environment variables alone whether there is a display to open a window on, and
 * words the reason when there is not. DisplayNamed tests that a display is named, without
 * connecting to it; UnusableDisplayText explains a failure after Qt has tried. Both end with the
 * same advice.
 */
#include <cstdlib>
#include <string>

#include "display_check.h"

namespace quorvel {
namespace {

constexpr char kHowToRun[] =
    "Quorvel opens a window: start it from a desktop session, or set DISPLAY to a running X "
    "server (for example DISPLAY=:0 quorvel). See quorvel --help.\n";

// Building a std::string from a null pointer is undefined, so an unset variable becomes empty.
// "DISPLAY=" thus counts as unset.
std::string Variable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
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

std::string UnusableDisplayText() {
    const std::string platform = Variable("QT_QPA_PLATFORM");
    const std::string display = Variable("DISPLAY");
    const std::string wayland = Variable("WAYLAND_DISPLAY");
    std::string why;
    // Tested first because QT_QPA_PLATFORM overrides Qt's own choice of plugin. The last branch
    // counts on DisplayNamed having passed, which leaves WAYLAND_DISPLAY as the one set.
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

}  // namespace quorvel
