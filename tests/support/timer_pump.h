// Runs the poll loop as a front end would, a step every millisecond while
// the poll loop is on. A back-off runs for `delay` of real time, the test's
// choice: the link's clock is moved on to its end once that has passed.
#pragma once

#include <algorithm>
#include <chrono>
#include <thread>

#include "link/brevok.h"
#include "platform/clock.h"

namespace quorvel::test {

class TimerPump {
  public:
    TimerPump(BrevokInterface& link, std::chrono::milliseconds delay = std::chrono::seconds(5))
        : link_(link), delay_(delay) {
        link_.clock = [this] {
            return BrevokInterface::Plus(platform::MillisecondsSinceStart(), skipped_);
        };
    }

    // Ticks until `done` holds or `limit` has passed; true when it held.
    template <class Done>
    bool RunUntil(Done done, std::chrono::milliseconds limit) {
        using Clock = std::chrono::steady_clock;
        const auto end = Clock::now() + limit;
        auto backoff_started = Clock::time_point::max();
        while (Clock::now() < end) {
            if (done()) {
                return true;
            }
            const auto backoff_ends = link_.BackoffEnds();
            if (!backoff_ends) {
                backoff_started = Clock::time_point::max();
            } else if (backoff_started == Clock::time_point::max()) {
                backoff_started = Clock::now();
            } else if (Clock::now() - backoff_started >= delay_) {
                skipped_ += std::max(link_.Until(*backoff_ends), 0);
            }
            if (link_.PollEnabled()) {
                link_.Poll();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return done();
    }

  private:
    BrevokInterface& link_;
    std::chrono::milliseconds delay_;
    std::int32_t skipped_ = 0;
};

}  // namespace quorvel::test
