// The controller's state and the poll loop that keeps the three channels up.
#include <algorithm>
#include <cstring>

#include "brevok.h"
#include "platform/clock.h"

namespace quorvel {

BrevokInterface::BrevokInterface(MainSurface& surface, PS2Network& network)
    : clock(platform::MillisecondsSinceStart), surface_(surface), network_(network) {}

void BrevokInterface::SetTargetIp(const std::string& text) {
    // The address field holds 15 characters; a longer stored text is cut
    // there rather than written past it.
    const std::size_t size = std::min(text.size(), sizeof target_ip - 1);
    std::memcpy(target_ip, text.data(), size);
    target_ip[size] = '\0';
}

void BrevokInterface::AppendLog(const std::string& text) {
    surface_.AppendLine(text);
}

void BrevokInterface::AppendTargetText(std::string_view text) {
    // The loader ends progress texts with '.', which stay off the console;
    // anything else ends in its own line feed, which the console adds anyway.
    if (text.empty() || text.back() == '.') {
        return;
    }
    text.remove_suffix(1);
    AppendLog(std::string(text));
}

void BrevokInterface::EnablePoll(bool on) {
    surface_.EnablePollTimer(on);
}

int BrevokInterface::ReceiveLog() {
    // One byte stays free, so even a datagram that fills the buffer is
    // followed by a terminator. Only the datagram's own bytes are ended, not
    // the whole buffer cleared: this runs up to three times a millisecond.
    const long n = platform::Recv(network_.sock_Log, buf.data(), buf.size() - 1);
    if (n > 0) {
        buf[static_cast<std::size_t>(n)] = 0;
        const char* text = reinterpret_cast<const char*>(buf.data());
        AppendTargetText(std::string_view(text, std::strlen(text)));
    }
    return 0;
}

int BrevokInterface::Poll() {
    EnablePoll(false);
    if (network_.log_open == 0 && network_.OpenLog() < 0) {
        EnablePoll(true);
        return 0;
    }
    ReceiveLog();
    if (waiting) {
        EnablePoll(true);
        surface_.EnableDelayTimer(true);
        return 0;
    }
    if (network_.request_open == 0) {
        const int result = network_.OpenRequest(target_ip);
        EnablePoll(true);
        if (result < 0) {
            waiting = 1;
        }
        return 0;
    }
    if (network_.command_open == 0) {
        const int result = network_.OpenCommand(target_ip);
        EnablePoll(true);
        if (result < 0) {
            waiting = 1;
        }
        return 0;
    }
    surface_.SetOnline(true);
    ReceiveLog();
    ServeRequest();
    ReceiveLog();
    EnablePoll(true);
    if (pending_elf) {
        ExecEe(pending_path.data(), pending_argc);
    } else if (pending_irx) {
        ExecIop(pending_path.data(), pending_argc);
    }
    return 0;
}

void BrevokInterface::DelayElapsed() {
    waiting = 0;
    surface_.EnableDelayTimer(false);
}

}  // namespace quorvel
