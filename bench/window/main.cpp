// The window at network speed: the real main window, offscreen, against the
// simulated target on loopback. Every figure is printed beside its ceiling
// measured in the same run, as these machines are shared and noisy.
//
//   build/bench/quorvel_window_bench [--idle SECONDS] [--repeat N] [--cpus A,B]
//                                    [--sizes KIB,...]
//                                    [--only loads|idle|text|console|start|freeze]
//
// --idle sets how long the idle window is watched (60 s by default); --repeat
// how often each read size is loaded and each console case measured (5 by
// default); --cpus keeps the loader's threads on CPU A and the server's on
// CPU B for the loads; --sizes the read sizes of the loads, in KiB (4,16,64
// by default), so that one size can be profiled alone; --only runs one part.
#include <stdlib.h>

#include <QApplication>
#include <QStyleFactory>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "console_cost.h"
#include "freeze.h"
#include "idle.h"
#include "loads.h"
#include "start.h"
#include "text.h"
#include "turn_probe.h"

namespace {

using namespace quorvel::bench;

// A multiple of each read size in Loads, so no read is short: 8192, 2048 or 512 reads of 4, 16 or
// 64 KiB.
constexpr std::size_t kLoadSize = 32 * 1024 * 1024;

// Writes the program file that the loads read and returns its path. Loads deletes the whole folder
// afterwards, so nothing else may be kept in it.
std::string MakeProgram() {
    const auto folder = std::filesystem::temp_directory_path() / "quorvel-window-bench";
    std::filesystem::create_directories(folder);
    const std::string path = (folder / "large.elf").string();
    std::vector<char> data(kLoadSize);
    for (std::size_t i = 0; i < data.size(); ++i) {
        // A cheap pattern that varies from byte to byte: the cast keeps bits 24 to 31 of the
        // product. For i = 1 the product is 0x9E3779B1, which gives 0x9E; for i = 2 it is
        // 0x13C6EF362, which gives 0x3C.
        data[i] = static_cast<char>(i * 2654435761u >> 24);
    }
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // file is whole before its path is handed out.
    std::ofstream(path, std::ios::binary)
        .write(data.data(), static_cast<std::streamsize>(data.size()));
    return path;
}

// "4,16,64": the sizes in bytes; empty when a size is not a whole number of
// KiB from 1 to 64.
std::vector<std::size_t> ReadSizes(const std::string& text) {
    std::vector<std::size_t> sizes;
    std::size_t at = 0;
    while (at <= text.size()) {
        const std::size_t comma = std::min(text.find(',', at), text.size());
        const std::string word = text.substr(at, comma - at);
        char* end = nullptr;
        const long kib = std::strtol(word.c_str(), &end, 10);
        if (word.empty() || *end != '\0' || kib < 1 || kib > 64) {
            return {};
        }
        sizes.push_back(static_cast<std::size_t>(kib) * 1024);
        at = comma + 1;
    }
    return sizes;
}

void Loads(const std::vector<std::size_t>& chunks, int repeat, Placement placement) {
    const std::string path = MakeProgram();
    CompareLoads(path, kLoadSize, chunks, repeat, placement);
    std::filesystem::remove_all(std::filesystem::path(path).parent_path());
}

// The two are measured one after the other, never at once: both run on this thread, whose CPU time
// and wake-ups are what is counted.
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
    // Sending takes count / rate: 2 s at 20000 lines a second, 0.5 s at 80000.
    const long count = 40000;
    for (const int rate : {20000, 40000, 80000}) {
        const double window = WindowTextShare(rate, count);
        const double bare = BareReceiverShare(rate, count);
        std::printf("  %ld lines at %6d lines/s: window %6.2f %%   bare receiver %6.2f %%\n", count,
                    rate, window * 100, bare * 100);
    }
    const MillionLines million = WindowMillionLines();
    std::printf(
        "  one million lines at %d a second: the console keeps the last %ld (up to line "
        "%ld, %ld missing among them);\n  resident memory grew %.1f MiB; clearing the console "
        "took %.1f ms\n",
        kMillionRate, million.kept, million.last, million.missing, million.resident_growth_mib,
        million.clear_ms);
}

// Each measurement gets a fresh process, since the first paint is counted from the start of the
// process and this one already has its QApplication.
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

void Freeze() {
    std::printf(
        "The longest turn of the event loop while a target misbehaves (a 1 ms timer's longest\n"
        "  gap; in brackets less the time the thread waited for a CPU)\n");
    // The first three are watched until the link has given up on them at its
    // 5 s deadline and connected again: that is when a waiting link froze.
    const struct {
        Hostility hostility;
        const char* what;
        bool until_given_up;
    } cases[] = {
        {Hostility::kStallAfterHeader, "stalls after a request header", true},
        {Hostility::kDripWriteBody, "drips a 64 KiB write, 1 byte/10 ms", true},
        {Hostility::kUnreadReplies, "never reads 64 KiB read replies", true},
        {Hostility::kOpenCloseFlood, "opens and closes files at full speed", false},
    };
    // Each kind of misbehaviour gets a WindowFreeze call of its own, and one that fails to come
    // online is reported and skipped without ending the others.
    for (const auto& c : cases) {
        Watch watch;
        watch.until_given_up = c.until_given_up;
        const FreezeFigures window = WindowFreeze(c.hostility, watch);
        if (!window.online) {
            std::printf("  %-37s the window did not come online\n", c.what);
            continue;
        }
        // The bare loop is watched for as long as the window was, because a longest gap tends to
        // grow with the time watched and the two would not compare otherwise.
        const TurnFigures bare = BareLongestTurn(window.watched_seconds);
        std::printf(
            "  %-37s %4.1f s: window %6.1f ms (%5.1f)   bare event loop %6.1f ms (%5.1f)   "
            "%d boxes, %d reconnects, %ld opens\n",
            c.what, window.watched_seconds, window.turn.longest_ms, window.turn.longest_own_ms,
            bare.longest_ms, bare.longest_own_ms, window.boxes, window.reconnects, window.opens);
    }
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
    int repeat = 5;
    Placement placement;
    std::vector<std::size_t> chunks = {4096, 16384, 65536};
    std::string only;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--idle") == 0) {
            idle = std::stod(argv[i + 1]);
        } else if (std::strcmp(argv[i], "--cpus") == 0) {
            if (std::sscanf(argv[i + 1], "%d,%d", &placement.loader_cpu, &placement.server_cpu) !=
                2) {
                std::fprintf(stderr, "--cpus takes two CPUs, the loader's and the server's\n");
                return 2;
            }
        } else if (std::strcmp(argv[i], "--sizes") == 0) {
            chunks = ReadSizes(argv[i + 1]);
            if (chunks.empty()) {
                std::fprintf(stderr, "--sizes takes read sizes in KiB, 1 to 64, with commas\n");
                return 2;
            }
        } else if (std::strcmp(argv[i], "--repeat") == 0) {
            repeat = std::max(1, std::stoi(argv[i + 1]));
        } else if (std::strcmp(argv[i], "--only") == 0) {
            only = argv[i + 1];
        }
    }
    QApplication app(argc, argv);
    QApplication::setStyle(QStyleFactory::create("Fusion"));
    std::printf("Quorvel's window, offscreen, against the simulated target on loopback\n");
    const auto wanted = [&only](const char* part) { return only.empty() || only == part; };
    if (wanted("loads")) {
        Loads(chunks, repeat, placement);
    }
    if (wanted("idle")) {
        Idle(idle);
    }
    if (wanted("text")) {
        Text();
    }
    if (wanted("console")) {
        CompareConsoleCost(repeat);
    }
    if (wanted("start")) {
        Start("/proc/self/exe");
    }
    if (wanted("freeze")) {
        Freeze();
    }
    return 0;
}
