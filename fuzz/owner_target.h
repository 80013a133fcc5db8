// The target's side of one conversation: it takes the request connection
// the link makes, asks its requests one at a time as a loader does, reads
// each reply before it asks the next, and counts the commands that reach
// its command port by kind.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "owner_world.h"

namespace quorvel::fuzz {

// The commands that reached the target, by kind.
struct Commands {
    int reset = 0;
    int poweroff = 0;
    int exec = 0;
    int dump = 0;
    int vu = 0;

    // What only a front end's command sends: every kind but a run, which a
    // parked run also sends once the target is back.
    int ordered() const { return reset + poweroff + dump + vu; }
    Commands& operator+=(const Commands& more);
};

class Target {
  public:
    enum class Ask { kOpenRead, kOpenWrite, kRead, kWrite, kClose };

    explicit Target(World& world) : world_(world) {}
    ~Target();
    Target(const Target&) = delete;
    Target& operator=(const Target&) = delete;

    // After every turn: takes the connection the link made, reads the
    // replies that came, and asks the next request once the last is
    // answered.
    void Serve();
    // Resets the connection, as a target that is switched off.
    void Drop();
    // Away, every connection the link makes is reset at once.
    void SetAway(bool away);
    // Asks of the file at `path` (for opens), or of the file the latest
    // open gave; at most a few wait their turn.
    void Queue(Ask ask, const std::string& path = {});
    // A text datagram of `bytes` bytes to the link's log port, from the
    // target or from another machine.
    void Text(std::size_t bytes, bool stranger);
    // What reached the command port since the last call.
    Commands Take();

  private:
    struct Request {
        Ask ask;
        std::string path;
    };
    void Send(const Request& request);
    void Opened(std::int32_t fd);
    // Counts the commands that reached the target since the last Take.
    void Drain();
    void ReadReplies();
    void Forget();

    World& world_;
    int connection_ = -1;
    bool away_ = false;
    std::deque<Request> queued_;
    // The reply awaited: its fixed part, then a read's data.
    bool awaiting_ = false;
    Ask asked_ = Ask::kOpenRead;
    std::string asked_path_;
    std::vector<std::uint8_t> reply_;
    std::size_t data_left_ = 0;
    std::int32_t last_fd_ = -1;
    // A dump command reached the target since its last open: its next
    // open is the dump's file, which may be replaced.
    bool dump_ordered_ = false;
    Commands untaken_;
    // The size of the file the target asked to open, when it asked.
    off_t asked_size_ = -1;
    std::uint32_t texts_ = 0;
};

}  // namespace quorvel::fuzz
