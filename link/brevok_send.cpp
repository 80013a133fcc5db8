// The command send loop: commands go out as datagrams, each within a
// bounded time.
#include <algorithm>

#include "brevok.h"
#include "format.h"
#include "platform/hostfile.h"

namespace quorvel {
namespace {

// Why a command did not leave, in words: the packet itself is binary and
// says nothing a reader could use.
std::string SendFailure(platform::SocketHandle socket, bool timed_out, int error) {
    if (socket == platform::kNoSocket) {
        return "The command channel is not open.";
    }
    if (timed_out) {
        return "The network took none of it before the deadline.";
    }
    return platform::ErrorText(error) + ".";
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
        const int error = n < 0 ? platform::LastError() : 0;
        const std::int32_t left = Until(deadline);
        const bool may_wait = n == 0 || platform::WouldBlock(error);
        if (may_wait && left > 0) {
            // A full socket buffer is no error: wait until it drains.
            platform::WaitWritable(socket, static_cast<long>(std::min(left, kWaitSliceMs)) * 1000);
            continue;
        }
        const int result = n < 0 ? static_cast<int>(n) : -1;
        FormatInto(msg, "[ERROR] SC Error sending all data. %s (%d)\n",
                   SendFailure(socket, may_wait, error).c_str(), result);
        AppendLog(msg);
        return -1;
    }
    return sent;
}

}  // namespace quorvel
