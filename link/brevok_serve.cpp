// Finds one waiting request on the request channel and hands it to its
// handler; keeps the stream in step when the target sends less than a whole
// packet.
#include <algorithm>

#include "brevok.h"
#include "format.h"

namespace quorvel {
namespace {

// Marks a request as being served for as long as its handler runs.
class RequestScope {
  public:
    explicit RequestScope(bool& flag) : flag_(flag) { flag_ = true; }
    ~RequestScope() { flag_ = false; }
    RequestScope(const RequestScope&) = delete;
    RequestScope& operator=(const RequestScope&) = delete;

  private:
    bool& flag_;
};

}  // namespace

// The whole request shares one deadline, so a target that drips a large
// body cannot hold the program for longer than that, however it paces it.
long BrevokInterface::ReceiveBody(void* data, std::size_t count) {
    auto* out = static_cast<std::uint8_t*>(data);
    const std::int32_t deadline =
        in_request_ ? request_deadline_ : Plus(clock(), kRequestPatienceMs);
    std::size_t got = 0;
    while (got < count) {
        const long n = platform::Recv(network_.sock_request, out + got, count - got);
        if (n > 0) {
            got += static_cast<std::size_t>(n);
            continue;
        }
        const std::int32_t left = Until(deadline);
        if (n == 0 || !platform::WouldBlock(platform::LastError()) || left <= 0) {
            receive_timed_out_ = n < 0 && left <= 0;
            return n < 0 ? n : 0;
        }
        platform::WaitReadable(network_.sock_request,
                               static_cast<long>(std::min(left, kWaitSliceMs)) * 1000);
    }
    return static_cast<long>(count);
}

// Closes both channels, as the poll step then connects again from scratch.
void BrevokInterface::DropConnection(const std::string& line) {
    online_shown_ = false;
    network_.CloseRequest();
    network_.CloseCommand();
    AppendLog(line);
    // A peer that takes the connection and drops it at once would have the
    // link reconnect without pause, over and over: such a one is given the
    // back-off first.
    if (Until(Plus(connected_at_, kShortConnectionMs)) > 0) {
        waiting = 1;
    }
}

// A request the target began but did not finish: the stream is out of step
// from here on, so the link starts again.
void BrevokInterface::ConnectionLost() {
    if (receive_timed_out_) {
        FormatInto(msg,
                   "[ERROR] The target's request did not arrive within %d seconds; "
                   "reconnecting...",
                   kRequestPatienceMs / 1000);
        DropConnection(msg);
    } else {
        DropConnection("The target closed the request connection; reconnecting...");
    }
}

int BrevokInterface::ServeRequest() {
    if (platform::WaitReadable(network_.sock_request, 1) < 1) {
        return 0;
    }
    const RequestScope scope(in_request_);
    request_deadline_ = Plus(clock(), kRequestPatienceMs);
    receive_timed_out_ = false;
    reply_failed_ = false;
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
    // A reply cut short leaves the target reading the next one from its
    // middle; only a new connection puts the two sides back in step.
    if (reply_failed_ && network_.request_open != 0) {
        DropConnection(
            "[ERROR] The reply to the target's request could not be sent; "
            "reconnecting...");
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
