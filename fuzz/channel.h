// The request connection as the harness holds it: a stream socket pair whose
// one end the link serves as its request socket while the harness, as the
// target, sends the stream into the other piece by piece and reads the
// replies back, or leaves them unread for a while.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace quorvel::fuzz {

// The longest stream the pair holds unread; -max_len must stay at or below.
inline constexpr std::size_t kMaxStream = 65536;

class Channel {
  public:
    // Aborts when the pair cannot be made: nothing could be fuzzed.
    Channel();
    ~Channel();
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

    // The link's end, non-blocking as the real request socket; the link
    // closes it when it drops the connection.
    int link_end() const { return link_end_; }
    // A datagram socket for the command channel, closed by the link too.
    int command_socket() const { return command_; }

    // Sends a piece of the stream; it always fits.
    void Send(const std::uint8_t* data, std::size_t size);
    // Ends the stream: the link meets its end once it has read it all.
    void End();
    // The target takes no replies ever again; the link's sends fail.
    void Deafen();
    // Bytes the link has not read yet; the link's end must still be open.
    std::size_t Unread() const;
    // The reply bytes the link has sent since the last call. With `take`
    // the target takes every reply byte waiting in the socket, making room
    // for the link to send more; without, they stay there.
    std::vector<std::uint8_t> NewReplies(bool take);
    // The target takes the reply bytes it has seen and left waiting.
    void TakeReplies();

  private:
    int link_end_ = -1;
    int target_end_ = -1;
    int command_ = -1;
    // Reply bytes at the head of the socket that NewReplies has returned.
    std::size_t seen_ = 0;
    std::array<std::uint8_t, 16384> chunk_{};
};

}  // namespace quorvel::fuzz
