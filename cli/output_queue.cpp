#include "output_queue.h"

namespace quorvel::cli {
namespace {

// Written bytes are taken off the front of the buffer once they are this
// many and at least half of it, so a long backlog is not moved at each write.
constexpr std::size_t kCompactAt = 64 * 1024;

}  // namespace

OutputQueue::OutputQueue(int fd, std::size_t bound) : stream_(fd), bound_(bound) {}

void OutputQueue::Add(std::string_view bytes) {
    if (state_ != State::kOpen) {
        return;
    }
    if (pending_bytes() + bytes.size() > bound_) {
        ++dropped_.pieces;
        dropped_.bytes += bytes.size();
        return;
    }
    buffer_.append(bytes);
}

bool OutputQueue::WriteSome() {
    bool took = false;
    while (state_ == State::kOpen && pending()) {
        int error = 0;
        const long written = stream_.Write(buffer_.data() + start_, pending_bytes(), &error);
        if (written > 0) {
            start_ += static_cast<std::size_t>(written);
            took = true;
        } else if (written == 0) {
            break;
        } else {
            Fail(error);
        }
    }
    if (start_ == buffer_.size()) {
        buffer_.clear();
        start_ = 0;
    } else if (start_ >= kCompactAt && start_ * 2 >= buffer_.size()) {
        buffer_.erase(0, start_);
        start_ = 0;
    }
    return took;
}

void OutputQueue::Found(const platform::Watch& watch) {
    if (state_ == State::kOpen && watch.hung_up) {
        Fail(stream_.HangUpError());
    }
}

void OutputQueue::Fail(int error) {
    state_ = platform::BrokenPipe(error) ? State::kBroken : State::kFailed;
    error_ = error;
    buffer_.clear();
    start_ = 0;
}

OutputQueue::Dropped OutputQueue::TakeDropped() {
    const Dropped taken = dropped_;
    dropped_ = {};
    return taken;
}

}  // namespace quorvel::cli
