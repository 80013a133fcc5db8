// Bytes for one of the program's output streams, written only when the
// stream can take them: a reader that stops reading, a terminal held by
// Ctrl-S or a full pipe never holds the link. What does not fit in the bound
// while the stream is stuck is dropped and counted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/output_stream.h"

namespace quorvel::cli {

class OutputQueue {
  public:
    enum class State {
        kOpen,
        kBroken,  // a pipe whose reader has gone
        kFailed,  // any other write error: a full disk, a closed descriptor
    };

    // Writes to `fd`, which stays open and keeps its flags.
    OutputQueue(int fd, std::size_t bound);
    OutputQueue(const OutputQueue&) = delete;
    OutputQueue& operator=(const OutputQueue&) = delete;

    // Keeps `bytes` whole for writing, or drops them whole when they would
    // take the queue past its bound; nothing is kept once the stream failed.
    void Add(std::string_view bytes);
    // Writes what the stream takes now, without waiting. True when it took
    // anything.
    bool WriteSome();
    // What to watch: writable when `pending`, and a pipe reports its reader
    // gone on it even when nothing is pending.
    platform::Waitable source() const { return stream_.source(); }
    bool pending() const { return start_ < buffer_.size(); }
    std::size_t pending_bytes() const { return buffer_.size() - start_; }
    // What a wait found of source(): a reader gone ends the stream even
    // before anything more is written to it.
    void Found(const platform::Watch& watch);

    State state() const { return state_; }
    int error() const { return error_; }

    // Pieces and bytes dropped since the last call, which starts the count
    // anew.
    struct Dropped {
        std::uint64_t pieces = 0;
        std::uint64_t bytes = 0;
    };
    Dropped TakeDropped();
    bool dropped() const { return dropped_.pieces != 0; }

  private:
    void Fail(int error);

    platform::OutputStream stream_;
    std::size_t bound_;
    std::string buffer_;
    std::size_t start_ = 0;  // bytes of buffer_ already written
    State state_ = State::kOpen;
    int error_ = 0;
    Dropped dropped_;
};

}  // namespace quorvel::cli
