// Finds one waiting request on the request channel and hands it to its
// handler; keeps the stream in step when the target sends less than a whole
// packet.
#include "brevok.h"
#include "format.h"
#include "platform/clock.h"

namespace quorvel {
namespace {

// How long the rest of a request may take to arrive once it has begun.
constexpr std::int32_t kBodyPatienceMs = 5000;

}  // namespace

long BrevokInterface::ReceiveBody(void* data, std::size_t count) {
    auto* out = static_cast<std::uint8_t*>(data);
    const std::int32_t deadline = platform::MillisecondsSinceStart() + kBodyPatienceMs;
    std::size_t got = 0;
    while (got < count) {
        const long n = platform::Recv(network_.sock_request, out + got, count - got);
        if (n > 0) {
            got += static_cast<std::size_t>(n);
            continue;
        }
        const std::int32_t left = deadline - platform::MillisecondsSinceStart();
        if (n == 0 || !platform::WouldBlock(platform::LastError()) || left <= 0) {
            return n < 0 ? n : 0;
        }
        platform::WaitReadable(network_.sock_request, static_cast<long>(left) * 1000);
    }
    return static_cast<long>(count);
}

// Closes both channels, as the poll step then connects again from scratch.
void BrevokInterface::DropConnection(const std::string& line) {
    network_.CloseRequest();
    network_.CloseCommand();
    AppendLog(line);
}

// A request the target began but did not finish: the stream is out of step
// from here on, so the link starts again.
void BrevokInterface::ConnectionLost() {
    DropConnection("The target closed the request connection; reconnecting...");
}

int BrevokInterface::ServeRequest() {
    if (platform::WaitReadable(network_.sock_request, 1) < 1) {
        return 0;
    }
    std::uint8_t header[kHeaderSize];
    if (ReceiveBody(header, sizeof header) != static_cast<long>(kHeaderSize)) {
        ConnectionLost();
        return 1;
    }
    const std::uint32_t request = GetHeader(header).code;
    switch (request) {
        case code::kOpen:
            RequestOpen();
            break;
        case code::kClose:
            RequestClose();
            break;
        case code::kRead:
            RequestRead();
            break;
        case code::kWrite:
            RequestWrite();
            break;
        case code::kLseek:
            RequestLseek();
            break;
        case code::kDopen:
            RequestDopen();
            break;
        case code::kDclose:
            RequestDclose();
            break;
        case code::kDread:
            RequestDread();
            break;
        case 0:
            break;
        default:
            FormatInto(msg,
                       "[ERROR] Unknown request code 0x%08X from the target; connection closed, "
                       "reconnecting...",
                       request);
            DropConnection(msg);
            break;
    }
    return 1;
}

int BrevokInterface::SendResult(std::uint32_t reply_code, std::int32_t result) {
    std::uint8_t reply[length::kReply];
    PutHeader(reply, reply_code, length::kReply);
    PutBe32(reply + 6, static_cast<std::uint32_t>(result));
    return SendReply(reply, sizeof reply);
}

void ShowError(MainSurface& surface, const std::string& caption, const std::string& text) {
    surface.MessageBox(caption, text);
}

bool AskYesNo(MainSurface& surface, const std::string& caption, const std::string& text) {
    return surface.AskYesNo(caption, text);
}

}  // namespace quorvel
