/*
 * Times one program load by a simulated target through the real network and link classes, all in
 * this process over loopback. The calling thread alone drives the link, with one Poll and a 1 ms
 * sleep per tick: first until the surface shows online, then until the last line of the load is
 * seen or the limit passes. The target's line callback stamps the two ends of the load, and the
 * rate is taken between those stamps, so connecting and sending the command stay out of it.
 */
#include "ticked_load.h"

#include <array>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include "link/brevok.h"
#include "sim_target.h"
#include "support/loopback.h"
#include "support/recording_surface.h"

namespace quorvel::bench {
namespace {

using Clock = std::chrono::steady_clock;

// When the simulated loader printed its load's first and last lines; its
// events come on its own threads.
struct LoadTimes {
    // Guards the three fields below, which the line callback writes while the polling thread
    // reads.
    std::mutex mutex;
    Clock::time_point loading;
    Clock::time_point loaded;
    std::string loaded_line;
};

}  // namespace

double TickedLoad(const std::string& path, std::size_t size, std::size_t chunk) {
    const std::uint16_t log_port = test::FreePort(false);
    sim::SimConfig config;
    config.request_port = 0;
    config.command_port = 0;
    config.host_log_port = log_port;
    config.read_chunk = chunk;
    sim::SimTarget target(config);
    LoadTimes times;
    sim::SimEvents events;
    events.line = [&times](const std::string& line) {
        std::lock_guard lock(times.mutex);
        if (line.rfind("Loading ", 0) == 0) {
            times.loading = Clock::now();
        } else if (line.rfind("Loaded ", 0) == 0) {
            times.loaded = Clock::now();
            times.loaded_line = line;
        }
    };
    target.SetEvents(std::move(events));
    std::string error;
    if (!target.Start(&error)) {
        return 0;
    }
    test::RecordingSurface surface;
    // The target was configured with ports 0, so the real numbers are asked of it only after
    // Start.
    PS2Network network(surface,
                       {target.RequestPort(), target.CommandPort(), log_port, "127.0.0.1"});
    BrevokInterface link(surface, network);
    link.SetTargetIp("127.0.0.1");
    LinkSettings settings;
    settings.reset_for_elf_irx = false;
    link.ApplySettings(settings);

    const auto tick = [&] {
        link.Poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    // At most 1000 ticks, a second or somewhat more; the command below is sent whichever way the
    // loop ends.
    for (int i = 0; i < 1000 && !surface.online; ++i) {
        tick();
    }
    std::array<std::uint8_t, kArgBlockSize> block{};
    const std::string host_path = "host:" + path;
    std::memcpy(block.data(), host_path.data(), host_path.size());
    link.ExecEe(block.data(), 1);
    const auto limit = Clock::now() + std::chrono::minutes(2);
    const auto done = [&] {
        std::lock_guard lock(times.mutex);
        // A default time_point is the clock's epoch and stands for a line not printed yet.
        return times.loaded != Clock::time_point{};
    };
    while (!done() && Clock::now() < limit) {
        tick();
    }
    std::lock_guard lock(times.mutex);
    const std::string expected = "Loaded " + path + ": " + std::to_string(size) + " bytes";
    // A timeout leaves loaded_line empty, and a line with another path or byte count does not
    // match; both give 0.
    if (times.loaded_line.rfind(expected, 0) != 0) {
        return 0;
    }
    const double seconds = std::chrono::duration<double>(times.loaded - times.loading).count();
    return static_cast<double>(size) / (1024.0 * 1024.0) / seconds;
}

}  // namespace quorvel::bench
