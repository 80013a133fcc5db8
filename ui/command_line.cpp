#include "command_line.h"

#include <string_view>

#include "core/settings_store.h"

namespace quorvel {
namespace {

constexpr int kExitUsage = 2;

constexpr std::string_view kHelp =
    R"(Usage: quorvel [--help | --version]

Quorvel drives a PlayStation 2 over Ethernet while the console runs the Brevok
loader: it shows the console's text output, runs ELF programs and IRX modules
from files on this PC, serves the console's host: file requests, resets or
shuts the console down, starts and stops VU0 and VU1, and dumps memory or
registers into files. It binds UDP port 18194 on every local address and
connects to TCP port 18193 and UDP port 18194 of the console.

It takes no other arguments: everything is set in its windows.

  --help     show this text and exit
  --version  show the version and exit

Settings: $XDG_CONFIG_HOME/quorvel/settings.ini (~/.config/quorvel/settings.ini
when XDG_CONFIG_HOME is unset), written by the preferences window: PS2IP,
ResetForElfIrx, ClearLog.
)";

constexpr std::string_view kEnvironment = R"(
Environment:
  DISPLAY          the X server to open the window on
  WAYLAND_DISPLAY  the Wayland compositor, when Qt runs on Wayland
  QT_QPA_PLATFORM  Qt's window system plugin (xcb, wayland, ...)
  XDG_CONFIG_HOME  the folder that holds quorvel/settings.ini
)";

}  // namespace

std::optional<int> AnswerCommandLine(std::span<char* const> arguments, std::ostream& out,
                                     std::ostream& err) {
    for (const std::string_view argument : arguments) {
        if (argument != "--help" && argument != "-h" && argument != "--version") {
            err << "quorvel: unknown argument \"" << argument << "\"; try quorvel --help\n";
            return kExitUsage;
        }
    }
    if (arguments.empty()) {
        return std::nullopt;
    }
    if (std::string_view(arguments.front()) == "--version") {
        out << "quorvel " << QUORVEL_VERSION << '\n';
    } else {
        out << kHelp << "For this user: " << SettingsStore::DefaultFile() << '\n' << kEnvironment;
    }
    return 0;
}

}  // namespace quorvel
