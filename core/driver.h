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
        // The driver that asked for the wait, told by the sleeper which of
        // the sockets it found ready; none for a wait made by hand.
        Driver* driver = nullptr;
    };

    explicit Driver(BrevokInterface& link);
    // Its waits point back at it.
    Driver(const Driver&) = delete;
    Driver& operator=(const Driver&) = delete;

    // Serves the front ends attached to `owner` around each run of steps,
    // and watches their sockets too.
    void SetOwner(Owner* owner) { owner_ = owner; }

    // The sleeper found this socket of the last Wait ready. Told before
    // Run(true), it lets the run leave alone whoever has nothing to do:
    // the link when only a front end's socket woke, the attached front ends
    // when only the link's did. A run without a word serves both.
    void NoteReady(platform::SocketHandle socket, bool write);
    // The sleeper looked at every socket of the wait at once: one it did not
    // name was not ready. A window's notifiers each tell of their own alone.
    void NoteAllSeen() { noted_.all_seen = true; }

    // Runs poll steps while one is due, a few at most and for a few
    // milliseconds at most, so a front end stays responsive. `ready` says a
    // watched socket was ready. Returns what to sleep on until the next
    // call; it holds until then.
    const Wait& Run(bool ready);

    // Runs since the driver was made, and those that served the owner.
    std::uint64_t runs() const { return runs_; }
    std::uint64_t owner_services() const { return owner_services_; }

  private:
    // Which of the last Wait's sockets were found ready since the last Run.
    struct Noted {
        bool any = false;
        bool all_seen = false;
        bool log = false;  // the link's log socket
        bool link = false;
        bool owner = false;
    };

    // `log_quiet`: the first step may leave the log socket be.
    void RunSteps(bool ready, bool log_quiet);
    bool StepDue(const PollWait& wait, bool ready) const;
    void WaitFor(const PollWait& wait);
    bool OwnerDue(const Noted& noted) const;

    BrevokInterface& link_;
    Owner* owner_ = nullptr;
    // Kept from run to run, so that its room is made once.
    Wait wait_;
    // How many of wait_'s sockets are the link's; the rest are the owner's.
    std::size_t link_watches_ = 0;
    platform::SocketHandle log_ = platform::kNoSocket;
    Noted noted_;
    // The owner has been served once: until then it is due whatever woke.
    bool owner_served_ = false;
    // The link's count of commands that took the target, as the owner was
    // last served: a change is the owner's to note before any step.
    std::uint32_t taken_seen_ = 0;
    std::uint64_t runs_ = 0;
    std::uint64_t owner_services_ = 0;
};

}  // namespace quorvel
