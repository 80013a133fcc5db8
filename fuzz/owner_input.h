// The bytes of one conversation, taken in order; past the end every byte is
// zero, so an op cut short by the input's end still reads whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace quorvel::fuzz {

class Input {
  public:
    explicit Input(std::span<const std::uint8_t> data) : data_(data) {}
    bool done() const { return at_ >= data_.size(); }
    std::uint8_t Next() { return done() ? 0 : data_[at_++]; }
    std::size_t at() const { return at_; }

  private:
    std::span<const std::uint8_t> data_;
    std::size_t at_ = 0;
};

}  // namespace quorvel::fuzz
