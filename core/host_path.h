// How a PC file is named to the target: "host:" and its path. The target
// sends the path back without the prefix in its requests.
#pragma once

#include <string>
#include <string_view>

namespace quorvel {

inline constexpr std::string_view kHostPrefix = "host:";

inline std::string HostPath(std::string_view pc_path) {
    std::string path(kHostPrefix);
    path += pc_path;
    return path;
}

}  // namespace quorvel
