// A quorvel-cli command carried out by the owner of the link: another
// Quorvel of the user's (the window, or a quorvel-cli run, serve or log)
// that holds the log port. The owner serves the files and sends the
// target's text, its own lines and the load's progress; this end prints
// them as if it held the link, and keeps its own end conditions, exit
// statuses and progress line. Ending it (Ctrl-C included) only detaches.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "caught_signals.h"
#include "core/owner_client.h"
#include "file_watch.h"
#include "options.h"
#include "target_address.h"
#include "terminal_surface.h"

namespace quorvel::cli {

class AttachedSession {
  public:
    using Clock = std::chrono::steady_clock;

    AttachedSession(const Options& options, TargetChoice target, OwnerClient& owner,
                    const Streams& streams = {});
    ~AttachedSession();
    AttachedSession(const AttachedSession&) = delete;
    AttachedSession& operator=(const AttachedSession&) = delete;

    // Carries out the command through the owner; the exit status.
    int Carry(const Invocation& invocation);
    // Writes what the streams still hold and gives the status to exit with.
    int Finish(int code);

  private:
    // What the owner said about the command this end asked for.
    struct Answers {
        std::optional<std::string> refusal;  // accepted: empty
        std::optional<std::int32_t> result;  // left for the target
        bool loaded = false;
        std::optional<bool> dump_written;
        std::string dump_end;  // how it ended, when not written
    };
    using Check = std::function<std::optional<int>()>;

    int Log();
    int Run(const Invocation& invocation);
    // One run of FILE, until it ends the command or FILE changes.
    int RunOnce(const Invocation& invocation);
    int TargetCommand(const Invocation& invocation);
    int Dump(const Invocation& invocation);
    // Asks for `command` and waits for the owner to carry it out: the exit
    // status when it could not be asked, was refused, or the owner did not
    // reach the target within --connect-timeout (after the back-off of a
    // reset, for a run).
    std::optional<int> Ask(OwnerCommand& command);
    int Drive(const Check& check, std::optional<Clock::time_point> give_up = std::nullopt);
    std::optional<int> Ended();
    void Take(const std::string& message);

    const Options& options_;
    TargetChoice target_;
    OwnerClient& owner_;
    Streams streams_;
    TerminalSurface surface_;
    CaughtSignals signals_;
    std::optional<Clock::time_point> ends_at_;
    std::uint32_t asked_ = 0;  // the id of the command this end asked for
    bool shows_progress_ = false;
    Answers answers_;
    std::optional<std::string> dropped_;
    std::optional<std::string> taken_by_;  // who took the target from our run
    FileWatch* watch_ = nullptr;           // FILE under --watch
    // Besides --timeout and what a command gives Drive: when to look again.
    std::optional<Clock::time_point> wake_by_;
    // run: FILE by its absolute path, and --root by its real path.
    std::string file_;
    std::string root_;
};

}  // namespace quorvel::cli
