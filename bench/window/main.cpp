// The window at network speed: the real main window, offscreen, against the
// simulated target on loopback. Every figure is printed beside its ceiling
// measured in the same run, as these machines are shared and noisy.
//
//   build/bench/quorvel_window_bench [--idle SECONDS]
//
// --idle sets how long the idle window is watched (60 s by default).
#include <stdlib.h>

#include <QApplication>
#include <QStyleFactory>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "idle.h"
#include "loads.h"
#include "start.h"
#include "text.h"

namespace {

using namespace quorvel::bench;

constexpr std::size_t kLoadSize = 32 * 1024 * 1024;

std::string MakeProgram() {
    const auto folder = std::filesystem::temp_directory_path() / "quorvel-window-bench";
    std::filesystem::create_directories(folder);
    const std::string path = (folder / "large.elf").string();
    std::vector<char> data(kLoadSize);
    for (std::size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<char>(i * 2654435761u >> 24);
    }
    std::ofstream(path, std::ios::binary)
        .write(data.data(), static_cast<std::streamsize>(data.size()));
    return path;
}

void Loads() {
    const std::string path = MakeProgram();
    std::printf("Program loads of %zu MiB through the window\n", kLoadSize >> 20);
    for (const std::size_t chunk : {4096u, 16384u, 65536u}) {
        const LoadFigures window = WindowLoad(path, kLoadSize, chunk);
        const double ceiling = RequestReplyCeiling(kLoadSize, chunk);
        std::printf(
            "  reads of %2zu KiB: window %7.1f MiB/s   bare request/reply loop %7.1f MiB/s   "
            "ratio %.2f   window CPU %6.1f us per request\n",
            chunk / 1024, window.mib_per_second, ceiling, window.mib_per_second / ceiling,
            window.cpu_us_per_request);
    }
    std::filesystem::remove_all(std::filesystem::path(path).parent_path());
}

void Idle(double seconds) {
    std::printf("Online and idle for %.0f s\n", seconds);
    const IdleFigures window = WindowIdle(seconds);
    const IdleFigures timer = BareTimer(seconds);
    std::printf("  window            %6.3f %% of a core   %7.1f wake-ups/s\n", window.cpu_percent,
                window.wakeups_per_second);
    std::printf("  bare 1 ms QTimer  %6.3f %% of a core   %7.1f wake-ups/s\n", timer.cpu_percent,
                timer.wakeups_per_second);
}

void Text() {
    std::printf("Target text, 80-byte lines, the share taken in without loss\n");
    for (const int rate : {20000, 40000, 80000}) {
        const double seconds = 2;
        const double window = WindowTextShare(rate, seconds);
        const double bare = BareReceiverShare(rate, seconds);
        std::printf("  %6d lines/s for %.0f s: window %6.2f %%   bare receiver %6.2f %%\n", rate,
                    seconds, window * 100, bare * 100);
    }
    const MillionLines million = WindowMillionLines();
    std::printf(
        "  one million lines at 25000 a second: the console keeps the last %ld (up to line "
        "%ld, %ld missing among them);\n  resident memory grew %.1f MiB; clearing the console "
        "took %.1f ms\n",
        million.kept, million.last, million.missing, million.resident_growth_mib, million.clear_ms);
}

void Start(const std::string& self) {
    const double watch = 13;  // two connect attempts and the back-off between
    const StartFigures window = StartInChild(self, false, watch);
    const StartFigures bare = StartInChild(self, true, watch);
    std::printf("Starting with a target that never answers, watched for %.0f s\n", watch);
    std::printf("  first paint: window %6.1f ms   bare QWidget %6.1f ms\n", window.first_paint_ms,
                bare.first_paint_ms);
    std::printf("  longest stall of a 10 ms timer: window %6.1f ms   bare QWidget %6.1f ms\n",
                window.longest_stall_ms, bare.longest_stall_ms);
}

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // A child that measures start-up: --start window|bare WATCH STARTED_NS.
    if (argc == 5 && std::strcmp(argv[1], "--start") == 0) {
        QApplication app(argc, argv);
        QApplication::setStyle(QStyleFactory::create("Fusion"));
        const StartFigures figures = MeasureStart(std::strcmp(argv[2], "bare") == 0,
                                                  std::stod(argv[3]), std::stoll(argv[4]));
        std::printf("%f %f\n", figures.first_paint_ms, figures.longest_stall_ms);
        return 0;
    }
    double idle = 60;
    if (argc == 3 && std::strcmp(argv[1], "--idle") == 0) {
        idle = std::stod(argv[2]);
    }
    QApplication app(argc, argv);
    QApplication::setStyle(QStyleFactory::create("Fusion"));
    std::printf("Quorvel's window, offscreen, against the simulated target on loopback\n");
    Loads();
    Idle(idle);
    Text();
    Start("/proc/self/exe");
    return 0;
}
