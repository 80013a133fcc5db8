// The controller's state and the poll loop that keeps the three channels up.
#include <algorithm>
#include <cstring>
#include <utility>

#include "brevok.h"
#include "console_text.h"
#include "format.h"
#include "platform/clock.h"

namespace quorvel {
namespace {

// How often datagrams from other machines are mentioned in the console.
constexpr std::int32_t kForeignNoteMs = 30000;

}  // namespace

BrevokInterface::BrevokInterface(MainSurface& surface, PS2Network& network)
    : clock(platform::MillisecondsSinceStart), surface_(surface), network_(network) {}

std::int32_t BrevokInterface::Until(std::int32_t deadline) const {
    return Between(clock(), deadline);
}

std::int32_t BrevokInterface::Between(std::int32_t earlier, std::int32_t later) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(later) -
                                     static_cast<std::uint32_t>(earlier));
}

std::int32_t BrevokInterface::Plus(std::int32_t time, std::int32_t ms) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(time) +
                                     static_cast<std::uint32_t>(ms));
}

void BrevokInterface::SetTargetIp(const std::string& text) {
    // The address field holds 15 characters; a longer stored text is cut
    // there rather than written past it.
    const std::size_t size = std::min(text.size(), sizeof target_ip - 1);
    std::memcpy(target_ip, text.data(), size);
    target_ip[size] = '\0';
}

void BrevokInterface::ApplySettings(const LinkSettings& settings) {
    if (settings.reset_for_elf_irx) {
        reset_for_elf_irx = *settings.reset_for_elf_irx ? 1 : 0;
    }
    if (settings.clear_log) {
        clear_log = *settings.clear_log ? 1 : 0;
    }
    if (settings.target_ip) {
        SetTargetIp(*settings.target_ip);
    }
    if (settings.resume) {
        EnablePoll(true);
        EndDelay();
    }
}

void BrevokInterface::AppendLog(const std::string& text) {
    // The program's error texts end in a line feed, and the console ends
    // every line itself: one more would show as an empty line.
    if (!text.empty() && text.back() == '\n') {
        surface_.AppendLine(text.substr(0, text.size() - 1));
    } else {
        surface_.AppendLine(text);
    }
}

void BrevokInterface::EnablePoll(bool on) {
    poll_on_ = on;
}

const char* BrevokInterface::TargetInUse() const {
    return channel_ip_.empty() ? target_ip : channel_ip_.c_str();
}

bool BrevokInterface::FromTarget(std::uint32_t sender) const {
    std::uint32_t target = 0;
    return platform::ParseAddress(TargetInUse(), &target) && sender == target;
}

// Anyone on the network can send to the log port; only the target may write
// into the console, or the saved log would hold a stranger's lines.
void BrevokInterface::NoteForeignText(std::uint32_t sender) {
    ++foreign_datagrams_;
    foreign_sender_ = sender;
    NoteForeignTextIfDue();
}

// One line at most per quiet interval; what came during one is told when it
// ends, whether more come or not.
void BrevokInterface::NoteForeignTextIfDue() {
    if (foreign_datagrams_ == 0 ||
        (foreign_noted_ && Until(Plus(foreign_noted_at_, kForeignNoteMs)) > 0)) {
        return;
    }
    FormatInto(msg,
               "Ignored %d text datagram(s) from other machines than the target %s (the last from "
               "%s).",
               foreign_datagrams_, TargetInUse(), platform::AddressText(foreign_sender_).c_str());
    AppendLog(msg);
    foreign_datagrams_ = 0;
    foreign_noted_ = true;
    foreign_noted_at_ = clock();
}

int BrevokInterface::ReceiveLog() {
    TakeLogDatagram();
    return 0;
}

void BrevokInterface::StepReceiveLog() {
    if (!log_empty_) {
        log_empty_ = !TakeLogDatagram();
    }
}

bool BrevokInterface::TakeLogDatagram() {
    NoteForeignTextIfDue();
    std::uint32_t sender = 0;
    const long n = platform::RecvFrom(network_.sock_Log, buf.data(), buf.size(), &sender);
    if (n <= 0) {
        return false;
    }
    if (!FromTarget(sender)) {
        NoteForeignText(sender);
        return true;
    }
    const std::string_view text(reinterpret_cast<const char*>(buf.data()),
                                static_cast<std::size_t>(n));
    surface_.TargetText(text);
    if (raw_output) {
        surface_.AppendOutput(std::string(text));
    } else if (const std::optional<std::string_view> shown = ConsoleText(text)) {
        surface_.AppendOutput(std::string(*shown));
    }
    return true;
}

void BrevokInterface::StartDelay() {
    if (!delay_on_) {
        delay_on_ = true;
        delay_since_ = clock();
    }
}

std::optional<std::int32_t> BrevokInterface::BackoffEnds() const {
    return delay_on_ ? std::optional(Plus(delay_since_, kBackoffMs)) : std::nullopt;
}

bool BrevokInterface::DelayRunOut() const {
    return delay_on_ && Until(Plus(delay_since_, kBackoffMs)) <= 0;
}

void BrevokInterface::EndDelay() {
    waiting_ = false;
    delay_on_ = false;
}

int BrevokInterface::Poll() {
    ++counts_.steps;
    EnablePoll(false);
    log_empty_ = std::exchange(log_quiet_, false);
    write_cut_ = false;
    if (network_.log_open == 0) {
        // A taken port is tried again at the back-off's pace, not every tick.
        if (network_.log_failure_shown && Until(log_retry_at_) > 0) {
            EnablePoll(true);
            return 0;
        }
        log_retry_at_ = Plus(clock(), kBackoffMs);
        if (network_.OpenLog() < 0) {
            EnablePoll(true);
            return 0;
        }
    }
    StepReceiveLog();
    if (waiting_ && DelayRunOut()) {
        EndDelay();
    }
    if (waiting_) {
        EnablePoll(true);
        StartDelay();
        return 0;
    }
    if (network_.request_open == 0) {
        // The connect holds the step for 10 ms at most, time enough for a
        // target on the local network to answer; one that has not ended by
        // then goes on in the background, and a later step finishes it or
        // gives it up once it has taken a second.
        int result = 0;
        if (network_.request_connecting) {
            result = network_.FinishRequest(Until(connect_deadline_) <= 0);
        } else {
            connect_deadline_ = Plus(clock(), kConnectPatienceMs);
            channel_ip_ = target_ip;
            result = network_.OpenRequest(channel_ip_);
        }
        EnablePoll(true);
        if (result < 0) {
            waiting_ = true;
        } else if (result > 0) {
            connected_at_ = clock();
            // Whatever an earlier connection left half done belongs to it.
            stage_ = RequestStage::kHeader;
            files_.stream.Clear();
        }
        return 0;
    }
    if (network_.command_open == 0) {
        channel_ip_ = target_ip;
        const int result = network_.OpenCommand(channel_ip_);
        EnablePoll(true);
        if (result < 0) {
            waiting_ = true;
        }
        return 0;
    }
    surface_.SetOnline(true);
    online_shown_ = true;
    StepReceiveLog();
    ServeRequest();
    StepReceiveLog();
    EnablePoll(true);
    if (commands_.pending_elf) {
        ExecEe(commands_.pending_path.data(), commands_.pending_argc);
    } else if (commands_.pending_irx) {
        ExecIop(commands_.pending_path.data(), commands_.pending_argc);
    }
    return 0;
}

std::optional<std::int32_t> BrevokInterface::ForeignNoteDue() const {
    if (foreign_datagrams_ == 0) {
        return std::nullopt;
    }
    return Plus(foreign_noted_at_, kForeignNoteMs);
}

PollWait BrevokInterface::NextPollWait() const {
    PollWait wait = ChannelWait();
    if (const std::optional<std::int32_t> due = ForeignNoteDue()) {
        if (!wait.deadline || Between(*due, *wait.deadline) > 0) {
            wait.deadline = due;
        }
    }
    return wait;
}

PollWait BrevokInterface::ChannelWait() const {
    PollWait wait;
    if (network_.log_open == 0) {
        if (network_.log_failure_shown && Until(log_retry_at_) > 0) {
            wait.deadline = log_retry_at_;
        } else {
            wait.step_now = true;
        }
        return wait;
    }
    wait.log = network_.sock_Log;
    if (waiting_) {
        // The step that finds the link backing off starts the back-off; the
        // one after it has run out connects.
        wait.deadline = BackoffEnds();
        wait.step_now = !wait.deadline;
        return wait;
    }
    if (network_.request_open == 0) {
        if (network_.request_connecting) {
            wait.connecting = network_.sock_request;
            wait.deadline = connect_deadline_;
        } else {
            wait.step_now = true;
        }
        return wait;
    }
    if (network_.command_open == 0) {
        wait.step_now = true;
        return wait;
    }
    // A reply the target has not taken yet is sent on before the next
    // request is read, so replies keep the requests' order.
    if (files_.stream.reply_pending()) {
        wait.replying = network_.sock_request;
    } else {
        wait.request = network_.sock_request;
    }
    if (InRequest()) {
        wait.deadline = request_deadline_;
    }
    // The first step with both channels up shows the window online; so does
    // the next one after a shut-down took it offline with the channels up.
    wait.step_now = !online_shown_ || commands_.RunPending();
    return wait;
}

const char* BrevokInterface::StatusAddress() const {
    const bool channels = network_.request_open != 0 || network_.request_connecting != 0;
    return channels ? TargetInUse() : target_ip;
}

LinkStatus BrevokInterface::Status() const {
    LinkStatus status = ChannelStatus();
    status.address = StatusAddress();
    if (status.address != target_ip) {
        status.next_address = target_ip;
    }
    return status;
}

LinkStatus BrevokInterface::ChannelStatus() const {
    const auto status = [](LinkState state, int seconds_left) {
        LinkStatus made;
        made.state = state;
        made.seconds_left = seconds_left;
        return made;
    };
    const auto seconds_until = [this](std::int32_t deadline) {
        return std::max(0, (Until(deadline) + 999) / 1000);
    };
    if (network_.log_open == 0 && network_.log_failure_shown) {
        return status(LinkState::kLogPortTaken, seconds_until(log_retry_at_));
    }
    // A back-off that has run out is over, though no step has connected yet.
    if (waiting_ && !DelayRunOut()) {
        return status(LinkState::kWaitingToRetry,
                      delay_on_ ? seconds_until(*BackoffEnds()) : kBackoffMs / 1000);
    }
    if (network_.request_open != 0 && network_.command_open != 0) {
        return status(LinkState::kOnline, 0);
    }
    return status(LinkState::kConnecting, 0);
}

}  // namespace quorvel
