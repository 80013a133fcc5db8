/*
 * Gathers a request that may arrive in pieces and holds replies until the socket takes them. Fill
 * keeps a partial request between calls. A reply is written into the space Room returns, then
 * counted by Queue, and Send resumes at the first unsent byte.
 */
#include "request_stream.h"

#include <algorithm>

namespace quorvel {

// The size is the total wanted, header included: with 6 bytes held, a size of 14 receives at most
// 8 more.
RequestStream::Take RequestStream::Fill(platform::SocketHandle socket, std::size_t size) {
    size = std::min(size, in_.size());
    while (in_held_ < size) {
        const long n = platform::Recv(socket, in_.data() + in_held_, size - in_held_);
        if (n > 0) {
            in_held_ += static_cast<std::size_t>(n);
            continue;
        }
        last_result_ = n;
        if (n == 0) {
            return Take::kClosed;
        }
        return platform::WouldBlock(platform::LastError()) ? Take::kPartial : Take::kFailed;
    }
    return Take::kWhole;
}

std::uint8_t* RequestStream::Room(std::size_t size) {
    if (!reply_pending()) {
        queued_ = 0;
        out_sent_ = 0;
        marks_.clear();
    }
    // Growing may move the buffer, so a pointer from an earlier Room call must not be kept.
    if (out_.size() < queued_ + size) {
        out_.resize(queued_ + size);
    }
    return out_.data() + queued_;
}

void RequestStream::Queue(std::size_t size, ReplyFailure failure) {
    if (size > 0) {
        queued_ += size;
        marks_.push_back({queued_, failure});
    }
}

RequestStream::Flush RequestStream::Send(platform::SocketHandle socket) {
    while (reply_pending()) {
        const long n = platform::Send(socket, out_.data() + out_sent_, queued_ - out_sent_);
        if (n > 0) {
            out_sent_ += static_cast<std::size_t>(n);
            continue;
        }
        last_result_ = n < 0 ? n : -1;
        if (n == 0 || platform::WouldBlock(platform::LastError())) {
            ++partial_sends_;
            return Flush::kPending;
        }
        return Flush::kFailed;
    }
    return Flush::kDone;
}

// Marks hold running ends: replies of 10 and 14 bytes end at 10 and 24, so with 10 sent the second
// one's failure is returned.
ReplyFailure RequestStream::unsent_failure() const {
    for (const Mark& mark : marks_) {
        if (mark.end > out_sent_) {
            return mark.failure;
        }
    }
    return {};
}

void RequestStream::Clear() {
    in_held_ = 0;
    queued_ = 0;
    out_sent_ = 0;
    marks_.clear();
    last_result_ = 0;
}

}  // namespace quorvel
