/*
 * Makes symbolic links through std::filesystem and remembers where, so that the destructor can
 * take away what Symbolic made; Junction only refuses.
 */
#include <system_error>

#include "links.h"

namespace quorvel::test {

bool IsLink(const std::filesystem::path& path) {
    std::error_code ignored;
    // symlink_status looks at the link itself, so a dangling link still counts; a missing path
    // gives false.
    return std::filesystem::is_symlink(std::filesystem::symlink_status(path, ignored));
}

Links::~Links() {
    for (const std::filesystem::path& link : made_) {
        std::error_code ignored;
        // Takes the link, not its target; the error code keeps the destructor from throwing.
        std::filesystem::remove(link, ignored);
    }
}

bool Links::Symbolic(const std::filesystem::path& to, const std::filesystem::path& at, bool folder,
                     std::string* why) {
    std::error_code error;
    if (folder) {
        std::filesystem::create_directory_symlink(to, at, error);
    } else {
        std::filesystem::create_symlink(to, at, error);
    }
    if (error) {
        *why = error.message();
        return false;
    }
    made_.push_back(at);
    return true;
}

bool Links::Junction(const std::filesystem::path&, const std::filesystem::path&, std::string* why) {
    *why = "junctions are Windows' own";
    return false;
}

}  // namespace quorvel::test
