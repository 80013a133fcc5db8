// The terminal a quorvel-cli command runs at, whichever way it reaches the
// link: its streams and their surface, the Ctrl events that end it, --timeout,
// and the one place where the command line sleeps on them.
#pragma once

#include <chrono>
#include <optional>

#include "core/driver.h"
#include "core/wait_loop.h"
#include "options.h"
#include "platform/ctrl_events.h"
#include "platform/waiting.h"
#include "terminal_surface.h"

namespace quorvel::cli {

class Terminal {
  public:
    using Clock = std::chrono::steady_clock;

    // Takes the Ctrl events while it lives, and has a stream whose reader
    // went away fail its writes rather than end the program. --timeout runs
    // from here.
    Terminal(const Options& options, const Streams& streams = {});
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    TerminalSurface& surface() { return surface_; }
    platform::CtrlEvents& signals() { return signals_; }
    const Streams& streams() const { return streams_; }
    // When --timeout runs out; nothing without one.
    std::optional<Clock::time_point> ends_at() const { return ends_at_; }

    // An end the terminal brought: a Ctrl event, or a standard output that
    // cannot be written (its reader gone counts as SIGPIPE).
    std::optional<int> Ended();

    // Sleeps until something in `wait` is ready, a Ctrl event comes, a
    // stream can take what it holds, `extra` is readable or `cap_ms` runs
    // out (-1: no cap); takes the Ctrl events and the streams' news.
    Woken Sleep(const Driver::Wait& wait, platform::Waitable extra, int cap_ms);
    // The same with a stream of the terminal's to read (-1: none).
    Woken Sleep(const Driver::Wait& wait, int stream, int cap_ms) {
        return Sleep(wait, platform::Waitable::Stream(stream), cap_ms);
    }

    // Writes what standard output still holds for as long as its reader
    // takes it, then standard error's last words. The status to exit with:
    // a Ctrl event or a failed standard output during that wait overrides a
    // success.
    int Finish(int code);

  private:
    std::optional<int> OutputEnded();

    Streams streams_;
    TerminalSurface surface_;
    platform::CtrlEvents signals_;
    std::optional<Clock::time_point> ends_at_;
    bool output_failure_said_ = false;
};

}  // namespace quorvel::cli
