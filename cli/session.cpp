#include "session.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "core/connect_failure.h"
#include "core/wait_loop.h"
#include "exit_codes.h"
#include "link/format.h"
#include "platform/clock.h"
#include "platform/hostfile.h"
#include "platform/hostfs.h"
#include "platform/port_holder.h"
#include "target_path.h"

namespace quorvel::cli {
namespace {

constexpr int kDatagramsPerWake = 256;
// At the end, how long standard output may take nothing before what it
// still holds is given up; and how long standard error may take.
constexpr auto kDrainPatience = std::chrono::seconds(10);
constexpr auto kLastWordsPatience = std::chrono::seconds(1);

Session::Clock::duration Seconds(double seconds) {
    return std::chrono::duration_cast<Session::Clock::duration>(
        std::chrono::duration<double>(seconds));
}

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

Session::Session(const Options& options, TargetChoice target, const Streams& streams,
                 NetPorts ports)
    : options_(options),
      target_(std::move(target)),
      streams_(streams),
      surface_(options, streams),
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
    if (options.timeout) {
        ends_at_ = Clock::now() + Seconds(*options.timeout);
    }
}

Session::~Session() {
    CloseChannels();
}

void Session::CloseChannels() {
    link_.CloseTargetFiles();
    for (platform::SocketHandle* socket :
         {&network_.sock_request, &network_.sock_command, &network_.sock_Log}) {
        if (*socket != platform::kNoSocket) {
            platform::CloseSocket(*socket);
            *socket = platform::kNoSocket;
        }
    }
}

std::optional<int> Session::Prepare() {
    if (!options_.root) {
        return std::nullopt;
    }
    const std::string& root = *options_.root;
    struct stat info {};
    if (stat(root.c_str(), &info) != 0) {
        surface_.Fail("--root " + root + ": " + platform::ErrorText(errno));
        return kExitUsage;
    }
    if (!S_ISDIR(info.st_mode)) {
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

void Session::Share(const std::string& folder, const std::string& name) {
    owner_.SetName(name);
    // A served folder names files by their place in it, for attached runs
    // as for the session's own.
    owner_.SetFileNamer(
        [root = options_.root.value_or("")](const std::string& file, std::string* error) {
            return TargetPath(file, root, error);
        });
    std::string error;
    if (!owner_.Listen(folder, &error)) {
        surface_.Say("other front ends cannot attach: " + error);
    }
}

void Session::SayWhoHoldsTheLogPort() {
    const unsigned port = network_.ports().log;
    std::string text = "UDP port " + std::to_string(port) + " is held by ";
    if (const std::optional<platform::PortHolder> holder = platform::UdpPortHolder(port)) {
        text += holder->name + " (process " + std::to_string(holder->pid) + ")";
    } else {
        text += "a program of another user, or one this user may not look into";
    }
    surface_.Fail(text + ", which does not share it: close it, or run this command from it");
}

void Session::ExpectReset() {
    reach_by_ =
        Clock::now() + std::chrono::milliseconds(kBackoffMs) + Seconds(options_.connect_timeout);
    surface_.Say("waiting for the target to come back from its reset");
}

std::optional<int> Session::OutputEnded() {
    const OutputQueue& out = surface_.out();
    if (out.state() == OutputQueue::State::kBroken) {
        return kExitBrokenPipe;
    }
    if (out.state() == OutputQueue::State::kFailed) {
        if (!output_failure_said_) {
            output_failure_said_ = true;
            surface_.Fail("cannot write the target's output to standard output: " +
                          platform::ErrorText(out.error()));
        }
        return kExitOutputFailed;
    }
    return std::nullopt;
}

std::optional<int> Session::Ended() {
    if (signals_.first() != 0) {
        return ExitBySignal(signals_.first());
    }
    if (const std::optional<int> output = OutputEnded()) {
        return output;
    }
    // A run another front end took the target from has ended, whatever the
    // target says after; the link is still served for as long as front ends
    // are attached, since the run that took the target needs it.
    if (const std::optional<std::string>& taker = owner_.OwnRunTakenBy()) {
        if (!taken_said_) {
            taken_said_ = true;
            surface_.Fail(*taker + " took the target from this run" +
                          (owner_.attached() > 0
                               ? "; the link is served until the front ends attached to it end"
                               : ""));
        }
        if (owner_.attached() == 0) {
            return kExitTargetTaken;
        }
    } else if (const std::optional<int> matched = surface_.matched(); matched && !options_.watch) {
        // Under --watch a match ends only the run it came in, not the session.
        return matched;
    }
    if (network_.log_open == 0 && network_.log_failure_shown) {
        SayWhoHoldsTheLogPort();
        return kExitLogPortTaken;
    }
    const Clock::time_point now = Clock::now();
    if (ends_at_ && now >= *ends_at_) {
        surface_.Fail("--timeout ran out");
        return kExitTimeout;
    }
    if (surface_.online()) {
        reach_by_.reset();
    } else if (reach_by_ && now >= *reach_by_) {
        const int error = network_.connect_error;
        const std::string reason = error != 0 ? ConnectFailureReason(error) : "no answer";
        const unsigned port = network_.ports().request;
        std::string text;
        FormatInto(text, "cannot reach the target at %s (%s) within %g s: %s",
                   target_.address.c_str(), target_.from.c_str(), options_.connect_timeout,
                   reason.c_str());
        const std::string hint = ReachHint(error, port);
        surface_.Fail(hint.empty() ? text : text + "; " + hint);
        return kExitUnreachable;
    }
    return std::nullopt;
}

std::vector<pollfd> Session::OwnDescriptors() const {
    // A stream that has failed is not watched: a broken pipe would wake
    // every poll at once.
    const auto watch = [](const OutputQueue& queue) {
        const bool open = queue.state() == OutputQueue::State::kOpen;
        return pollfd{open ? queue.watch_fd() : -1,
                      static_cast<short>(queue.pending() ? POLLOUT : 0), 0};
    };
    std::vector<pollfd> own{pollfd{signals_.fd(), POLLIN, 0}, watch(surface_.out()),
                            watch(surface_.err())};
    if (watch_ != nullptr) {
        own.push_back({watch_->fd(), POLLIN, 0});
    }
    return own;
}

void Session::TakeEvents(const std::vector<pollfd>& own) {
    if (own[0].revents != 0) {
        signals_.Read();
    }
    surface_.out().Polled(own[1].revents);
    surface_.err().Polled(own[2].revents);
    if (watch_ != nullptr && own[3].revents != 0) {
        watch_->Take(Clock::now());
    }
}

bool Session::Sleep(const Driver::Wait& wait, std::optional<Clock::time_point> also_by) {
    surface_.Flush();
    // Woken for the session's own deadlines too.
    std::optional<Clock::time_point> next = ends_at_;
    // A change that settled while nothing asked for it (a wait for the
    // target) waits to be asked: it is no reason to wake.
    std::optional<Clock::time_point> settles = watch_ != nullptr ? watch_->Due() : std::nullopt;
    if (settles && *settles <= Clock::now()) {
        settles.reset();
    }
    for (const std::optional<Clock::time_point>& deadline : {reach_by_, also_by, settles}) {
        if (deadline && (!next || *deadline < *next)) {
            next = deadline;
        }
    }
    // A write just now may have ended the session: then it only looks.
    const bool ended = surface_.out().state() != OutputQueue::State::kOpen;
    std::vector<pollfd> own = OwnDescriptors();
    const int timeout_ms = ended ? 0 : next ? platform::MillisecondsUntil(*next) : -1;
    const bool sockets = SleepOn(wait, own, timeout_ms);
    TakeEvents(own);
    return sockets;
}

void Session::NoteLinkState() {
    const LinkState state = link_.Status().state;
    if (state == LinkState::kWaitingToRetry && last_state_ != LinkState::kWaitingToRetry &&
        network_.connect_error != 0 && !surface_.online()) {
        surface_.Say(target_.address + ": " + ConnectFailureReason(network_.connect_error) +
                     "; trying again in " + std::to_string(kBackoffMs / 1000) + " s");
    }
    last_state_ = state;
}

std::optional<int> Session::WaitOnline() {
    if (!surface_.online()) {
        if (!reach_by_) {
            reach_by_ = Clock::now() + Seconds(options_.connect_timeout);
        }
        surface_.Say("connecting to " + target_.address + " (" + target_.from + ")");
    }
    const int code = Drive([this]() -> std::optional<int> {
        return surface_.online() ? std::optional<int>(kExitDone) : std::nullopt;
    });
    if (code == kExitDone && surface_.online()) {
        return std::nullopt;
    }
    return code;
}

int Session::Drive(const Check& check, std::optional<Clock::time_point> recheck_at) {
    bool ready = false;
    for (;;) {
        // Looked at before every sleep: what the last steps did may end it.
        if (const std::optional<int> end = Ended()) {
            return *end;
        }
        if (const std::optional<int> done = check()) {
            return *done;
        }
        const Driver::Wait wait = driver_.Run(ready);
        NoteLinkState();
        if (const std::optional<int> end = Ended()) {
            return *end;
        }
        if (const std::optional<int> done = check()) {
            return *done;
        }
        ready = Sleep(wait, recheck_at);
    }
}

int Session::Log() {
    reach_by_.reset();
    if (network_.OpenLog() < 0) {
        SayWhoHoldsTheLogPort();
        return kExitLogPortTaken;
    }
    surface_.Say("printing the output of " + target_.address + " (" + target_.from + ")");
    for (;;) {
        if (const std::optional<int> end = Ended()) {
            return *end;
        }
        // An attached front end asked for a command: the link connects to
        // the target and serves it from now on, as serve does.
        if (owner_.CommandsWaiting()) {
            surface_.Say("another front end asked for a command: now serving " + target_.address +
                         " (" + target_.from + ")");
            return Drive([]() -> std::optional<int> { return std::nullopt; });
        }
        std::optional<Clock::time_point> wake_by;
        if (const std::optional<std::int32_t> due = link_.ForeignNoteDue()) {
            wake_by = Clock::now() + std::chrono::milliseconds(std::max(link_.Until(*due), 0));
        }
        if (const std::optional<Clock::time_point> due = owner_.NextDeadline();
            due && (!wake_by || *due < *wake_by)) {
            wake_by = due;
        }
        Driver::Wait wait;
        wait.sockets.push_back({network_.sock_Log, false});
        for (const Driver::Watch& watch : owner_.Watches()) {
            wait.sockets.push_back(watch);
        }
        Sleep(wait, wake_by);
        owner_.Service();
        // What is waiting, one datagram at a time, but never so much in a
        // row that a flood keeps a signal and --timeout from being seen.
        for (int taken = 0; taken < kDatagramsPerWake && !surface_.matched() &&
                            platform::WaitReadable(network_.sock_Log, 0) > 0;
             ++taken) {
            link_.ReceiveLog();
        }
        link_.NoteForeignTextIfDue();
        owner_.AfterSteps();
    }
}

Session::Answer Session::Ask(const std::string& question) {
    return AskOnTerminal(question, surface_, streams_.in, signals_, ends_at_);
}

std::variant<bool, int> Session::ReplaceExisting(const Invocation& invocation) {
    return cli::ReplaceExisting(invocation, surface_, streams_, signals_, ends_at_);
}

int Session::Finish(int code) {
    CloseChannels();
    surface_.ShowSpeed(false);  // a progress line left standing ends its line
    OutputQueue& out = surface_.out();
    // What the target said is written for as long as the reader takes it;
    // a reader that takes nothing for a while ends the wait, and a signal
    // leaves it what the stream takes at once.
    Clock::time_point moved = Clock::now();
    while (out.pending() && out.state() == OutputQueue::State::kOpen) {
        if (out.WriteSome()) {
            moved = Clock::now();
        }
        if (!out.pending()) {
            break;
        }
        const bool stuck = Clock::now() - moved >= kDrainPatience;
        if (signals_.first() != 0 || stuck) {
            surface_.Fail(std::to_string(out.pending_bytes()) +
                          " bytes of the target's output were not written" +
                          (stuck ? ": standard output took nothing for " +
                                       std::to_string(kDrainPatience.count()) + " s"
                                 : std::string()));
            break;
        }
        surface_.err().WriteSome();
        std::vector<pollfd> own = OwnDescriptors();
        SleepOn(Driver::Wait{}, own, platform::MillisecondsUntil(moved + kDrainPatience));
        TakeEvents(own);
    }
    if (signals_.first() != 0) {
        code = ExitBySignal(signals_.first());
    } else if (const std::optional<int> failed = OutputEnded(); failed && code == kExitDone) {
        code = *failed;
    }
    surface_.ReportDropped();
    OutputQueue& err = surface_.err();
    const Clock::time_point give_up = Clock::now() + kLastWordsPatience;
    while (err.WriteSome(),
           err.pending() && err.state() == OutputQueue::State::kOpen && Clock::now() < give_up) {
        pollfd room{err.watch_fd(), POLLOUT, 0};
        poll(&room, 1, platform::MillisecondsUntil(give_up));
    }
    return code;
}

}  // namespace quorvel::cli
