// Where the user's own files of the program live.
#pragma once

#include <string>

namespace quorvel::platform {

// The file `name` in the folder of the program's settings:
// $XDG_CONFIG_HOME/quorvel on POSIX (~/.config/quorvel when that is unset
// or not absolute), %APPDATA%\Quorvel on Windows (the roaming application
// data folder the system names when APPDATA is unset or not absolute).
std::string SettingsFile(const std::string& name);

}  // namespace quorvel::platform
