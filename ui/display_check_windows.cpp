// Windows always has the user's desktop to open a window on; nothing names
// it. What can fail there is Qt's platform plugin, a DLL beside the
// program that a broken or partial copy of it lacks.
#include <cstdlib>
#include <string>

#include "display_check.h"

namespace quorvel {

bool DisplayNamed(std::ostream&) {
    return true;
}

std::string UnusableDisplayText() {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (platform != nullptr && platform[0] != '\0') {
        return std::string(
                   "quorvel: cannot open a window: the Qt platform plugin named by "
                   "QT_QPA_PLATFORM=") +
               platform + " could not start.\n";
    }
    return "quorvel: cannot open a window: Qt's Windows platform plugin could not start "
           "(platforms\\qwindows.dll beside quorvel.exe, or a Qt DLL it needs, is missing or "
           "damaged). Install Quorvel again.\n";
}

}  // namespace quorvel
