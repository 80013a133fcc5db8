// One quorvel-cli command at the terminal, against the link whichever way
// it is reached: the loop that drives it and ends it on a signal, --timeout,
// a matched output line, a standard output that cannot be written, another
// front end's doing or a link that cannot be had.
#pragma once

#include <chrono>
#include <functional>
#include <optional>

#include "file_watch.h"
#include "link_access.h"
#include "options.h"
#include "terminal.h"

namespace quorvel::cli {

class Session {
  public:
    using Clock = std::chrono::steady_clock;
    // What a command checks between steps: an exit status ends the wait.
    using Check = std::function<std::optional<int>()>;

    Session(const Options& options, Terminal& terminal, LinkAccess& link);
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Orders the command once the target is reached and waits until it is
    // carried out; the exit status when it ends the command first.
    std::optional<int> Place(const Invocation& invocation,
                             std::optional<bool> replace = std::nullopt);
    // Drives the link until an end condition or `check` gives a status;
    // `check` runs again by `recheck_at` at the latest, whatever happens.
    int Drive(const Check& check, std::optional<Clock::time_point> recheck_at = std::nullopt);

    // Polls `watch` along with the terminal from now on, and wakes when its
    // change settles.
    void Watch(FileWatch* watch) { watch_ = watch; }

    // Ends the command with `code`: lets go of the link, then writes what
    // the streams still hold. The status to exit with.
    int Finish(int code);

    Terminal& terminal() { return terminal_; }
    TerminalSurface& surface() { return terminal_.surface(); }
    LinkAccess& link() { return link_; }

  private:
    // Drives until `check` gives kGoOn (nothing then) or an end comes.
    std::optional<int> Until(const Check& check);
    // An end that every command shares, if one has come.
    std::optional<int> Ended();
    // Sleeps on `wait` and the terminal, at most until the next deadline of
    // the command; true when a socket of `wait` is ready.
    bool Sleep(const Driver::Wait& wait, std::optional<Clock::time_point> also_by);

    const Options& options_;
    Terminal& terminal_;
    LinkAccess& link_;
    FileWatch* watch_ = nullptr;
};

}  // namespace quorvel::cli
