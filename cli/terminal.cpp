#include "terminal.h"

#include <poll.h>

#include <string>
#include <vector>

#include "exit_codes.h"
#include "platform/clock.h"
#include "platform/hostfile.h"

namespace quorvel::cli {
namespace {

// At the end, how long standard output may take nothing before what it
// still holds is given up; and how long standard error may take.
constexpr auto kDrainPatience = std::chrono::seconds(10);
constexpr auto kLastWordsPatience = std::chrono::seconds(1);

// A stream that has failed is not watched: a broken pipe would wake every
// poll at once.
pollfd Watch(const OutputQueue& queue) {
    const bool open = queue.state() == OutputQueue::State::kOpen;
    return pollfd{open ? queue.watch_fd() : -1, static_cast<short>(queue.pending() ? POLLOUT : 0),
                  0};
}

}  // namespace

Terminal::Terminal(const Options& options, const Streams& streams)
    : streams_(streams), surface_(options, streams) {
    if (options.timeout) {
        ends_at_ = Clock::now() + SecondsOf(*options.timeout);
    }
}

std::optional<int> Terminal::Ended() {
    if (signals_.first() != 0) {
        return ExitBySignal(signals_.first());
    }
    return OutputEnded();
}

std::optional<int> Terminal::OutputEnded() {
    const OutputQueue& out = surface_.out();
    if (out.state() == OutputQueue::State::kBroken) {
        return kExitBrokenPipe;
    }
    if (out.state() == OutputQueue::State::kFailed) {
        if (!output_failure_said_) {
            output_failure_said_ = true;
            surface_.Fail("cannot write the target's output to standard output: " +
                          platform::ErrorText(out.error()));
        }
        return kExitOutputFailed;
    }
    return std::nullopt;
}

Woken Terminal::Sleep(const Driver::Wait& wait, int extra, int cap_ms) {
    std::vector<pollfd> own{pollfd{signals_.fd(), POLLIN, 0}, Watch(surface_.out()),
                            Watch(surface_.err()), pollfd{extra, POLLIN, 0}};
    Woken woken;
    woken.sockets = SleepOn(wait, own, cap_ms);
    if (own[0].revents != 0) {
        signals_.Read();
    }
    surface_.out().Polled(own[1].revents);
    surface_.err().Polled(own[2].revents);
    woken.extra = own[3].revents != 0;
    return woken;
}

int Terminal::Finish(int code) {
    surface_.ShowSpeed(false);  // a progress line left standing ends its line
    OutputQueue& out = surface_.out();
    // What the target said is written for as long as the reader takes it;
    // a reader that takes nothing for a while ends the wait, and a signal
    // leaves it what the stream takes at once.
    Clock::time_point moved = Clock::now();
    while (out.pending() && out.state() == OutputQueue::State::kOpen) {
        if (out.WriteSome()) {
            moved = Clock::now();
        }
        if (!out.pending()) {
            break;
        }
        const bool stuck = Clock::now() - moved >= kDrainPatience;
        if (signals_.first() != 0 || stuck) {
            surface_.Fail(std::to_string(out.pending_bytes()) +
                          " bytes of the target's output were not written" +
                          (stuck ? ": standard output took nothing for " +
                                       std::to_string(kDrainPatience.count()) + " s"
                                 : std::string()));
            break;
        }
        surface_.err().WriteSome();
        Sleep(Driver::Wait{}, -1, platform::MillisecondsUntil(moved + kDrainPatience));
    }
    if (signals_.first() != 0) {
        code = ExitBySignal(signals_.first());
    } else if (const std::optional<int> failed = OutputEnded(); failed && code == kExitDone) {
        code = *failed;
    }
    surface_.ReportDropped();
    OutputQueue& err = surface_.err();
    const Clock::time_point give_up = Clock::now() + kLastWordsPatience;
    while (err.WriteSome(),
           err.pending() && err.state() == OutputQueue::State::kOpen && Clock::now() < give_up) {
        pollfd room{err.watch_fd(), POLLOUT, 0};
        poll(&room, 1, platform::MillisecondsUntil(give_up));
    }
    return code;
}

}  // namespace quorvel::cli
