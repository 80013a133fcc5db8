// The path by which the target names a PC file: the file's absolute path,
// or, when only a folder is served, its path inside that folder.
#pragma once

#include <optional>
#include <string>

namespace quorvel::cli {

// Nothing, with the reason in `error`, when the file lies outside the served
// folder `root` (empty: the whole file system is served). The file itself
// need not exist yet (a dump creates it); its folder must.
std::optional<std::string> TargetPath(const std::string& file, const std::string& root,
                                      std::string* error);

}  // namespace quorvel::cli
