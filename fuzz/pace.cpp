#include "pace.h"

#include <algorithm>

namespace quorvel::fuzz {
namespace {

// Pauses on either side of the link's five-second deadline, so one pause or
// a few of them end a request just in time, exactly at it, or just late.
constexpr std::int32_t kPausesMs[] = {1, 250, 1000, 2500, 4999, 5000, 5001, 60000};

constexpr std::uint8_t kFirstPause = 0xF0;
constexpr std::uint8_t kFirstStop = 0xF8;
constexpr std::uint8_t kFirstStart = 0xFC;

}  // namespace

std::optional<Input> SplitInput(std::span<const std::uint8_t> data) {
    if (data.empty()) {
        return std::nullopt;
    }
    Input input;
    input.setup = data[0];
    data = data.subspan(1);
    const std::size_t table = data.empty() ? 0 : std::min<std::size_t>(data[0], data.size() - 1);
    input.table = data.empty() ? data : data.subspan(1, table);
    input.stream = data.empty() ? data : data.subspan(1 + table);
    return input;
}

Pacer::Pacer(std::span<const std::uint8_t> table, std::size_t stream_size)
    : table_(table), left_(stream_size) {}

std::optional<Pace> Pacer::Next() {
    for (;;) {
        if (entry_ == table_.size()) {
            if (left_ == 0) {
                return std::nullopt;
            }
            entry_ = 0;
            if (!sent_this_round_) {
                table_ = {};
            }
            sent_this_round_ = false;
        }
        const std::uint8_t entry = table_.empty() ? 0 : table_[entry_++];
        Pace pace;
        if (entry >= kFirstStart) {
            pace.kind = Pace::Kind::kStartReading;
        } else if (entry >= kFirstStop) {
            pace.kind = Pace::Kind::kStopReading;
        } else if (entry >= kFirstPause) {
            pace.kind = Pace::Kind::kPause;
            pace.pause_ms = static_cast<std::int32_t>(
                std::min<std::int64_t>(kPausesMs[entry - kFirstPause], kMostPausedMs - paused_ms_));
            paused_ms_ += pace.pause_ms;
        } else if (left_ == 0) {
            continue;  // the round's last pauses and switches still come
        } else {
            pace.bytes = entry == 0 ? left_ : std::min<std::size_t>(entry, left_);
            left_ -= pace.bytes;
            sent_this_round_ = true;
        }
        return pace;
    }
}

}  // namespace quorvel::fuzz
