// Drives the link without a toolkit: runs the poll step when the link has
// something to do (a request or a datagram waiting, a connect finishing, a
// back-off ending, a parked run) and sleeps otherwise. It also stands in for
// the window's two timers, so the poll step sees the same timer rules.
#pragma once

#include <cstdint>
#include <vector>

#include "link/brevok.h"

namespace quorvel {

class Driver {
  public:
    // A socket to watch until the next Run.
    struct Watch {
        platform::SocketHandle socket;
        bool write;  // else readable
    };
    // What to sleep on until the next Run: the sockets, and at most this
    // many milliseconds (-1: no time limit).
    struct Wait {
        std::vector<Watch> sockets;
        int timeout_ms = -1;
    };

    explicit Driver(BrevokInterface& link);

    // The main-window surface's timer effects, forwarded by the front end.
    // Enabling an enabled timer leaves its interval counting.
    void EnablePollTimer(bool on);
    void EnableDelayTimer(bool on);
    bool poll_timer() const { return poll_on_; }
    bool delay_timer() const { return delay_on_; }

    // Does what is due: ends the back-off once DelayTimer's interval has
    // passed, and runs poll steps while one is due, a few at most so a
    // front end stays responsive. `ready` says a watched socket was ready.
    // Returns what to sleep on until the next call.
    Wait Run(bool ready);

  private:
    bool StepDue(const PollWait& wait, bool ready) const;
    Wait SleepOn(const PollWait& wait) const;

    BrevokInterface& link_;
    bool poll_on_ = false;
    bool delay_on_ = false;
    std::int32_t delay_ends_ = 0;
};

// The interval of the window's DelayTimer, which the driver keeps.
inline constexpr std::int32_t kDelayTimerMs = 5000;

}  // namespace quorvel
