/*
 * Resolves the folder apart from the file's name, because canonical fails on a path that does not
 * exist and the file may not yet.
 */
#include "pc_path.h"

#include <filesystem>

namespace quorvel {

namespace fs = std::filesystem;

std::optional<std::string> PcPath(const std::string& file, std::string* error) {
    std::error_code failed;
    const fs::path given(file);
    const fs::path folder =
        fs::canonical(given.has_parent_path() ? given.parent_path() : fs::current_path(), failed);
    // A text that ends in a slash has no file name.
    if (failed || given.filename().empty()) {
        *error = "cannot find the folder of " + file;
        return std::nullopt;
    }
    fs::path full = folder / given.filename();
    if (fs::exists(full, failed)) {
        full = fs::canonical(full, failed);
    }
    return full.string();
}

}  // namespace quorvel
