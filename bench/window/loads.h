// Program loads served by the real window.
#pragma once

#include <cstddef>
#include <string>

namespace quorvel::bench {

struct LoadFigures {
    double mib_per_second = 0;
    // CPU time of the window's thread for each request served.
    double cpu_us_per_request = 0;
};

// The simulated loader reads `path` (of `size` bytes) `chunk` bytes at a time.
LoadFigures WindowLoad(const std::string& path, std::size_t size, std::size_t chunk);

}  // namespace quorvel::bench
