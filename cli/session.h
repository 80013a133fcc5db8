// One run of quorvel-cli against the target: the link, its driver and the
// terminal, and the loop that ends on Ctrl-C, --timeout, a matched output
// line, a taken log port or a target that cannot be reached.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "core/driver.h"
#include "link/brevok.h"
#include "link/ps2network.h"
#include "options.h"
#include "terminal_surface.h"

namespace quorvel::cli {

class Session {
  public:
    using Clock = std::chrono::steady_clock;
    // What a command checks between steps: an exit status ends the session.
    using Check = std::function<std::optional<int>()>;

    Session(const Options& options, std::string target, bool reset_before_run);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Confines the served paths when --root asks for it; an exit status
    // when that cannot be done.
    std::optional<int> Prepare();

    // Drives the link until both channels are up.
    std::optional<int> WaitOnline();
    // Drives the link until an end condition or `check` gives a status;
    // `check` runs again by `recheck_at` at the latest, whatever happens.
    int Drive(const Check& check, std::optional<Clock::time_point> recheck_at = std::nullopt);
    // Only the log channel: prints the target's output until an end condition.
    int Log();

    // After our own reset the target takes a while to come back: reaching it
    // again may take the back-off on top of --connect-timeout.
    void ExpectReset();

    BrevokInterface& link() { return link_; }
    TerminalSurface& surface() { return surface_; }
    const std::string& target() const { return target_; }

  private:
    // An end that every command shares, if one has come.
    std::optional<int> Ended();
    // Sleeps on `wait` and the signals, at most until the next deadline of
    // the session; notes an interrupt.
    bool Sleep(const Driver::Wait& wait, std::optional<Clock::time_point> also_by = std::nullopt);
    void CloseChannels();

    const Options& options_;
    std::string target_;
    TerminalSurface surface_;
    PS2Network network_;
    BrevokInterface link_;
    Driver driver_;
    int signals_ = -1;
    bool interrupted_ = false;
    std::optional<Clock::time_point> ends_at_;
    // While the target has not been reached: when to give up on it.
    std::optional<Clock::time_point> reach_by_;
};

}  // namespace quorvel::cli
