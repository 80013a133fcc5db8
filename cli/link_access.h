// The two ways a quorvel-cli command reaches the link: a link of its own,
// or the link another Quorvel of the user's owns, which carries the command
// out for it. The commands and the loop that drives them are written once
// against this; what differs lives behind it.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "core/driver.h"
#include "options.h"

namespace quorvel::cli {

// What a wait gives back when what it waited for has come and the command
// goes on; no exit status is negative.
inline constexpr int kGoOn = -2;

// How a dump the command ordered ended.
struct DumpEnd {
    bool written = false;
    std::string failure;  // what to say when it was not written
};

class LinkAccess {
  public:
    using Clock = std::chrono::steady_clock;

    virtual ~LinkAccess() = default;

    // What the drive loop asks between sleeps.

    // Does what the link has to do now; `ready` says a socket of the last
    // wait was ready. What to sleep on until the next step, which it holds
    // until then.
    virtual const Driver::Wait& Step(bool ready) = 0;
    // A deadline of the way to the link itself, looked at when it comes:
    // when to give up on reaching the target, or on the owner reaching it.
    virtual std::optional<Clock::time_point> WakeBy() const = 0;
    // An end another front end brought, looked at before a matched line:
    // the target taken from this command's run, or the command dropped.
    virtual std::optional<int> Displaced() = 0;
    // Whether another front end took the target from this command's run:
    // the target's lines are no longer that run's then.
    virtual bool RunTaken() const = 0;
    // The link cannot be had, looked at after --timeout: the log port is
    // taken, the target was not reached in time, the owner has ended.
    virtual std::optional<int> Lost() = 0;
    // Lets go of the link: the channels and the target's files closed, or
    // the owner left.
    virtual void Close() = 0;

    // What the commands ask.

    // Only the target's output, printed (log); an exit status when it
    // cannot be had.
    virtual std::optional<int> Listen() = 0;
    // Names the command's FILE as the link will, and checks what the link
    // needs of a run before anything is sent; an exit status, after saying
    // why, when the command cannot go.
    virtual std::optional<int> Prepare(const Invocation& invocation) = 0;
    // Starts to reach the target if it is not reached, saying so; Reached
    // tells when an order may go.
    virtual void StartReaching() = 0;
    virtual bool Reached() const = 0;
    // Orders the command (run, serve, reset, poweroff, vu, a dump with the
    // answer for an existing FILE).
    virtual void Send(const Invocation& invocation, std::optional<bool> replace) = 0;
    // What came of the order, looked at between steps: kGoOn once it is
    // carried out, nothing while it waits, or the exit status of an order
    // that could not be asked, was refused, or waited for a target the
    // owner did not reach in time.
    virtual std::optional<int> Answer() = 0;
    // Whether the order went to the target; nothing while that is not
    // known yet (a run parked behind the target's reset).
    virtual std::optional<bool> Sent() const = 0;
    // Whether the target has opened, read and closed the run's FILE.
    virtual bool Loaded() const = 0;
    // How the dump ended; nothing while the target may still write it.
    virtual std::optional<DumpEnd> DumpEnded() const = 0;
    // How often the link dropped the connection because the target stopped
    // answering, since the link was had.
    virtual std::uint32_t StoppedAnswering() const = 0;
};

}  // namespace quorvel::cli
