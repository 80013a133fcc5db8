// One run of quorvel-cli against the target: the link, its driver and the
// terminal, and the loop that ends on a signal, --timeout, a matched output
// line, a taken log port, a target that cannot be reached or a standard
// output that cannot be written.
#pragma once

#include <poll.h>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "caught_signals.h"
#include "core/driver.h"
#include "core/owner.h"
#include "file_watch.h"
#include "link/brevok.h"
#include "link/ps2network.h"
#include "options.h"
#include "target_address.h"
#include "terminal_question.h"
#include "terminal_surface.h"

namespace quorvel::cli {

class Session {
  public:
    using Clock = std::chrono::steady_clock;
    // What a command checks between steps: an exit status ends the session.
    using Check = std::function<std::optional<int>()>;

    // Blocks SIGINT, SIGTERM and SIGHUP for its own signal descriptor and
    // ignores SIGPIPE while it lives; puts both back when it ends.
    Session(const Options& options, TargetChoice target, const Streams& streams = {},
            NetPorts ports = {});
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Confines the served paths when --root asks for it; an exit status
    // when that cannot be done.
    std::optional<int> Prepare();
    // Lets other front ends of the user attach to this session's link
    // through the owner's socket in `folder`; `name` says which command
    // owns it. Without a socket the session goes on alone, after saying why.
    void Share(const std::string& folder, const std::string& name);

    // Drives the link until both channels are up.
    std::optional<int> WaitOnline();
    // Drives the link until an end condition or `check` gives a status;
    // `check` runs again by `recheck_at` at the latest, whatever happens.
    int Drive(const Check& check, std::optional<Clock::time_point> recheck_at = std::nullopt);
    // Only the log channel: prints the target's output until an end condition.
    int Log();

    // A question on the terminal, while the session waits for nothing else.
    using Answer = cli::Answer;
    Answer Ask(const std::string& question);
    // Whether an existing dump FILE is replaced, asked when no option says.
    std::variant<bool, int> ReplaceExisting(const Invocation& invocation);

    // Polls `watch` along with the session's own descriptors from now on,
    // and wakes when its change settles.
    void Watch(FileWatch* watch) { watch_ = watch; }

    // After our own reset the target takes a while to come back: reaching it
    // again may take the back-off on top of --connect-timeout.
    void ExpectReset();

    // Ends the session with `code`: closes the channels and the target's
    // files, then writes what standard output still holds for as long as
    // its reader takes it. The status to exit with: a signal or a failed
    // standard output during that wait overrides a success.
    int Finish(int code);

    BrevokInterface& link() { return link_; }
    TerminalSurface& surface() { return surface_; }
    const TargetChoice& target() const { return target_; }
    const Streams& streams() const { return streams_; }

  private:
    // An end that every command shares, if one has come.
    std::optional<int> Ended();
    std::optional<int> OutputEnded();
    // Sleeps on `wait`, the signals and the output streams, at most until
    // the next deadline of the session; notes a signal.
    bool Sleep(const Driver::Wait& wait, std::optional<Clock::time_point> also_by = std::nullopt);
    std::vector<pollfd> OwnDescriptors() const;
    void TakeEvents(const std::vector<pollfd>& own);
    // Says why a connect failed, once per failed attempt.
    void NoteLinkState();
    void CloseChannels();
    // The log port is taken: says by whom, as far as this user can see.
    void SayWhoHoldsTheLogPort();

    const Options& options_;
    TargetChoice target_;
    Streams streams_;
    TerminalSurface surface_;
    // Every event of the link passes the owner on its way to the terminal,
    // so attached front ends see it too.
    Owner owner_;
    PS2Network network_;
    BrevokInterface link_;
    Driver driver_;
    CaughtSignals signals_;
    bool output_failure_said_ = false;
    bool taken_said_ = false;
    LinkState last_state_ = LinkState::kConnecting;
    std::optional<Clock::time_point> ends_at_;
    // While the target has not been reached: when to give up on it.
    std::optional<Clock::time_point> reach_by_;
    FileWatch* watch_ = nullptr;
};

}  // namespace quorvel::cli
