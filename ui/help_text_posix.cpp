/*
 * Supplies the settings and environment paragraphs of the help for systems with XDG folders, as
 * views of string literals, which stay valid for the whole run.
 */
#include "help_text.h"

namespace quorvel {

std::string_view SettingsHelp() {
    // The line break right after the opening parenthesis is the blank line before the paragraph.
    return R"(
Settings: $XDG_CONFIG_HOME/quorvel/settings.ini (~/.config/quorvel/settings.ini
when XDG_CONFIG_HOME is unset), written by the preferences window: PS2IP,
ResetForElfIrx, ClearLog.
)";
}

std::string_view EnvironmentHelp() {
    return R"(
Environment:
  DISPLAY          the X server to open the window on
  WAYLAND_DISPLAY  the Wayland compositor, when Qt runs on Wayland
  QT_QPA_PLATFORM  Qt's window system plugin (xcb, wayland, ...)
  QUORVEL_TARGET   the console's address for this start, when --target is not given
  XDG_CONFIG_HOME  the folder that holds quorvel/settings.ini
)";
}

}  // namespace quorvel
