#include "loads.h"

#include <array>
#include <cstring>

#include "bench_window.h"
#include "link/packet.h"

namespace quorvel::bench {
namespace {

double MiBPerSecond(std::size_t bytes, Clock::duration elapsed) {
    return static_cast<double>(bytes) / (1024.0 * 1024.0) /
           std::chrono::duration<double>(elapsed).count();
}

}  // namespace

LoadFigures WindowLoad(const std::string& path, std::size_t size, std::size_t chunk) {
    WindowOnTarget bench(chunk);
    if (!bench.Online(std::chrono::seconds(5))) {
        return {};
    }
    BrevokInterface& link = *bench.window().link;
    // A run as the run button sends it once a reset has run: the load is
    // tracked, with progress bar and speed.
    link.Commands().program_started = 0;
    std::array<std::uint8_t, kArgBlockSize> block{};
    const std::string host_path = "host:" + path;
    std::memcpy(block.data(), host_path.data(), host_path.size());
    const double cpu_before = ThreadCpuSeconds();
    link.ExecEe(block.data(), 1);
    if (!RunEventsUntil([&] { return bench.LineAt("Loaded") != Clock::time_point{}; },
                        std::chrono::seconds(120))) {
        return {};
    }
    const double cpu = ThreadCpuSeconds() - cpu_before;
    const auto elapsed = bench.LineAt("Loaded") - bench.LineAt("Loading");
    // The reads, and the open, the two seeks and the close around them.
    const double requests = static_cast<double>((size + chunk - 1) / chunk + 4);
    return {MiBPerSecond(size, elapsed), cpu / requests * 1e6};
}

}  // namespace quorvel::bench
