#include "timed_target.h"

#include <stdexcept>
#include <thread>

namespace quorvel::bench {

TimedTarget::TimedTarget(sim::SimConfig config, std::function<void(const std::string&)> echo)
    : target_(std::move(config)) {
    // The target's threads may outlive a moment of this object's teardown:
    // they hold what they fill, not the object.
    std::shared_ptr<Seen> seen = seen_;
    sim::SimEvents events;
    events.line = [seen, echo = std::move(echo)](const std::string& line) {
        {
            const std::lock_guard lock(seen->mutex);
            seen->lines.emplace(line.substr(0, line.find(' ')), std::pair(Clock::now(), line));
        }
        if (echo) {
            echo(line);
        }
    };
    events.answered = [seen](std::uint32_t code, Clock::duration took) {
        seen->reads.Answered(code, took);
    };
    target_.SetEvents(std::move(events));
    std::string error;
    if (!target_.Start(&error)) {
        throw std::runtime_error("simulated target: " + error);
    }
}

TimedTarget::~TimedTarget() {
    target_.Stop();
}

TimedTarget::Clock::time_point TimedTarget::LineAt(const std::string& word) const {
    const std::lock_guard lock(seen_->mutex);
    const auto it = seen_->lines.find(word);
    return it == seen_->lines.end() ? Clock::time_point{} : it->second.first;
}

bool TimedTarget::WaitForLine(const std::string& word, int limit_ms) const {
    // The target's own record of its lines may have one before the event
    // that brings it here has run: this record is the one to wait for.
    const auto give_up = Clock::now() + std::chrono::milliseconds(limit_ms);
    while (LineAt(word) == Clock::time_point{}) {
        if (Clock::now() >= give_up) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

std::string TimedTarget::Line(const std::string& word) const {
    const std::lock_guard lock(seen_->mutex);
    const auto it = seen_->lines.find(word);
    return it == seen_->lines.end() ? std::string() : it->second.second;
}

}  // namespace quorvel::bench
