#include "target_path.h"

#include <filesystem>

#include "core/pc_path.h"

namespace quorvel::cli {

namespace fs = std::filesystem;

std::optional<std::string> TargetPath(const std::string& file, const std::string& root,
                                      std::string* error) {
    const std::optional<std::string> full = PcPath(file, error);
    if (!full) {
        return std::nullopt;
    }
    if (root.empty()) {
        return full;
    }
    std::error_code failed;
    const fs::path served = fs::canonical(root, failed);
    if (failed) {
        *error = "cannot find the served folder " + root;
        return std::nullopt;
    }
    const fs::path inside = fs::path(*full).lexically_relative(served);
    if (inside.empty() || *inside.begin() == "..") {
        *error = file + " lies outside the served folder " + root;
        return std::nullopt;
    }
    // The target names files with "/" whatever the system's own separator.
    return inside == "." ? std::string("/") : "/" + inside.generic_string();
}

}  // namespace quorvel::cli
