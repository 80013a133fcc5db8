#include "target_path.h"

#include <filesystem>

namespace quorvel::cli {

namespace fs = std::filesystem;

std::optional<std::string> TargetPath(const std::string& file, const std::string& root,
                                      std::string* error) {
    std::error_code failed;
    // The folder is resolved, links and all; the name is kept as given, so a
    // file that does not exist yet has a path too.
    const fs::path given(file);
    const fs::path folder =
        fs::canonical(given.has_parent_path() ? given.parent_path() : fs::current_path(), failed);
    if (failed || given.filename().empty()) {
        *error = "cannot find the folder of " + file;
        return std::nullopt;
    }
    fs::path full = folder / given.filename();
    if (fs::exists(full, failed)) {
        full = fs::canonical(full, failed);
    }
    if (root.empty()) {
        return full.string();
    }
    const fs::path served = fs::canonical(root, failed);
    if (failed) {
        *error = "cannot find the served folder " + root;
        return std::nullopt;
    }
    const fs::path inside = full.lexically_relative(served);
    if (inside.empty() || *inside.begin() == "..") {
        *error = file + " lies outside the served folder " + root;
        return std::nullopt;
    }
    return inside == "." ? std::string("/") : "/" + inside.string();
}

}  // namespace quorvel::cli
