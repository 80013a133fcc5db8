#include "driver.h"

#include <poll.h>

#include <algorithm>

#include "core/owner.h"
#include "platform/clock.h"

namespace quorvel {
namespace {

// Poll steps in a row before the front end gets a turn: enough for a burst
// of datagrams, few enough that a window never waits long. A run also ends
// once it has taken this long, whatever the steps were doing.
constexpr int kStepsPerRun = 16;
constexpr std::int32_t kRunBudgetMs = 10;

// Whether a socket the next step would read is ready now, without waiting:
// a burst is then taken on without a round through the front end's loop.
bool ReadyNow(const PollWait& wait) {
    pollfd fds[4];
    nfds_t count = 0;
    for (const platform::SocketHandle s : {wait.log, wait.request}) {
        if (s != platform::kNoSocket) {
            fds[count++] = {s, POLLIN, 0};
        }
    }
    for (const platform::SocketHandle s : {wait.connecting, wait.replying}) {
        if (s != platform::kNoSocket) {
            fds[count++] = {s, POLLOUT, 0};
        }
    }
    return count > 0 && poll(fds, count, 0) > 0;
}

}  // namespace

Driver::Driver(BrevokInterface& link) : link_(link) {}

bool Driver::StepDue(const PollWait& wait, bool ready) const {
    if (!link_.PollEnabled()) {
        return false;
    }
    return wait.step_now || ready || (wait.deadline && link_.Until(*wait.deadline) <= 0);
}

Driver::Wait Driver::Run(bool ready) {
    // A run in the loop of a box the link shows only steps: the attached
    // front ends wait for the top of the event loop, as the own front end's
    // buttons do, and nothing they ask for reaches the link inside a step.
    if (owner_ == nullptr || owner_->InBox()) {
        return RunSteps(ready);
    }
    // Commands of attached front ends are carried out before the steps,
    // never inside one, as the front end's own buttons are.
    owner_->Service();
    Wait wait = RunSteps(ready);
    owner_->AfterSteps();
    for (const Watch& watch : owner_->Watches()) {
        wait.sockets.push_back(watch);
    }
    if (const std::optional<Owner::Clock::time_point> due = owner_->NextDeadline()) {
        const int ms = platform::MillisecondsUntil(*due);
        wait.timeout_ms = wait.timeout_ms < 0 ? ms : std::min(wait.timeout_ms, ms);
    }
    return wait;
}

Driver::Wait Driver::RunSteps(bool ready) {
    const std::int32_t run_ends = BrevokInterface::Plus(link_.clock(), kRunBudgetMs);
    for (int step = 0; step < kStepsPerRun && link_.Until(run_ends) > 0; ++step) {
        const PollWait wait = link_.NextPollWait();
        if (!StepDue(wait, ready)) {
            return WaitFor(wait);
        }
        link_.Poll();
        ready = ready && ReadyNow(link_.NextPollWait());
    }
    const PollWait wait = link_.NextPollWait();
    Wait more = WaitFor(wait);
    if (StepDue(wait, ready)) {
        // More is due: the front end gets its turn and comes back at once,
        // still watching the same sockets.
        more.timeout_ms = 0;
    }
    return more;
}

Driver::Wait Driver::WaitFor(const PollWait& wait) const {
    Wait sleep;
    if (!link_.PollEnabled()) {
        return sleep;
    }
    for (const platform::SocketHandle s : {wait.log, wait.request}) {
        if (s != platform::kNoSocket) {
            sleep.sockets.push_back({s, false});
        }
    }
    for (const platform::SocketHandle s : {wait.connecting, wait.replying}) {
        if (s != platform::kNoSocket) {
            sleep.sockets.push_back({s, true});
        }
    }
    if (wait.deadline) {
        sleep.timeout_ms = std::max(link_.Until(*wait.deadline), 0);
    }
    return sleep;
}

}  // namespace quorvel
