// The command send loop: commands go out as datagrams, each within a
// bounded time.
#include <algorithm>

#include "brevok.h"
#include "format.h"

namespace quorvel {
namespace {

// The unsent bytes read as text, as far as the packet goes.
std::string PacketText(const std::uint8_t* data, int count) {
    const auto* text = reinterpret_cast<const char*>(data);
    std::size_t size = 0;
    while (size < static_cast<std::size_t>(count) && text[size] != '\0') {
        ++size;
    }
    return std::string(text, size);
}

}  // namespace

int BrevokInterface::SendCommand(const void* data, int count) {
    commands_.last_command_result =
        SendLoop(network_.sock_command, static_cast<const std::uint8_t*>(data), count,
                 Plus(clock(), kRequestPatienceMs));
    return commands_.last_command_result;
}

int BrevokInterface::SendLoop(platform::SocketHandle socket, const std::uint8_t* data, int count,
                              std::int32_t deadline) {
    if (count <= 0) {
        return 0;
    }
    int sent = 0;
    while (sent < count) {
        const long n = platform::Send(socket, data + sent, static_cast<std::size_t>(count - sent));
        if (n > 0) {
            sent += static_cast<int>(n);
            continue;
        }
        const std::int32_t left = Until(deadline);
        const bool may_wait = n == 0 || platform::WouldBlock(platform::LastError());
        if (may_wait && left > 0) {
            // A full socket buffer is no error: wait until it drains.
            platform::WaitWritable(socket, static_cast<long>(std::min(left, kWaitSliceMs)) * 1000);
            continue;
        }
        const int result = n < 0 ? static_cast<int>(n) : -1;
        FormatInto(msg, "[ERROR] SC Error sending all data. %s (%d)\n",
                   PacketText(data + sent, count - sent).c_str(), result);
        AppendLog(msg);
        return -1;
    }
    return sent;
}

}  // namespace quorvel
