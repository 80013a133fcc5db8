/*
 * Supplies the settings and environment paragraphs of the help for Windows, as views of string
 * literals.
 */
#include "help_text.h"

namespace quorvel {

std::string_view SettingsHelp() {
    // Raw, so the path's backslashes stand as typed.
    return R"(
Settings: %APPDATA%\Quorvel\settings.ini, written by the preferences window:
PS2IP, ResetForElfIrx, ClearLog. Nothing is written to the registry.
)";
}

std::string_view EnvironmentHelp() {
    return R"(
Environment:
  QUORVEL_TARGET   the console's address for this start, when --target is not given
  APPDATA          the folder that holds Quorvel\settings.ini
)";
}

}  // namespace quorvel
