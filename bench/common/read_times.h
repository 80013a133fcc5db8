// How long each read request of a load took, as the target waited for its
// reply: the distribution shows a slow mode as itself, where a mean would
// only sink.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace quorvel::bench {

struct Spread {
    std::size_t count = 0;
    double median_us = 0;
    double p90_us = 0;
    // A stall of a few reads hides below the 90th percentile.
    double max_us = 0;
    double mean_us = 0;
};

// The spread of `times_us`; all zero when it is empty.
Spread SpreadOf(std::vector<double> times_us);

// Filled from the simulated target's threads, read from the benchmark's.
class ReadTimes {
  public:
    // The target's word on one answered request; only reads are kept.
    void Answered(std::uint32_t code, std::chrono::steady_clock::duration took);
    // What was kept since the last Take, and forgotten here.
    Spread Take();

  private:
    std::mutex mutex_;
    std::vector<double> times_us_;
};

}  // namespace quorvel::bench
