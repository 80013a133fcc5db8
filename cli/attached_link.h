// The link another Quorvel of the user's owns (the window, or a quorvel-cli
// run, serve or log that holds the log port), reached through the owner's
// socket. The owner serves the files and sends the target's text, its own
// lines and the load's progress; this end prints them as if it held the
// link, and asks the owner to carry out the command. Ending it (Ctrl-C
// included) only detaches.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/owner_client.h"
#include "link_access.h"
#include "options.h"
#include "target_address.h"
#include "terminal_surface.h"

namespace quorvel::cli {

class AttachedLink : public LinkAccess {
  public:
    // Says which Quorvel it is attached to.
    AttachedLink(const Options& options, TargetChoice target, OwnerClient& owner,
                 TerminalSurface& surface);
    ~AttachedLink() override;
    AttachedLink(const AttachedLink&) = delete;
    AttachedLink& operator=(const AttachedLink&) = delete;

    const Driver::Wait& Step(bool ready) override;
    std::optional<Clock::time_point> WakeBy() const override { return give_up_; }
    std::optional<int> Displaced() override;
    bool RunTaken() const override { return taken_by_.has_value(); }
    std::optional<int> Lost() override;
    void Close() override { owner_.Close(); }

    std::optional<int> Listen() override;
    std::optional<int> Prepare(const Invocation& invocation) override;
    // The owner reaches the target for itself, and says meanwhile what the
    // command waits for.
    void StartReaching() override {}
    bool Reached() const override { return true; }
    void Send(const Invocation& invocation, std::optional<bool> replace) override;
    std::optional<int> Answer() override;
    std::optional<bool> Sent() const override;
    bool Loaded() const override { return answers_.loaded; }
    // The owner watches the target and reconnects, and tells each time it
    // dropped the connection of a console that stopped answering.
    std::uint32_t StoppedAnswering() const override { return stopped_answering_; }
    std::optional<DumpEnd> DumpEnded() const override;

  private:
    // What the owner said about the command this end asked for.
    struct Answers {
        std::optional<std::string> refusal;  // accepted: empty
        std::optional<std::int32_t> result;  // left for the target
        bool loaded = false;
        std::optional<bool> dump_written;
        std::string dump_end;  // how it ended, when not written
    };

    void Take(const std::string& message);
    bool Refused() const { return answers_.refusal && !answers_.refusal->empty(); }
    // Whether the command asked for waits for the owner to carry it out.
    bool Awaiting() const { return asked_ != 0 && !answers_.result && !Refused(); }
    void SayPrinting();

    const Options& options_;
    TargetChoice target_;
    OwnerClient& owner_;
    TerminalSurface& surface_;
    Driver::Wait wait_;        // the owner's socket
    std::uint32_t asked_ = 0;  // the id of the command this end asked for
    bool unheard_ = false;     // the owner did not take what was asked
    // How long the owner may be away from the target while the command
    // waits for it, and when that runs out.
    Clock::duration patience_{};
    std::optional<Clock::time_point> give_up_;
    bool shows_progress_ = false;
    Answers answers_;
    std::optional<std::string> dropped_;
    std::optional<std::string> taken_by_;  // who took the target from our run
    std::uint32_t stopped_answering_ = 0;
    // FILE by its absolute path, and a run's --root by its real path.
    std::string file_;
    std::string root_;
};

}  // namespace quorvel::cli
