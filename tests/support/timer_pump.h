// Runs the poll loop the way the window's two timers do: a poll step every
// millisecond while the poll timer is on, and the end of the back-off once
// the delay timer has run its interval. The interval is the test's choice.
#pragma once

#include <chrono>
#include <thread>

#include "link/brevok.h"
#include "recording_surface.h"

namespace quorvel::test {

class TimerPump {
  public:
    TimerPump(BrevokInterface& link, RecordingSurface& surface,
              std::chrono::milliseconds delay = std::chrono::milliseconds(5000))
        : link_(link), surface_(surface), delay_(delay) {}

    // Ticks until `done` holds or `limit` has passed; true when it held.
    template <class Done>
    bool RunUntil(Done done, std::chrono::milliseconds limit) {
        using Clock = std::chrono::steady_clock;
        const auto end = Clock::now() + limit;
        auto delay_started = Clock::time_point::max();
        while (Clock::now() < end) {
            if (done()) {
                return true;
            }
            if (surface_.delay_timer && delay_started == Clock::time_point::max()) {
                delay_started = Clock::now();
            }
            if (!surface_.delay_timer) {
                delay_started = Clock::time_point::max();
            } else if (Clock::now() - delay_started >= delay_) {
                link_.DelayElapsed();
            }
            if (surface_.poll_timer) {
                link_.Poll();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return done();
    }

  private:
    BrevokInterface& link_;
    RecordingSurface& surface_;
    std::chrono::milliseconds delay_;
};

}  // namespace quorvel::test
