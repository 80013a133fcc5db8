// How an input is laid out and how the target's side of the connection is
// paced: a setup byte, a table of paces, then the stream. The table is read in
// a cycle until the whole stream has gone: each entry sends the next piece of
// the stream, lets the link's clock run on, or makes the target stop or start
// taking replies. After each entry the link gets a poll step, so requests,
// write data and replies all cross step boundaries where the fuzzer chooses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace quorvel::fuzz {

struct Input {
    std::uint8_t setup = 0;
    std::span<const std::uint8_t> table;
    std::span<const std::uint8_t> stream;
};

// Byte 0 the setup, byte 1 the table's length, then the table, then the
// stream. Empty when there is no setup byte.
std::optional<Input> SplitInput(std::span<const std::uint8_t> data);

struct Pace {
    enum class Kind { kPiece, kPause, kStopReading, kStartReading };
    Kind kind = Kind::kPiece;
    std::size_t bytes = 0;      // a piece's size; never more than is left
    std::int32_t pause_ms = 0;  // how far the link's clock moves
};

// The clock moves at most this far in one input, so it never wraps: the
// link's transfer speed still subtracts ticks as signed values.
inline constexpr std::int64_t kMostPausedMs = std::int64_t{1} << 30;

class Pacer {
  public:
    Pacer(std::span<const std::uint8_t> table, std::size_t stream_size);

    // The next pace, or nothing once the whole stream has gone and the
    // round that sent its last byte is over. A table that sends nothing in a
    // whole round (empty, or pauses and switches only) is followed by the
    // rest of the stream in one piece.
    std::optional<Pace> Next();

  private:
    std::span<const std::uint8_t> table_;
    std::size_t left_;
    std::size_t entry_ = 0;
    bool sent_this_round_ = false;
    std::int64_t paused_ms_ = 0;
};

}  // namespace quorvel::fuzz
