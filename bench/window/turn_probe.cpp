/*
 * Times the event loop with a 1 ms timer: each firing compares itself with the one before and
 * keeps the longest gap, once whole and once less the time the thread waited for a CPU. That
 * waiting time comes from a kernel file opened once and read again at each firing.
 */
#include "turn_probe.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "bench_window.h"

namespace quorvel::bench {

// The path is resolved for the thread that opens it, so the probe must be built on the thread
// whose loop it is to measure.
TurnProbe::TurnProbe() : schedstat_(open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC)) {
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
        const std::int64_t delay = RunDelayNs();
        if (since_.isValid()) {
            const double gap = static_cast<double>(since_.nsecsElapsed()) / 1e6;
            figures_.longest_ms = std::max(figures_.longest_ms, gap);
            // Both readings must be valid for a difference. A gap of 12 ms in which the waiting
            // time grew by 4 ms leaves 8 ms of the loop's own.
            if (delay >= 0 && delay_at_ >= 0) {
                figures_.longest_own_ms = std::max(
                    figures_.longest_own_ms, gap - static_cast<double>(delay - delay_at_) / 1e6);
            }
        }
        since_.start();
        delay_at_ = delay;
    });
    timer_.start(1);
}

TurnProbe::~TurnProbe() {
    if (schedstat_ >= 0) {
        close(schedstat_);
    }
}

std::int64_t TurnProbe::RunDelayNs() const {
    // "time on the CPU, time waiting for one, time slices", in nanoseconds.
    char text[96];
    // Reading at offset 0 gets current values without opening the file again. One byte is held
    // back for the terminating zero.
    const ssize_t n = schedstat_ < 0 ? -1 : pread(schedstat_, text, sizeof text - 1, 0);
    long long on_cpu = 0;
    long long waited = 0;
    if (n <= 0) {
        return -1;
    }
    text[n] = '\0';
    return std::sscanf(text, "%lld %lld", &on_cpu, &waited) == 2 ? waited : -1;
}

TurnFigures BareLongestTurn(double seconds) {
    const TurnProbe probe;
    RunEventsUntil([] { return false; },
                   std::chrono::milliseconds(static_cast<long>(seconds * 1000)));
    return probe.figures();
}

}  // namespace quorvel::bench
