// The link of the command's own between steps: driving it, the log alone,
// and the ends it brings.
#include "own_link.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "core/connect_failure.h"
#include "exit_codes.h"
#include "link/format.h"
#include "platform/clock.h"
#include "platform/file_facts.h"
#include "platform/hostfile.h"
#include "platform/hostfs.h"
#include "platform/port_holder.h"
#include "target_path.h"

namespace quorvel::cli {
namespace {

constexpr int kDatagramsPerWake = 256;

// What to check when the target cannot be reached, by why it could not.
std::string ReachHint(int error, unsigned port) {
    std::string hint;
    switch (error) {
        case ECONNREFUSED:
            FormatInto(hint, "nothing listens on TCP port %u there: is the loader running?", port);
            break;
        case 0:
        case ETIMEDOUT:
            hint = "check the address, and that the console is on and on this network";
            break;
        default:
            if (ConnectFailureReason(error) == "no route") {
                hint = "this PC has no route to that address: check its network and the address";
            }
            break;
    }
    return hint;
}

}  // namespace

OwnLink::OwnLink(const Options& options, TargetChoice target, TerminalSurface& surface,
                 NetPorts ports)
    : options_(options),
      target_(std::move(target)),
      surface_(surface),
      owner_(surface_, "quorvel-cli"),
      network_(owner_, std::move(ports)),
      link_(owner_, network_),
      driver_(link_) {
    owner_.Attach(link_);
    driver_.SetOwner(&owner_);
    surface_.Attach(link_);
    link_.SetRawOutput(options.raw);
    LinkSettings settings;
    settings.target_ip = target_.address;
    settings.reset_for_elf_irx = target_.reset_before_run;
    settings.clear_log = false;
    settings.resume = true;
    link_.ApplySettings(settings);
}

OwnLink::~OwnLink() {
    Close();
}

void OwnLink::Close() {
    link_.CloseTargetFiles();
    for (platform::SocketHandle* socket :
         {&network_.sock_request, &network_.sock_command, &network_.sock_Log}) {
        if (*socket != platform::kNoSocket) {
            platform::CloseSocket(*socket);
            *socket = platform::kNoSocket;
        }
    }
}

std::optional<int> OwnLink::Confine() {
    if (!options_.root) {
        return std::nullopt;
    }
    const std::string& root = *options_.root;
    platform::FileKind kind = platform::FileKind::kOther;
    if (const int error = platform::KindOf(root, &kind); error != 0) {
        surface_.Fail("--root " + root + ": " + platform::ErrorText(error));
        return kExitUsage;
    }
    if (kind != platform::FileKind::kFolder) {
        surface_.Fail("--root " + root + " is not a folder");
        return kExitUsage;
    }
    std::string error;
    std::optional<platform::HostFs> confined = platform::HostFs::Confined(root, &error);
    if (!confined) {
        surface_.Fail("cannot serve only " + root + ": " + error);
        return kExitUsage;
    }
    link_.SetHostFs(std::move(*confined));
    // An attached run that asks for the same folder may be served by it.
    std::error_code failed;
    owner_.SetServedRoot(std::filesystem::canonical(root, failed).string());
    return std::nullopt;
}

void OwnLink::Share(const std::string& folder, const std::string& name) {
    owner_.SetName(name);
    // A served folder names files by their place in it, for attached runs
    // as for the command's own.
    owner_.SetFileNamer(
        [root = options_.root.value_or("")](const std::string& file, std::string* error) {
            return TargetPath(file, root, error);
        });
    std::string error;
    if (!owner_.Listen(folder, &error)) {
        surface_.Say("other front ends cannot attach: " + error);
    }
}

void OwnLink::SayWhoHoldsTheLogPort() {
    const unsigned port = network_.ports().log;
    std::string text = "UDP port " + std::to_string(port) + " is held by ";
    if (const std::optional<platform::PortHolder> holder = platform::UdpPortHolder(port)) {
        text += holder->name + " (process " + std::to_string(holder->pid) + ")";
    } else {
        text += "a program of another user, or one this user may not look into";
    }
    surface_.Fail(text + ", which does not share it: close it, or run this command from it");
}

std::optional<int> OwnLink::Displaced() {
    // A run another front end took the target from has ended, whatever the
    // target says after; the link is still served for as long as front ends
    // are attached, since the run that took the target needs it.
    const std::optional<std::string>& taker = owner_.OwnRunTakenBy();
    if (!taker) {
        return std::nullopt;
    }
    if (!taken_said_) {
        taken_said_ = true;
        surface_.Fail(*taker + " took the target from this run" +
                      (owner_.attached() > 0
                           ? "; the link is served until the front ends attached to it end"
                           : ""));
    }
    return owner_.attached() == 0 ? std::optional<int>(kExitTargetTaken) : std::nullopt;
}

std::optional<int> OwnLink::Lost() {
    if (network_.log_open == 0 && network_.log_failure_shown) {
        SayWhoHoldsTheLogPort();
        return kExitLogPortTaken;
    }
    if (surface_.online()) {
        reach_by_.reset();
        return std::nullopt;
    }
    if (!reach_by_ || Clock::now() < *reach_by_) {
        return std::nullopt;
    }
    const int error = network_.connect_error;
    const std::string reason = error != 0 ? ConnectFailureReason(error) : "no answer";
    std::string text;
    FormatInto(text, "cannot reach the target at %s (%s) within %g s: %s", target_.address.c_str(),
               target_.from.c_str(), options_.connect_timeout, reason.c_str());
    const std::string hint = ReachHint(error, network_.ports().request);
    surface_.Fail(hint.empty() ? text : text + "; " + hint);
    return kExitUnreachable;
}

void OwnLink::NoteLinkState() {
    const LinkState state = link_.Status().state;
    if (state == LinkState::kWaitingToRetry && last_state_ != LinkState::kWaitingToRetry &&
        network_.connect_error != 0 && !surface_.online()) {
        surface_.Say(target_.address + ": " + ConnectFailureReason(network_.connect_error) +
                     "; trying again in " + std::to_string(kBackoffMs / 1000) + " s");
    }
    last_state_ = state;
}

const Driver::Wait& OwnLink::Step(bool ready) {
    if (listening_only_) {
        if (!owner_.CommandsWaiting()) {
            return ListenStep();
        }
        // An attached front end asked for a command: the link connects to
        // the target and serves it from now on, as serve does.
        listening_only_ = false;
        surface_.Say("another front end asked for a command: now serving " + target_.address +
                     " (" + target_.from + ")");
    }
    const Driver::Wait& wait = driver_.Run(ready);
    NoteLinkState();
    return wait;
}

std::optional<int> OwnLink::Listen() {
    if (network_.OpenLog() < 0) {
        SayWhoHoldsTheLogPort();
        return kExitLogPortTaken;
    }
    surface_.Say("printing the output of " + target_.address + " (" + target_.from + ")");
    listening_only_ = true;
    return std::nullopt;
}

const Driver::Wait& OwnLink::ListenStep() {
    owner_.Service();
    // What is waiting, one datagram at a time, but never so much in a row
    // that a flood keeps a signal and --timeout from being seen.
    for (int taken = 0; taken < kDatagramsPerWake && !surface_.matched() &&
                        platform::WaitReadable(network_.sock_Log, 0) > 0;
         ++taken) {
        link_.ReceiveLog();
    }
    link_.NoteForeignTextIfDue();
    owner_.AfterSteps();
    listen_wait_.sockets.clear();
    listen_wait_.timeout_ms = -1;
    // A command asked for is served from the next step on, after the ends
    // are looked at.
    if (owner_.CommandsWaiting()) {
        listen_wait_.timeout_ms = 0;
        return listen_wait_;
    }
    listen_wait_.sockets.push_back({network_.sock_Log, false});
    owner_.AddWatches(&listen_wait_.sockets);
    if (const std::optional<std::int32_t> due = link_.ForeignNoteDue()) {
        listen_wait_.timeout_ms = std::max(link_.Until(*due), 0);
    }
    if (const std::optional<Clock::time_point> due = owner_.NextDeadline()) {
        const int left = platform::MillisecondsUntil(*due);
        listen_wait_.timeout_ms =
            listen_wait_.timeout_ms < 0 ? left : std::min(listen_wait_.timeout_ms, left);
    }
    return listen_wait_;
}

}  // namespace quorvel::cli
