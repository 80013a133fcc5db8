// Takes the target's requests off the request connection as they arrive and
// hands each to its handler once it is whole; queues the replies. Nothing
// here waits for the target: what has not come yet is taken on a later step,
// and a request that is not done by its deadline ends the connection.
#include <algorithm>
#include <utility>

#include "brevok.h"
#include "format.h"
#include "platform/net.h"

namespace quorvel {
namespace {

struct RequestKind {
    std::uint32_t code;
    std::size_t body;
    // The box shown when the body does not arrive whole; the requests
    // without one only reconnect.
    const char* caption;
    const char* failure;
};

constexpr RequestKind kKinds[] = {
    {code::kOpen, body::kOpen, "Socket Error",
     "[ERROR] Read open request arguments failed. (%ld)\n"},
    {code::kClose, body::kClose, "", "[ERROR] Read close request arguments failed. (%ld)\n"},
    {code::kRead, body::kRead, "Socket Error",
     "[ERROR] Read read request arguments failed. (%ld)\n"},
    {code::kWrite, body::kWrite, nullptr, nullptr},
    {code::kLseek, body::kLseek, nullptr, nullptr},
    {code::kDopen, body::kDopen, "", "[ERROR] Read dopen request arguments failed. (%ld)\n"},
    {code::kDclose, body::kDclose, "", "[ERROR] Read dclose request arguments failed. (%ld)\n"},
    {code::kDread, body::kDread, "", "[ERROR] Read dread request arguments failed. (%ld)\n"},
};

const RequestKind* KindOf(std::uint32_t request) {
    for (const RequestKind& kind : kKinds) {
        if (kind.code == request) {
            return &kind;
        }
    }
    return nullptr;
}

}  // namespace

bool BrevokInterface::InRequest() const {
    return stage_ != RequestStage::kHeader || files_.stream.held_size() > 0 ||
           files_.stream.reply_pending();
}

// Closes both channels, as the poll step then connects again from scratch.
void BrevokInterface::DropConnection(const std::string& line) {
    online_shown_ = false;
    network_.CloseRequest();
    network_.CloseCommand();
    stage_ = RequestStage::kHeader;
    files_.stream.Clear();
    AppendLog(line);
    // A peer that takes the connection and drops it at once would have the
    // link reconnect without pause, over and over: such a one is given the
    // back-off first.
    if (Until(Plus(connected_at_, kShortConnectionMs)) > 0) {
        waiting_ = true;
    }
}

// A request the target began but did not finish: the stream is out of step
// from here on, so the link starts again.
void BrevokInterface::ConnectionLost(bool timed_out, int error) {
    if (!timed_out && platform::StoppedAnswering(error)) {
        ++stopped_answering_;
        DropConnection(kStoppedAnsweringLine);
    } else if (timed_out) {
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
    if (files_.stream.reply_pending()) {
        ++counts_.replies_resumed;
        SendPendingReply();
        return network_.request_open == 0 ? 1 : 0;
    }
    if (stage_ == RequestStage::kWriteData) {
        return TakeWriteData();
    }
    const bool began = files_.stream.held_size() > 0;
    const RequestKind* kind = stage_ == RequestStage::kBody ? KindOf(request_code_) : nullptr;
    RequestStream::Take take = files_.stream.Fill(network_.sock_request, kHeaderSize);
    if (!began && files_.stream.held_size() > 0) {
        request_deadline_ = Plus(clock(), kRequestPatienceMs);
    }
    if (take == RequestStream::Take::kWhole && stage_ == RequestStage::kHeader) {
        request_code_ = GetHeader(files_.stream.held()).code;
        if (request_code_ == 0) {
            files_.stream.Consume();
            return 1;
        }
        kind = KindOf(request_code_);
        if (kind == nullptr) {
            FormatInto(msg,
                       "[ERROR] Unknown request code 0x%08X from the target; connection closed, "
                       "reconnecting...",
                       request_code_);
            DropConnection(msg);
            return 1;
        }
        stage_ = RequestStage::kBody;
    }
    if (take == RequestStream::Take::kWhole) {
        take = files_.stream.Fill(network_.sock_request, kHeaderSize + kind->body);
    }
    if (take == RequestStream::Take::kPartial &&
        (files_.stream.held_size() == 0 || Until(request_deadline_) > 0)) {
        return 0;
    }
    if (take != RequestStream::Take::kWhole) {
        // Taken before a box, whose loop may make calls of its own.
        const int error = take == RequestStream::Take::kFailed ? platform::LastError() : 0;
        if (kind != nullptr && kind->caption != nullptr) {
            FormatInto(msg, kind->failure, files_.stream.last_result());
            ShowError(surface_, kind->caption, msg);
        }
        ConnectionLost(take == RequestStream::Take::kPartial, error);
        return 1;
    }
    stage_ = RequestStage::kHeader;
    files_.stream.Consume();
    ++counts_.requests;
    Dispatch(request_code_, files_.stream.held() + kHeaderSize);
    if (stage_ == RequestStage::kWriteData) {
        return 0;  // its data is still coming in
    }
    if (files_.stream.reply_pending()) {
        SendPendingReply();
    }
    if (const std::optional<long> read = std::exchange(read_shown_, std::nullopt)) {
        ShowRead(*read);
    }
    return 1;
}

// The body stays where the stream holds it until the next request begins,
// which is after the handler is done.
int BrevokInterface::Dispatch(std::uint32_t request, const std::uint8_t* body) {
    switch (request) {
        case code::kOpen:
            return RequestOpen(body);
        case code::kClose:
            return RequestClose(body);
        case code::kRead:
            return RequestRead(body);
        case code::kWrite:
            return RequestWrite(body);
        case code::kLseek:
            return RequestLseek(body);
        case code::kDopen:
            return RequestDopen(body);
        case code::kDclose:
            return RequestDclose(body);
        case code::kDread:
            return RequestDread(body);
        default:
            return -1;
    }
}

void BrevokInterface::SendReply(const void* data, int count, ReplyFailure failure) {
    if (count <= 0) {
        return;
    }
    std::copy_n(static_cast<const std::uint8_t*>(data), count,
                files_.stream.Room(static_cast<std::size_t>(count)));
    files_.stream.Queue(static_cast<std::size_t>(count), failure);
}

// A reply shares the deadline of the request it answers: a target that does
// not take it holds the link no longer than a slow body could.
void BrevokInterface::SendPendingReply() {
    const RequestStream::Flush flush = files_.stream.Send(network_.sock_request);
    if (flush == RequestStream::Flush::kDone ||
        (flush == RequestStream::Flush::kPending && Until(request_deadline_) > 0)) {
        return;
    }
    ReplyFailed(files_.stream.last_result());
}

// A reply cut short leaves the target reading the next one from its middle;
// only a new connection puts the two sides back in step.
void BrevokInterface::ReplyFailed(long result) {
    const int error = platform::LastError();
    const ReplyFailure failure = files_.stream.unsent_failure();
    FormatInto(msg, "[ERROR] Error sending all data. (%ld)\n", result);
    AppendLog(msg);
    if (failure.caption != nullptr) {
        ShowError(surface_, failure.caption, failure.text);
    }
    if (network_.request_open != 0 && platform::StoppedAnswering(error)) {
        ++stopped_answering_;
        DropConnection(kStoppedAnsweringLine);
    } else if (network_.request_open != 0) {
        DropConnection(
            "[ERROR] The reply to the target's request could not be sent; "
            "reconnecting...");
    }
}

int BrevokInterface::SendResult(std::uint32_t reply_code, std::int32_t result,
                                ReplyFailure failure) {
    std::uint8_t reply[length::kReply];
    PutHeader(reply, reply_code, length::kReply);
    PutBe32(reply + 6, static_cast<std::uint32_t>(result));
    SendReply(reply, sizeof reply, failure);
    return result;
}

void ShowError(MainSurface& surface, const std::string& caption, const std::string& text) {
    surface.MessageBox(caption, text);
}

bool AskYesNo(MainSurface& surface, const std::string& caption, const std::string& text) {
    return surface.AskYesNo(caption, text);
}

}  // namespace quorvel
