// The real main window, offscreen, wired to a simulated target on loopback:
// what every part of the window benchmark starts from.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "base.h"
#include "forms.h"
#include "thread_usage.h"
#include "timed_target.h"

namespace quorvel::bench {

using Clock = std::chrono::steady_clock;

// No dialog ever asks the benchmark anything.
class NoChoices : public UserChoices {
  public:
    std::optional<QString> OpenFile(const FileQuestion&) override { return std::nullopt; }
    std::optional<QString> SaveFile(const FileQuestion&) override { return std::nullopt; }
    void Message(const QString&, const QString&) override {}
    bool YesNo(const QString&, const QString&) override { return false; }
    void ShowException(const QString&) override {}
};

// Resident memory of the process, in bytes.
long ResidentBytes();

// A settings folder of the benchmark's own, made the one the window reads
// (target 127.0.0.1, reset before a run), with the runtime folder the owner
// listens in. Returns the folder, to be removed when done.
std::string UseBenchSettings();

// Runs the event loop until `done` holds or `limit` passes; true when it held.
bool RunEventsUntil(const std::function<bool()>& done, std::chrono::milliseconds limit);

// The five windows, made as start-up makes them, with settings that point at
// a simulated target on 127.0.0.1, and the target itself.
class WindowOnTarget {
  public:
    // `chunk`: the read size of the target's loader.
    explicit WindowOnTarget(std::size_t chunk = 4096);
    ~WindowOnTarget();
    WindowOnTarget(const WindowOnTarget&) = delete;
    WindowOnTarget& operator=(const WindowOnTarget&) = delete;

    bool Online(std::chrono::milliseconds limit);
    sim::SimTarget& target() { return target_->sim(); }
    TimedTarget& timed_target() { return *target_; }
    TForm1& window() { return *Form1; }
    std::uint16_t log_port() const { return log_port_; }
    // The time the target printed a line that begins with `word`; the
    // epoch when it has not.
    Clock::time_point LineAt(const std::string& word) const { return target_->LineAt(word); }
    // How long the target waited for each read since the last call.
    Spread TakeReadTimes() { return target_->TakeReadTimes(); }

  private:
    std::string config_;
    std::uint16_t log_port_;
    std::unique_ptr<TimedTarget> target_;
};

}  // namespace quorvel::bench
