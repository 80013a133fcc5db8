// Runs the link's poll step when the link has something to do (a request or
// a datagram waiting, a reply to send on, a connect finishing, a deadline
// come, a parked run) and says what to sleep on otherwise. The window and
// the command line each sleep in their own event loop.
#pragma once

#include <cstdint>
#include <vector>

#include "link/brevok.h"

namespace quorvel {

class Owner;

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

    // Serves the front ends attached to `owner` around each run of steps,
    // and watches their sockets too.
    void SetOwner(Owner* owner) { owner_ = owner; }

    // Runs poll steps while one is due, a few at most and for a few
    // milliseconds at most, so a front end stays responsive. `ready` says a
    // watched socket was ready. Returns what to sleep on until the next call.
    Wait Run(bool ready);

  private:
    Wait RunSteps(bool ready);
    bool StepDue(const PollWait& wait, bool ready) const;
    Wait WaitFor(const PollWait& wait) const;

    BrevokInterface& link_;
    Owner* owner_ = nullptr;
};

}  // namespace quorvel
