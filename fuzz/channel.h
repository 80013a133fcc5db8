// The request connection as the harness holds it: a stream socket pair whose
// one end the link serves as its request socket while the harness writes the
// target's side into the other and reads the replies back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quorvel::fuzz {

// The longest input the pair holds at once; -max_len must stay at or below.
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

    // Writes the whole stream and ends it, so the link meets the end of the
    // stream at once instead of waiting out its deadline for more.
    void Send(const std::uint8_t* data, std::size_t size);
    // The target takes no more replies; the link's sends fail from now on.
    void StopReading();
    // Bytes the link has not read yet; the link's end must still be open.
    std::size_t Unread() const;
    // Takes every reply byte the link has sent so far.
    std::vector<std::uint8_t> Drain();

  private:
    int link_end_ = -1;
    int target_end_ = -1;
    int command_ = -1;
};

}  // namespace quorvel::fuzz
