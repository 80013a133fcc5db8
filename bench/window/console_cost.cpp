#include "console_cost.h"

#include <sys/resource.h>

#include <QTextDocument>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

#include "bench_window.h"
#include "line_sender.h"

namespace quorvel::bench {
namespace {

constexpr int kRate = 20000;
// Fewer than the console keeps, so no line gives way and every one counts.
constexpr long kCount = 40000;

struct Case {
    const char* what;
    LineLook look;
    bool features;  // find and filter open, arrival times shown
};

constexpr Case kCases[] = {
    {"plain", LineLook::kPlain, false},
    {"find + filter + times", LineLook::kPlain, true},
    {"coloured lines", LineLook::kColoured, false},
    {"coloured + find + filter + times", LineLook::kColoured, true},
};
constexpr std::size_t kCaseCount = std::size(kCases);

struct Cost {
    double window_cpu = 0;   // the window's thread, which takes in and draws
    double process_cpu = 0;  // the sender and the simulated target as well
    long lost = 0;
};

double ProcessCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Find and filter match every line, so the same lines show and are drawn as
// in the plain console: what is measured is the looking, not less drawing.
void UseFeatures(TForm1& window, bool on) {
    if (on) {
        window.find_bar->OpenFind();
        window.find_bar->e_find->setText("line");
        window.find_bar->e_filter->setText("console");
        window.find_bar->OpenFilter();
        emit window.find_bar->e_filter->returnPressed();
    } else {
        window.find_bar->Close();
    }
    window.m_output->ShowTimes(on);
}

Cost Measure(WindowOnTarget& bench, const Case& c) {
    bench.window().ClearLog();
    UseFeatures(bench.window(), c.features);
    RunEventsUntil([] { return false; }, std::chrono::milliseconds(100));
    const double window_before = ThreadCpuSeconds();
    const double process_before = ProcessCpuSeconds();
    std::atomic<bool> done{false};
    std::thread sender(SendLines, bench.log_port(), kRate, kCount, &done, c.look);
    RunEventsUntil([&] { return done.load(); }, std::chrono::seconds(120));
    sender.join();
    // What is on its way is taken in, then drawn.
    RunEventsUntil([] { return false; }, std::chrono::milliseconds(300));
    Cost cost{ThreadCpuSeconds() - window_before, ProcessCpuSeconds() - process_before, 0};
    const QTextDocument* document = bench.window().m_output->document();
    cost.lost = kCount - (document->isEmpty() ? 0 : document->blockCount());
    UseFeatures(bench.window(), false);
    return cost;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

void CompareConsoleCost(int rounds) {
    std::printf(
        "The console's features at %d lines/s, %ld lines of 80 bytes: CPU of the window's "
        "thread\n  (and of the process) beside the plain console of the same round\n",
        kRate, kCount);
    WindowOnTarget bench;
    if (!bench.Online(std::chrono::seconds(5))) {
        std::printf("  the window did not come online\n");
        return;
    }
    std::vector<Cost> costs[kCaseCount];
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t i = 0; i < kCaseCount; ++i) {
            costs[i].push_back(Measure(bench, kCases[i]));
        }
    }
    for (int round = 0; round < rounds; ++round) {
        std::printf("  round %d:", round + 1);
        for (std::size_t i = 0; i < kCaseCount; ++i) {
            const Cost& c = costs[i][round];
            std::printf(" %.3f (%.3f) s, %ld lost%s", c.window_cpu, c.process_cpu, c.lost,
                        i + 1 < kCaseCount ? ";" : "\n");
        }
    }
    for (std::size_t i = 0; i < kCaseCount; ++i) {
        std::vector<double> window, process, window_ratio, process_ratio;
        long lost = 0;
        for (int round = 0; round < rounds; ++round) {
            const Cost& c = costs[i][round];
            const Cost& plain = costs[0][round];
            window.push_back(c.window_cpu);
            process.push_back(c.process_cpu);
            window_ratio.push_back(c.window_cpu / plain.window_cpu);
            process_ratio.push_back(c.process_cpu / plain.process_cpu);
            lost = std::max(lost, c.lost);
        }
        std::printf("  %-33s %6.3f s (%6.3f s)", kCases[i].what, Median(window), Median(process));
        if (i == 0) {
            std::printf("                        at most %ld lost\n", lost);
        } else {
            std::printf("   x %.3f (x %.3f) of plain   at most %ld lost\n", Median(window_ratio),
                        Median(process_ratio), lost);
        }
    }
    std::printf("  (medians over %d rounds; the ceiling is x 1.10 of plain, no line lost)\n",
                rounds);
}

}  // namespace quorvel::bench
