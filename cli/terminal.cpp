#include "terminal.h"

#include <array>
#include <string>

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
// wait at once.
platform::Watch Watch(const OutputQueue& queue) {
    const bool open = queue.state() == OutputQueue::State::kOpen;
    return {open ? queue.source() : platform::Waitable{}, false, queue.pending()};
}

}  // namespace

Terminal::Terminal(const Options& options, const Streams& streams)
    : streams_(streams), surface_(options, streams) {
    if (options.timeout) {
        ends_at_ = Clock::now() + SecondsOf(*options.timeout);
    }
}

std::optional<int> Terminal::Ended() {
    if (signals_.first() != platform::CtrlEvent::kNone) {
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

Woken Terminal::Sleep(const Driver::Wait& wait, platform::Waitable extra, int cap_ms) {
    std::array<platform::Watch, 4> own{{{signals_.source(), true, false},
                                        Watch(surface_.out()),
                                        Watch(surface_.err()),
                                        {extra, true, false}}};
    Woken woken;
    woken.sockets = SleepOn(wait, own, cap_ms);
    if (own[0].ready()) {
        signals_.Take();
    }
    surface_.out().Found(own[1]);
    surface_.err().Found(own[2]);
    woken.extra = own[3].ready();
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
        if (signals_.first() != platform::CtrlEvent::kNone || stuck) {
            surface_.Fail(std::to_string(out.pending_bytes()) +
                          " bytes of the target's output were not written" +
                          (stuck ? ": standard output took nothing for " +
                                       std::to_string(kDrainPatience.count()) + " s"
                                 : std::string()));
            break;
        }
        surface_.err().WriteSome();
        Sleep(Driver::Wait{}, platform::Waitable{},
              platform::MillisecondsUntil(moved + kDrainPatience));
    }
    if (signals_.first() != platform::CtrlEvent::kNone) {
        code = ExitBySignal(signals_.first());
    } else if (const std::optional<int> failed = OutputEnded(); failed && code == kExitDone) {
        code = *failed;
    }
    surface_.ReportDropped();
    OutputQueue& err = surface_.err();
    const Clock::time_point give_up = Clock::now() + kLastWordsPatience;
    while (err.WriteSome(),
           err.pending() && err.state() == OutputQueue::State::kOpen && Clock::now() < give_up) {
        platform::Watch room{err.source(), false, true};
        platform::Wait(std::span(&room, 1), platform::MillisecondsUntil(give_up));
    }
    return code;
}

}  // namespace quorvel::cli
