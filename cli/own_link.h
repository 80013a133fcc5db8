// A link of the command's own: the log port, the target's channels and its
// file service, driven between the terminal's sleeps and shared with the
// user's other front ends when the command serves. Its ends: a taken log
// port, a target that cannot be reached, a run another front end took.
#pragma once

#include <optional>
#include <string>

#include "core/arg_block.h"
#include "core/driver.h"
#include "core/dump_follow.h"
#include "core/owner.h"
#include "link/brevok.h"
#include "link/ps2network.h"
#include "link_access.h"
#include "options.h"
#include "target_address.h"
#include "terminal_surface.h"

namespace quorvel::cli {

class OwnLink : public LinkAccess {
  public:
    OwnLink(const Options& options, TargetChoice target, TerminalSurface& surface,
            NetPorts ports = {});
    ~OwnLink() override;
    OwnLink(const OwnLink&) = delete;
    OwnLink& operator=(const OwnLink&) = delete;

    // Confines the served paths when --root asks for it; an exit status
    // when that cannot be done.
    std::optional<int> Confine();
    // Lets other front ends of the user attach to this link through the
    // owner's socket in `folder`; `name` says which command owns it.
    // Without a socket the link goes on alone, after saying why.
    void Share(const std::string& folder, const std::string& name);

    BrevokInterface& link() { return link_; }

    const Driver::Wait& Step(bool ready) override;
    std::optional<Clock::time_point> WakeBy() const override { return reach_by_; }
    std::optional<int> Displaced() override;
    bool RunTaken() const override { return owner_.OwnRunTakenBy().has_value(); }
    std::optional<int> Lost() override;
    void Close() override;

    std::optional<int> Listen() override;
    std::optional<int> Prepare(const Invocation& invocation) override;
    void StartReaching() override;
    bool Reached() const override { return surface_.online(); }
    void Send(const Invocation& invocation, std::optional<bool> replace) override;
    // The link carries an order out as it is given.
    std::optional<int> Answer() override { return kGoOn; }
    std::optional<bool> Sent() const override;
    bool Loaded() const override { return surface_.load().loaded(); }
    std::optional<DumpEnd> DumpEnded() const override;
    std::uint32_t StoppedAnswering() const override { return link_.StoppedAnsweringCount(); }

  private:
    // A run, as the target is to be sent it.
    struct Program {
        ArgBlock block;
        bool iop = false;
    };

    // While only the log is printed: a step of the log channel and of the
    // front ends attached to it.
    const Driver::Wait& ListenStep();
    // Says why a connect failed, once per failed attempt.
    void NoteLinkState();
    // After our own reset the target takes a while to come back: reaching it
    // again may take the back-off on top of --connect-timeout.
    void ExpectReset();
    // Right after a dump order that went: follows that order to its end.
    void FollowDump();
    // The log port is taken: says by whom, as far as this user can see.
    void SayWhoHoldsTheLogPort();

    const Options& options_;
    TargetChoice target_;
    TerminalSurface& surface_;
    // Every event of the link passes the owner on its way to the terminal,
    // so attached front ends see it too.
    Owner owner_;
    PS2Network network_;
    BrevokInterface link_;
    Driver driver_;
    Driver::Wait listen_wait_;  // the last step's while only the log is printed
    bool listening_only_ = false;
    Command ordered_ = Command::kServe;  // what was ordered last
    bool taken_said_ = false;
    LinkState last_state_ = LinkState::kConnecting;
    // While the target has not been reached: when to give up on it.
    std::optional<Clock::time_point> reach_by_;
    // The command's FILE as the target names it, and the run made of it.
    std::string file_;
    std::optional<Program> program_;
    std::optional<DumpFollow> dump_;
};

}  // namespace quorvel::cli
