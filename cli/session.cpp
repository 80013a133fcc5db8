#include "session.h"

#include "exit_codes.h"
#include "platform/clock.h"

namespace quorvel::cli {

Session::Session(const Options& options, Terminal& terminal, LinkAccess& link)
    : options_(options), terminal_(terminal), link_(link) {}

std::optional<int> Session::Place(const Invocation& invocation, std::optional<bool> replace) {
    link_.StartReaching();
    if (const std::optional<int> end = Until([this]() -> std::optional<int> {
            return link_.Reached() ? std::optional<int>(kGoOn) : std::nullopt;
        })) {
        return end;
    }
    // A run's verdict comes from the lines after it went.
    if (invocation.command == Command::kRun) {
        surface().Rearm();
    }
    link_.Send(invocation, replace);
    return Until([this] { return link_.Answer(); });
}

std::optional<int> Session::Until(const Check& check) {
    const int code = Drive(check);
    return code == kGoOn ? std::nullopt : std::optional<int>(code);
}

std::optional<int> Session::Ended() {
    if (const std::optional<int> end = terminal_.Ended()) {
        return end;
    }
    if (const std::optional<int> end = link_.Displaced()) {
        return end;
    }
    // Under --watch a match ends only the run it came in, not the command.
    if (const std::optional<int> matched = surface().matched();
        matched && !options_.watch && !link_.RunTaken()) {
        return matched;
    }
    if (const std::optional<Clock::time_point> ends_at = terminal_.ends_at();
        ends_at && Clock::now() >= *ends_at) {
        surface().Fail("--timeout ran out");
        return kExitTimeout;
    }
    return link_.Lost();
}

bool Session::Sleep(const Driver::Wait& wait, std::optional<Clock::time_point> also_by) {
    TerminalSurface& surface = terminal_.surface();
    surface.Flush();
    std::optional<Clock::time_point> next = terminal_.ends_at();
    // A change that settled while nothing asked for it (a wait for the
    // target) waits to be asked: it is no reason to wake.
    std::optional<Clock::time_point> settles = watch_ != nullptr ? watch_->Due() : std::nullopt;
    if (settles && *settles <= Clock::now()) {
        settles.reset();
    }
    for (const std::optional<Clock::time_point>& deadline : {link_.WakeBy(), also_by, settles}) {
        if (deadline && (!next || *deadline < *next)) {
            next = deadline;
        }
    }
    // A write just now may have ended the command: then it only looks.
    const bool ended = surface.out().state() != OutputQueue::State::kOpen;
    const int cap_ms = ended ? 0 : next ? platform::MillisecondsUntil(*next) : -1;
    const Woken woken =
        terminal_.Sleep(wait, watch_ != nullptr ? watch_->source() : platform::Waitable{}, cap_ms);
    if (woken.extra) {
        watch_->Take(Clock::now());
    }
    return woken.sockets;
}

int Session::Drive(const Check& check, std::optional<Clock::time_point> recheck_at) {
    const auto over = [&]() -> std::optional<int> {
        if (const std::optional<int> end = Ended()) {
            return end;
        }
        return check();
    };
    if (const std::optional<int> end = over()) {
        return *end;
    }
    bool ready = false;
    for (;;) {
        // What woke the command is taken before anything else: a wake after
        // --timeout still takes one step's worth, never more.
        const Driver::Wait& wait = link_.Step(ready);
        // Looked at before every sleep: what the step did may end it.
        if (const std::optional<int> end = over()) {
            return *end;
        }
        ready = Sleep(wait, recheck_at);
    }
}

int Session::Finish(int code) {
    link_.Close();
    return terminal_.Finish(code);
}

}  // namespace quorvel::cli
