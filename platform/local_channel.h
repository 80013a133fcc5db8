// Messages between Quorvel processes over a local stream (local_socket): a
// stream keeps no message boundaries, and a peer may leave in the middle of
// a message, so each one goes as its length and then its bytes:
//
//     length   4 bytes, least significant first, at most kLargestLocalMessage
//     bytes    that many
//
// Four bytes, since the largest message (a datagram's text and a little)
// does not fit in two, and in the order the messages' own numbers use. A
// length over the bound, or an end in the middle of a message, is a fault
// of the peer's, never a message.
//
// Nothing here waits. What the peer sends is read into a buffer of the
// connection's, a piece at a time as it comes, never past the end of the
// message under way: the socket is readable exactly while the peer has sent
// more, so a reader that waits on it misses nothing. What the socket does
// not take at once waits in a bounded buffer of the connection's, sent on
// by Flush when the socket has room. Some of the socket's room is kept back
// for a last message from the start (KeepRoomForLastMessage), so that it
// reaches a peer that stopped reading even if the socket is closed before
// the peer reads again.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "net.h"

namespace quorvel::platform {

inline constexpr std::size_t kLargestLocalMessage = 70000;
inline constexpr std::size_t kLocalLengthBytes = 4;

class LocalChannel {
  public:
    enum class Got {
        kMessage,  // a whole message
        kNothing,  // nothing whole yet
        kEnded,    // the peer left, or the connection failed, between messages
        kFault,    // a length over the bound, or the peer left in a message
    };
    enum class Sent {
        kTaken,   // out, or waiting behind what the socket has not taken yet
        kFull,    // not taken: what waits would pass the bound
        kBroken,  // the connection failed
    };

    // What may wait unsent, length bytes included, besides a last message.
    explicit LocalChannel(std::size_t most_unsent) : most_unsent_(most_unsent) {}
    ~LocalChannel() { Close(); }
    LocalChannel(const LocalChannel&) = delete;
    LocalChannel& operator=(const LocalChannel&) = delete;

    // Takes a connected non-blocking socket, which Close closes.
    void Adopt(SocketHandle s);
    bool open() const { return socket_ != kNoSocket; }
    SocketHandle socket() const { return socket_; }

    // The next whole message in `message`, which stays valid until the next
    // Receive; else why there is none.
    Got Receive(std::string_view* message);

    // Sends `message` (kLargestLocalMessage bytes at most) behind what
    // waits, as far as the socket takes it.
    Sent Send(std::string_view message);
    // The last message before the connection closes: what waits and has not
    // begun to go out is thrown away, the rest of the message under way
    // still goes (the peer could not read on without it), and this one is
    // taken past the bound, into the room kept back for it.
    Sent SendLast(std::string_view message);
    // Sends on what waits, as far as the socket takes it; false when the
    // connection failed.
    bool Flush();
    // Bytes that wait to go out, and of those the ones of a message of
    // which some bytes went already.
    std::size_t unsent() const { return out_.size() - sent_; }
    std::size_t under_way() const { return boundary_ - sent_; }
    // Throws away what waits and has not begun to go out.
    void Withdraw();

    // Takes what the peer sent and was never read (a bounded amount, so
    // that closing does not reset the peer and lose what it was sent last),
    // and closes. The last message read stays valid.
    void Close();

  private:
    Sent Queue(std::string_view message);
    void Advance(std::size_t count);

    std::size_t most_unsent_;
    SocketHandle socket_ = kNoSocket;
    // The message being read: its length bytes, then its bytes. `body_`
    // only grows, so a connection's reads fill it, never clear it.
    char length_bytes_[kLocalLengthBytes] = {};
    std::size_t length_ = 0;
    std::size_t have_ = 0;  // of the length bytes and the message's bytes
    std::vector<char> body_;
    bool faulted_ = false;
    // What waits to go out is out_[sent_...]; messages begin at boundary_
    // and after it, all whole, while out_[sent_, boundary_) ends one that
    // went out in part.
    std::string out_;
    std::size_t sent_ = 0;
    std::size_t boundary_ = 0;
};

}  // namespace quorvel::platform
