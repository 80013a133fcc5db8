#include "session.h"

#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include "core/wait_loop.h"
#include "exit_codes.h"
#include "link/format.h"
#include "platform/hostfs.h"

namespace quorvel::cli {
namespace {

constexpr int kDatagramsPerWake = 256;

Session::Clock::duration Seconds(double seconds) {
    return std::chrono::duration_cast<Session::Clock::duration>(
        std::chrono::duration<double>(seconds));
}

// Ctrl-C and a polite kill end the session between steps, so the sockets
// are closed and the output flushed on the way out.
int SignalDescriptor() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigprocmask(SIG_BLOCK, &set, nullptr);
    return signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
}

}  // namespace

Session::Session(const Options& options, std::string target, bool reset_before_run)
    : options_(options),
      target_(std::move(target)),
      surface_(options),
      network_(surface_),
      link_(surface_, network_),
      driver_(link_),
      signals_(SignalDescriptor()) {
    link_.raw_output = options.raw;
    LinkSettings settings;
    settings.target_ip = target_;
    settings.reset_for_elf_irx = reset_before_run;
    settings.clear_log = false;
    settings.resume = true;
    link_.ApplySettings(settings);
    if (options.timeout) {
        ends_at_ = Clock::now() + Seconds(*options.timeout);
    }
    reach_by_ = Clock::now() + Seconds(options.connect_timeout);
}

Session::~Session() {
    CloseChannels();
    if (signals_ >= 0) {
        close(signals_);
    }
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
    if (options_.root.empty()) {
        return std::nullopt;
    }
    std::string error;
    std::optional<platform::HostFs> confined = platform::HostFs::Confined(options_.root, &error);
    if (!confined) {
        surface_.Fail("cannot serve only " + options_.root + ": " + error);
        return kExitUsage;
    }
    link_.host_fs = std::move(*confined);
    return std::nullopt;
}

void Session::ExpectReset() {
    reach_by_ =
        Clock::now() + std::chrono::milliseconds(kBackoffMs) + Seconds(options_.connect_timeout);
}

std::optional<int> Session::Ended() {
    if (interrupted_) {
        return kExitInterrupted;
    }
    if (const std::optional<int> matched = surface_.matched()) {
        return matched;
    }
    if (network_.log_open == 0 && network_.log_failure_shown) {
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
        std::string text;
        FormatInto(text,
                   "cannot reach the target at %s (TCP port %u) within %g s; check --target and "
                   "that the console runs the loader",
                   target_.c_str(), static_cast<unsigned>(network_.ports().request),
                   options_.connect_timeout);
        surface_.Fail(text);
        return kExitUnreachable;
    }
    return std::nullopt;
}

bool Session::Sleep(const Driver::Wait& wait, std::optional<Clock::time_point> also_by) {
    surface_.Flush();
    // Woken for the session's own deadlines too.
    std::optional<Clock::time_point> next = ends_at_;
    for (const std::optional<Clock::time_point>& deadline : {reach_by_, also_by}) {
        if (deadline && (!next || *deadline < *next)) {
            next = deadline;
        }
    }
    int cap = -1;
    if (next) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(*next - Clock::now());
        cap = static_cast<int>(std::max<std::int64_t>(left.count(), 0));
    }
    const Woken woken = SleepOn(wait, signals_, cap);
    if (woken.extra) {
        signalfd_siginfo info{};
        while (read(signals_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
            interrupted_ = true;
        }
    }
    return woken.sockets;
}

std::optional<int> Session::WaitOnline() {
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
        return kExitLogPortTaken;
    }
    Driver::Wait wait;
    wait.sockets.push_back({network_.sock_Log, false});
    for (;;) {
        if (const std::optional<int> end = Ended()) {
            return *end;
        }
        if (Sleep(wait)) {
            // What is waiting, one datagram at a time, but never so much in a
            // row that a flood keeps Ctrl-C and --timeout from being seen.
            int taken = 0;
            do {
                link_.ReceiveLog();
            } while (++taken < kDatagramsPerWake &&
                     platform::WaitReadable(network_.sock_Log, 0) > 0 && !surface_.matched());
        }
    }
}

}  // namespace quorvel::cli
