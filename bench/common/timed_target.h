// The simulated target as the load benchmarks use it: it keeps when it
// printed each kind of line and how long it waited for each read, so a
// load through Quorvel and one through the minimal file server are timed
// by the same loader in the same way.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "read_times.h"
#include "sim_target.h"

namespace quorvel::bench {

class TimedTarget {
  public:
    using Clock = std::chrono::steady_clock;

    // Started at once; throws when it cannot be. `echo`, when given, is
    // told every line the target prints.
    explicit TimedTarget(sim::SimConfig config,
                         std::function<void(const std::string&)> echo = nullptr);
    ~TimedTarget();
    TimedTarget(const TimedTarget&) = delete;
    TimedTarget& operator=(const TimedTarget&) = delete;

    sim::SimTarget& sim() { return target_; }
    // When the target first printed a line whose first word is `word`; the
    // epoch when it has not.
    Clock::time_point LineAt(const std::string& word) const;
    // The whole line that began with `word`, when there was one.
    std::string Line(const std::string& word) const;
    // Waits until a line that begins with `word` is kept here, for
    // `limit_ms` at most; false when none came.
    bool WaitForLine(const std::string& word, int limit_ms) const;
    // How long the target waited for each read since the last call.
    Spread TakeReadTimes() { return seen_->reads.Take(); }

  private:
    struct Seen {
        mutable std::mutex mutex;
        std::map<std::string, std::pair<Clock::time_point, std::string>> lines;
        ReadTimes reads;
    };
    std::shared_ptr<Seen> seen_ = std::make_shared<Seen>();
    sim::SimTarget target_;
};

}  // namespace quorvel::bench
