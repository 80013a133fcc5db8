#include "driver.h"

#include <poll.h>

#include <algorithm>

namespace quorvel {
namespace {

// Poll steps in a row before the front end gets a turn: enough for a burst
// of datagrams, few enough that a window never waits long.
constexpr int kStepsPerRun = 16;

// Whether a socket the next step would read is ready now, without waiting:
// a burst is then taken on without a round through the front end's loop.
bool ReadyNow(const PollWait& wait) {
    pollfd fds[3];
    nfds_t count = 0;
    for (const platform::SocketHandle s : {wait.log, wait.request}) {
        if (s != platform::kNoSocket) {
            fds[count++] = {s, POLLIN, 0};
        }
    }
    if (wait.connecting != platform::kNoSocket) {
        fds[count++] = {wait.connecting, POLLOUT, 0};
    }
    return count > 0 && poll(fds, count, 0) > 0;
}

}  // namespace

Driver::Driver(BrevokInterface& link) : link_(link) {}

void Driver::EnablePollTimer(bool on) {
    poll_on_ = on;
}

void Driver::EnableDelayTimer(bool on) {
    if (on && !delay_on_) {
        delay_ends_ = BrevokInterface::Plus(link_.clock(), kDelayTimerMs);
    }
    delay_on_ = on;
}

bool Driver::StepDue(const PollWait& wait, bool ready) const {
    if (!poll_on_) {
        return false;
    }
    return wait.step_now || ready || (wait.deadline && link_.Until(*wait.deadline) <= 0);
}

Driver::Wait Driver::Run(bool ready) {
    for (int step = 0; step < kStepsPerRun; ++step) {
        if (delay_on_ && link_.Until(delay_ends_) <= 0) {
            link_.DelayElapsed();
            // The back-off is over: the link may connect now.
            ready = true;
        }
        const PollWait wait = link_.NextPollWait();
        if (!StepDue(wait, ready)) {
            return SleepOn(wait);
        }
        link_.Poll();
        ready = ready && ReadyNow(link_.NextPollWait());
    }
    // More is due: the front end gets its turn and comes back at once, still
    // watching the same sockets.
    Wait more = SleepOn(link_.NextPollWait());
    more.timeout_ms = 0;
    return more;
}

Driver::Wait Driver::SleepOn(const PollWait& wait) const {
    Wait sleep;
    std::int32_t timeout = -1;
    const auto sooner = [&timeout](std::int32_t ms) {
        ms = std::max(ms, 0);
        timeout = timeout < 0 ? ms : std::min(timeout, ms);
    };
    if (delay_on_) {
        sooner(link_.Until(delay_ends_));
    }
    if (poll_on_) {
        for (const platform::SocketHandle s : {wait.log, wait.request}) {
            if (s != platform::kNoSocket) {
                sleep.sockets.push_back({s, false});
            }
        }
        if (wait.connecting != platform::kNoSocket) {
            sleep.sockets.push_back({wait.connecting, true});
        }
        if (wait.deadline) {
            sooner(link_.Until(*wait.deadline));
        }
    }
    sleep.timeout_ms = timeout;
    return sleep;
}

}  // namespace quorvel
