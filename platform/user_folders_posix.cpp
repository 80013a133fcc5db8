/*
 * Builds the path of a settings file from the environment, else from the password database; it
 * creates no folder.
 */
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "user_folders.h"

namespace quorvel::platform {
namespace {

std::string ConfigurationFolder() {
    // Relative folders in XDG_CONFIG_HOME are to be ignored.
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg != nullptr && xdg[0] == '/') {
        return xdg;
    }
    const char* home = std::getenv("HOME");
    // An empty HOME counts as unset, or the path would start at "/.config".
    if (home == nullptr || home[0] == '\0') {
        // The entry belongs to the C library; the return below copies the folder's name.
        const passwd* user = getpwuid(getuid());
        home = user != nullptr ? user->pw_dir : "/";
    }
    return std::string(home) + "/.config";
}

}  // namespace

std::string SettingsFile(const std::string& name) {
    return ConfigurationFolder() + "/quorvel/" + name;
}

}  // namespace quorvel::platform
