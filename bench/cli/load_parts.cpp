/*
 * Runs the two ends of a timed load and prints their figures as plain lines on stdout.
 * RunTimedTarget starts a simulated target and then only polls: the target's own thread prints the
 * text and samples the watched process, while the calling thread turns a finished load into a
 * "[reads]" line. The two share locals guarded by the `out` mutex and a `loaded` flag, and a
 * detached stdin thread supplies the process id. ServeForTarget, the other end, is one blocking
 * call followed by one printed line.
 */
#include "load_parts.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "file_server.h"
#include "timed_target.h"

namespace quorvel::bench {
namespace {

constexpr std::uint16_t kRequestPort = 0x4711;
constexpr std::uint16_t kCommandPort = 0x4712;
constexpr std::uint16_t kLogPort = 0x4712;

volatile std::sig_atomic_t g_stop = 0;

void OnSignal(int) {
    g_stop = 1;
}

// CPU nanoseconds of every thread of `pid`, and its main thread's voluntary
// context switches; -1 each when it cannot be read.
std::pair<long long, long long> Usage(int pid) {
    if (pid <= 0) {
        return {-1, -1};
    }
    long long cpu = 0;
    // Stays -1 until the status line is found, and that alone makes the whole result count as
    // unreadable.
    long long sleeps = -1;
    const std::string process = "/proc/" + std::to_string(pid);
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator(process + "/task", error)) {
        // The first field of schedstat is time spent on the CPU in nanoseconds; a thread that
        // ended before its file was read adds 0.
        long long ns = 0;
        std::ifstream(task.path() / "schedstat") >> ns;
        cpu += ns;
    }
    std::ifstream status(process + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0) {
            sleeps = std::stoll(line.substr(line.find(':') + 1));
        }
    }
    return error || sleeps < 0 ? std::pair(-1LL, -1LL) : std::pair(cpu, sleeps);
}

// The process to watch, named on stdin while the target runs.
std::atomic<int> g_watched = 0;

void ReadWatched() {
    for (std::string word; std::cin >> word;) {
        int pid = 0;
        if (word == "watch" && std::cin >> pid) {
            g_watched = pid;
        }
    }
}

}  // namespace

int RunTimedTarget(const std::string& address, const std::string& host, std::size_t chunk,
                   double seconds) {
    // The handler only sets a flag, so the loop below sees it after at most one 5 ms sleep and the
    // function still leaves by its normal path, which stops the target.
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGINT, OnSignal);
    sim::SimConfig config;
    config.address = address;
    config.request_port = kRequestPort;
    config.command_port = kCommandPort;
    config.host_address = host;
    config.host_log_port = kLogPort;
    config.read_chunk = chunk;
    config.strict = true;
    std::mutex out;
    std::atomic<bool> loaded = false;
    std::atomic<bool> failed = false;
    std::pair<long long, long long> at_loading{-1, -1};
    std::pair<long long, long long> at_loaded{-1, -1};
    // The line is printed from the target's thread, and the watched process
    // read at once, as the load begins and ends; the reads' spread only once
    // the load's last line is kept, from this thread.
    const auto echo = [&](const std::string& line) {
        const bool first = line.rfind("Loading ", 0) == 0;
        const bool last = line.rfind("Loaded ", 0) == 0;
        const std::lock_guard lock(out);
        if (first) {
            // While no process has been named g_watched is 0, for which Usage gives -1 twice.
            at_loading = Usage(g_watched);
        } else if (last) {
            at_loaded = Usage(g_watched);
        }
        std::printf("[out] %s\n", line.c_str());
        std::fflush(stdout);
        // Set after the sample and still under the lock, so at_loaded is filled by the time the
        // polling thread acts on the flag.
        loaded = loaded || last;
    };
    // Never joined: it waits on stdin, which may stay open past the end.
    std::thread(ReadWatched).detach();
    std::unique_ptr<TimedTarget> target;
    try {
        target = std::make_unique<TimedTarget>(config, echo);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    {
        const std::lock_guard lock(out);
        std::printf("[sim] ready\n");
        std::fflush(stdout);
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (g_stop == 0 && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        failed = !target->sim().ProtocolErrors().empty();
        if (failed) {
            break;
        }
        // The exchange tests and clears in one step, so one finished load is not reported again on
        // the next turn.
        if (loaded.exchange(false)) {
            const Spread reads = target->TakeReadTimes();
            const auto elapsed = target->LineAt("Loaded") - target->LineAt("Loading");
            const std::lock_guard lock(out);
            // A difference needs both samples: 5000000 ns at the start and 12000000 at the end
            // print 7000000, while a -1 on either side prints -1 for both figures.
            const bool watched = at_loading.first >= 0 && at_loaded.first >= 0;
            std::printf("[reads] %zu %.3f %.3f %.3f %.3f %lld %lld\n", reads.count, reads.median_us,
                        reads.p90_us, reads.max_us,
                        std::chrono::duration<double, std::micro>(elapsed).count(),
                        watched ? at_loaded.first - at_loading.first : -1,
                        watched ? at_loaded.second - at_loading.second : -1);
            std::fflush(stdout);
        }
    }
    for (const std::string& problem : target->sim().ProtocolErrors()) {
        std::fprintf(stderr, "protocol error: %s\n", problem.c_str());
    }
    return failed ? 1 : 0;
}

int ServeForTarget(const std::string& address, const std::string& path) {
    const ServedLoad served = ServeOneLoad(address, kRequestPort, kCommandPort, path, 120000);
    // Zero requests is how ServeOneLoad reports failure, so nothing is printed then.
    if (served.requests == 0) {
        return 1;
    }
    std::printf("%zu %.6f %ld\n", served.requests, served.cpu_seconds, served.wake_ups);
    return 0;
}

}  // namespace quorvel::bench
