/*
 * Collects how long read requests took and condenses them into a count, median, 90th percentile,
 * maximum and mean. ReadTimes gathers under a mutex, and Take hands the batch to SpreadOf and
 * starts a new one.
 */
#include "read_times.h"

#include <algorithm>
#include <numeric>

#include "link/packet.h"

namespace quorvel::bench {
namespace {

// The value below which `share` of the sorted values lie.
double At(const std::vector<double>& sorted, double share) {
    // Interpolates between neighbours: with 5 values and a share of 0.9 the place is 3.6, so the
    // result is 0.4 of sorted[3] plus 0.6 of sorted[4]. The list must not be empty, or size() - 1
    // wraps around.
    const double place = share * static_cast<double>(sorted.size() - 1);
    const auto below = static_cast<std::size_t>(place);
    const std::size_t above = std::min(below + 1, sorted.size() - 1);
    const double weight = place - static_cast<double>(below);
    return sorted[below] * (1 - weight) + sorted[above] * weight;
}

}  // namespace

Spread SpreadOf(std::vector<double> times_us) {
    if (times_us.empty()) {
        return {};
    }
    std::sort(times_us.begin(), times_us.end());
    Spread spread;
    spread.count = times_us.size();
    spread.median_us = At(times_us, 0.5);
    spread.p90_us = At(times_us, 0.9);
    spread.max_us = times_us.back();
    spread.mean_us = std::accumulate(times_us.begin(), times_us.end(), 0.0) /
                     static_cast<double>(times_us.size());
    return spread;
}

void ReadTimes::Answered(std::uint32_t code, std::chrono::steady_clock::duration took) {
    if (code != code::kRead) {
        return;
    }
    const std::lock_guard lock(mutex_);
    times_us_.push_back(std::chrono::duration<double, std::micro>(took).count());
}

Spread ReadTimes::Take() {
    std::vector<double> taken;
    {
        const std::lock_guard lock(mutex_);
        // Swapping keeps the lock short: the sorting happens outside it and does not hold up
        // Answered.
        taken.swap(times_us_);
    }
    return SpreadOf(std::move(taken));
}

}  // namespace quorvel::bench
