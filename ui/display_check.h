// Start-up without a usable display. Qt's own message for it suggests
// reinstalling the application, which sends the user the wrong way; these
// name the display that is missing or cannot be reached instead.
#pragma once

#include <ostream>
#include <string>

namespace quorvel {

// False, with the reason on `err`, when the environment names no display at
// all: no DISPLAY, no WAYLAND_DISPLAY and no QT_QPA_PLATFORM. Always true
// on Windows, whose desktop needs no name.
bool DisplayNamed(std::ostream& err);

// Why Qt could not start its platform plugin, for the system the program
// runs on: the display it was given, or the plugin that is missing.
std::string UnusableDisplayText();

// From here on, Qt's fatal message that no platform plugin could start is
// replaced by one naming the display Qt was given, and the program ends
// with exit code 1. Every other message goes to the handler before it.
void ReportUnusableDisplay();

// From here on, a display that cannot be opened ends the program quietly
// with exit status `status`: for a box that only repeats what stderr says.
void LeaveIfNoDisplay(int status);

}  // namespace quorvel
