#include "loads.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "bench_window.h"
#include "file_server.h"
#include "link/packet.h"
#include "notified_server.h"
#include "support/loopback.h"

namespace quorvel::bench {
namespace {

// The reads, and the open, the two seeks and the close around them.
double Requests(std::size_t size, std::size_t chunk) {
    return static_cast<double>((size + chunk - 1) / chunk + 4);
}

// The figures of a load the target timed, once its last line shows it
// arrived whole.
LoadFigures Timed(TimedTarget& target, std::size_t size, std::size_t chunk, double cpu_seconds,
                  long wake_ups) {
    LoadFigures figures;
    const std::string whole = ": " + std::to_string(size) + " bytes";
    if (target.Line("Loaded").find(whole) == std::string::npos) {
        return figures;
    }
    const double requests = Requests(size, chunk);
    figures.loaded = true;
    figures.us_per_request = std::chrono::duration<double, std::micro>(target.LineAt("Loaded") -
                                                                       target.LineAt("Loading"))
                                 .count() /
                             requests;
    figures.cpu_us_per_request = cpu_seconds / requests * 1e6;
    figures.wake_ups_per_request = static_cast<double>(wake_ups) / requests;
    figures.reads = target.TakeReadTimes();
    return figures;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n == 0 ? 0 : n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void PrintOne(const char* who, const LoadFigures& f) {
    std::printf("%s %6.1f us (%6.1f, %6.1f, max %7.1f), CPU %5.1f us, %4.2f wake-ups", who,
                f.us_per_request, f.reads.median_us, f.reads.p90_us, f.reads.max_us,
                f.cpu_us_per_request, f.wake_ups_per_request);
}

}  // namespace

// The loader's threads start where the target is made; the server's work
// runs wherever the calling thread goes next.
class Placed {
  public:
    explicit Placed(Placement placement) : placement_(placement) {
        PinThisThread(placement.loader_cpu);
    }
    void Serve() const { PinThisThread(placement_.server_cpu); }
    ~Placed() { PinThisThread(-1); }
    Placed(const Placed&) = delete;
    Placed& operator=(const Placed&) = delete;

  private:
    Placement placement_;
};

LoadFigures WindowLoad(const std::string& path, std::size_t size, std::size_t chunk,
                       Placement placement) {
    const Placed placed(placement);
    WindowOnTarget bench(chunk);
    placed.Serve();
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
    const Driver& driver = bench.window().pump->driver();
    const BrevokInterface::StepCounts counts = link.Counts();
    const std::uint64_t runs = driver.runs();
    const std::uint64_t partial_sends = link.Files().stream.partial_sends();
    const double cpu_before = ThreadCpuSeconds();
    const long wake_ups_before = ThreadWakeUps();
    link.ExecEe(block.data(), 1);
    if (!RunEventsUntil([&] { return bench.LineAt("Loaded") != Clock::time_point{}; },
                        std::chrono::seconds(120))) {
        return {};
    }
    LoadFigures figures = Timed(bench.timed_target(), size, chunk, ThreadCpuSeconds() - cpu_before,
                                ThreadWakeUps() - wake_ups_before);
    const double ran = static_cast<double>(driver.runs() - runs);
    figures.steps_per_run = static_cast<double>(link.Counts().steps - counts.steps) / ran;
    figures.runs_per_request = ran / static_cast<double>(link.Counts().requests - counts.requests);
    figures.partial_sends = static_cast<long>(link.Files().stream.partial_sends() - partial_sends);
    figures.replies_resumed =
        static_cast<long>(link.Counts().replies_resumed - counts.replies_resumed);
    return figures;
}

namespace {

// The loader for a minimal server: no one listens on its log port, so its
// lines are kept where it prints them.
sim::SimConfig MinimalServersTarget(std::size_t chunk) {
    sim::SimConfig config;
    config.request_port = 0;
    config.command_port = 0;
    config.host_log_port = test::FreePort(false);
    config.read_chunk = chunk;
    return config;
}

}  // namespace

LoadFigures FileServerLoad(const std::string& path, std::size_t size, std::size_t chunk,
                           Placement placement) {
    const Placed placed(placement);
    TimedTarget target(MinimalServersTarget(chunk));
    ServedLoad served;
    // A thread of its own, so that its CPU and sleeps are its alone.
    std::thread server([&] {
        placed.Serve();
        served = ServeOneLoad("127.0.0.1", target.sim().RequestPort(), target.sim().CommandPort(),
                              path, 120000);
    });
    server.join();
    if (served.requests == 0 || !target.WaitForLine("Loaded", 5000)) {
        return {};
    }
    return Timed(target, size, chunk, served.cpu_seconds, served.wake_ups);
}

LoadFigures NotifiedServerLoad(const std::string& path, std::size_t size, std::size_t chunk,
                               Placement placement) {
    const Placed placed(placement);
    TimedTarget target(MinimalServersTarget(chunk));
    placed.Serve();
    const ServedLoad served = ServeOneLoadNotified("127.0.0.1", target.sim().RequestPort(),
                                                   target.sim().CommandPort(), path, 120000);
    if (served.requests == 0 || !target.WaitForLine("Loaded", 5000)) {
        return {};
    }
    return Timed(target, size, chunk, served.cpu_seconds, served.wake_ups);
}

void CompareLoads(const std::string& path, std::size_t size, const std::vector<std::size_t>& chunks,
                  int repeat, Placement placement) {
    std::printf(
        "Program loads of %zu MiB, the window beside the minimal file server, by turns: time per\n"
        "  request (in brackets the loader's wait for a read: median, 90th percentile, longest),\n"
        "  CPU and wake-ups of the serving thread per request; below, the file server's answers\n"
        "  in a bare Qt event loop, what the loop alone adds\n",
        size >> 20);
    if (placement.loader_cpu >= 0) {
        std::printf("  the loader's threads on CPU %d, the server's on CPU %d\n",
                    placement.loader_cpu, placement.server_cpu);
    }
    for (const std::size_t chunk : chunks) {
        std::vector<double> cpu_ratios;
        std::vector<double> bare_cpu_ratios;
        double worst_time_ratio = 0;
        int slow = 0;
        for (int run = 1; run <= repeat; ++run) {
            const LoadFigures window = WindowLoad(path, size, chunk, placement);
            const LoadFigures server = FileServerLoad(path, size, chunk, placement);
            const LoadFigures bare = NotifiedServerLoad(path, size, chunk, placement);
            std::printf("  %2zu KiB #%d ", chunk / 1024, run);
            if (!window.loaded || !server.loaded || !bare.loaded) {
                std::printf("  the %s load failed\n", !window.loaded   ? "window's"
                                                      : !server.loaded ? "file server's"
                                                                       : "bare Qt loop's");
                continue;
            }
            PrintOne(" window", window);
            PrintOne("   file server", server);
            const double time_ratio = window.us_per_request / server.us_per_request;
            const double cpu_ratio = window.cpu_us_per_request / server.cpu_us_per_request;
            std::printf(
                "   ratios %.2f, %.2f\n"
                "           window: %.2f runs a request, %.2f steps a run, %ld partial sends, "
                "%ld replies sent on once writable\n",
                time_ratio, cpu_ratio, window.runs_per_request, window.steps_per_run,
                window.partial_sends, window.replies_resumed);
            PrintOne("           bare Qt loop", bare);
            const double bare_cpu_ratio = bare.cpu_us_per_request / server.cpu_us_per_request;
            std::printf("   ratios %.2f, %.2f\n", bare.us_per_request / server.us_per_request,
                        bare_cpu_ratio);
            cpu_ratios.push_back(cpu_ratio);
            bare_cpu_ratios.push_back(bare_cpu_ratio);
            worst_time_ratio = std::max(worst_time_ratio, time_ratio);
            // A slow mode: most reads wait much longer than the server's.
            slow += window.reads.median_us > 1.25 * server.reads.median_us ? 1 : 0;
        }
        std::printf(
            "  %2zu KiB: CPU ratio %.2f (median of %zu; goal at most 1.50), worst time ratio %.2f "
            "(goal at most 1.25), %d of %d with the median read beyond 1.25 x the server's; the "
            "bare\n"
            "          Qt loop's CPU ratio %.2f\n",
            chunk / 1024, Median(cpu_ratios), cpu_ratios.size(), worst_time_ratio, slow, repeat,
            Median(bare_cpu_ratios));
    }
}

}  // namespace quorvel::bench
