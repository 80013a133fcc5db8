// The request connection's bytes in both directions, kept from one poll
// step to the next: a request that arrives in pieces is gathered until it is
// whole, and a reply the target does not take yet waits until the socket
// drains. Nothing here ever waits on the socket.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "packet.h"
#include "platform/net.h"

namespace quorvel {

// The largest fixed part of a request: the header and an open's body.
inline constexpr std::size_t kLargestRequestPart = kHeaderSize + body::kOpen;

// What the user is told when a part of a reply cannot be sent: a box with
// this caption and text, or none when `caption` is null.
struct ReplyFailure {
    const char* caption = nullptr;
    const char* text = nullptr;
};

class RequestStream {
  public:
    enum class Take {
        kWhole,    // the part asked for is held whole
        kPartial,  // the socket has no more for now
        kClosed,   // the target closed the connection
        kFailed,   // the receive failed
    };
    enum class Flush {
        kDone,     // nothing is left to send
        kPending,  // the socket takes no more for now
        kFailed,   // the send failed
    };

    // Receives without waiting until `size` bytes (at most
    // kLargestRequestPart) are held, or the socket has no more.
    Take Fill(platform::SocketHandle socket, std::size_t size);
    const std::uint8_t* held() const { return in_.data(); }
    std::size_t held_size() const { return in_held_; }
    // The held bytes are used up: the next part starts empty.
    void Consume() { in_held_ = 0; }

    // Room for `size` more bytes after what is queued; Queue then takes
    // `size` of them as the reply's next part, with what a failure to send
    // that part means. A pointer from Room holds until the next Room.
    std::uint8_t* Room(std::size_t size);
    void Queue(std::size_t size, ReplyFailure failure);
    // Sends what the socket takes now.
    Flush Send(platform::SocketHandle socket);
    // How often a send left part of a reply for the socket to drain, since
    // the stream was made: what a benchmark looks for in a slow load.
    std::uint64_t partial_sends() const { return partial_sends_; }
    bool reply_pending() const { return out_sent_ < queued_; }
    // What to tell the user about the part that could not be sent.
    ReplyFailure unsent_failure() const;

    // The result of the last receive or send that did not go through: 0
    // when the target closed, else the call's negative result.
    long last_result() const { return last_result_; }

    // A new connection starts with nothing held either way.
    void Clear();

  private:
    struct Mark {
        std::size_t end;
        ReplyFailure failure;
    };

    std::vector<std::uint8_t> in_ = std::vector<std::uint8_t>(kLargestRequestPart);
    std::size_t in_held_ = 0;
    std::vector<std::uint8_t> out_;
    std::size_t queued_ = 0;
    std::size_t out_sent_ = 0;
    std::vector<Mark> marks_;
    long last_result_ = 0;
    std::uint64_t partial_sends_ = 0;
};

}  // namespace quorvel
