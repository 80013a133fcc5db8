// Tells when one file is rewritten: written and closed in place, or
// replaced by a rename or by a new file of the same name. The folder is
// watched rather than the file, since a rename over the file replaces the
// inode a watch on it would follow. A build that writes in several steps
// counts once: a change is told when the file has been quiet a while.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "platform/file_changes.h"

namespace quorvel::cli {

struct WatchTiming {
    // How long the file must see no event before its change is told.
    std::chrono::steady_clock::duration quiet = std::chrono::milliseconds(200);
    // A file written without pause is told this long after its first event
    // all the same, so the wait is bounded.
    std::chrono::steady_clock::duration longest = std::chrono::seconds(2);
};

class FileWatch {
  public:
    using Clock = std::chrono::steady_clock;

    using Timing = WatchTiming;

    enum class Change {
        kNone,
        kRewritten,  // there again, after events that may have changed it
        kGone,       // no longer there; told once until it comes back
        kLost,       // its folder went away: nothing more will be told
    };

    // Watches `path`; nothing, with the reason in `error`, when its folder
    // cannot be watched.
    static std::unique_ptr<FileWatch> Open(const std::string& path, std::string* error,
                                           Timing timing = {});
    FileWatch(const FileWatch&) = delete;
    FileWatch& operator=(const FileWatch&) = delete;

    // Readable when events wait.
    platform::Waitable source() const { return changes_->source(); }
    const std::string& path() const { return path_; }
    // Reads the events that wait, a bounded amount of them.
    void Take(Clock::time_point now);
    // When the change under way settles; nothing while none is.
    std::optional<Clock::time_point> Due() const;
    // The change that has settled by `now`, once; kNone while there is none.
    Change Next(Clock::time_point now);

  private:
    FileWatch(std::unique_ptr<platform::FileChanges> changes, std::string path, std::string name,
              Timing timing);
    void Noted(Clock::time_point now);

    std::unique_ptr<platform::FileChanges> changes_;
    std::string path_;
    std::string name_;  // the file's name in its folder
    Timing timing_;
    std::optional<Clock::time_point> first_;
    Clock::time_point last_{};
    bool gone_said_ = false;
    bool lost_ = false;
    bool lost_said_ = false;
};

}  // namespace quorvel::cli
