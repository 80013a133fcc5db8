// The terminal a quorvel-cli command runs at, whichever way it reaches the
// link: its streams and their surface, the signals that end it, --timeout,
// and the one place where the command line sleeps on them.
#pragma once

#include <chrono>
#include <optional>

#include "caught_signals.h"
#include "core/driver.h"
#include "core/wait_loop.h"
#include "options.h"
#include "terminal_surface.h"

namespace quorvel::cli {

class Terminal {
  public:
    using Clock = std::chrono::steady_clock;

    // Blocks SIGINT, SIGTERM and SIGHUP for its own signal descriptor and
    // ignores SIGPIPE while it lives; puts both back when it ends. --timeout
    // runs from here.
    Terminal(const Options& options, const Streams& streams = {});
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    TerminalSurface& surface() { return surface_; }
    CaughtSignals& signals() { return signals_; }
    const Streams& streams() const { return streams_; }
    // When --timeout runs out; nothing without one.
    std::optional<Clock::time_point> ends_at() const { return ends_at_; }

    // An end the terminal brought: a signal, or a standard output that
    // cannot be written (its reader gone counts as SIGPIPE).
    std::optional<int> Ended();

    // Sleeps until something in `wait` is ready, a signal comes, a stream
    // can take what it holds, `extra` is readable (-1: none) or `cap_ms`
    // runs out (-1: no cap); takes the signals and the streams' news.
    Woken Sleep(const Driver::Wait& wait, int extra, int cap_ms);

    // Writes what standard output still holds for as long as its reader
    // takes it, then standard error's last words. The status to exit with:
    // a signal or a failed standard output during that wait overrides a
    // success.
    int Finish(int code);

  private:
    std::optional<int> OutputEnded();

    Streams streams_;
    TerminalSurface surface_;
    CaughtSignals signals_;
    std::optional<Clock::time_point> ends_at_;
    bool output_failure_said_ = false;
};

}  // namespace quorvel::cli
