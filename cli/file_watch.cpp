/*
 * Turns bursts of folder events into single changes of one file. Take reads the events and Noted
 * stamps the first and last of a burst; Due works out from them when it settles, and Next, called
 * at or after that time, tells the change and closes the burst.
 */
#include "file_watch.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace quorvel::cli {

std::unique_ptr<FileWatch> FileWatch::Open(const std::string& path, std::string* error,
                                           Timing timing) {
    const std::filesystem::path file(path);
    // A bare name such as demo.elf has no parent path, and its folder is the current one.
    const std::string folder =
        file.has_parent_path() ? file.parent_path().string() : std::string(".");
    std::unique_ptr<platform::FileChanges> changes = platform::FileChanges::Open(folder, error);
    if (!changes) {
        return nullptr;
    }
    // The constructor is private, which std::make_unique could not call.
    return std::unique_ptr<FileWatch>(
        new FileWatch(std::move(changes), path, file.filename().string(), timing));
}

FileWatch::FileWatch(std::unique_ptr<platform::FileChanges> changes, std::string path,
                     std::string name, Timing timing)
    : changes_(std::move(changes)),
      path_(std::move(path)),
      name_(std::move(name)),
      timing_(timing) {}

void FileWatch::Noted(Clock::time_point now) {
    if (!first_) {
        first_ = now;
    }
    last_ = now;
}

void FileWatch::Take(Clock::time_point now) {
    const platform::FileChanges::News news = changes_->Take(name_);
    if (news.folder_gone) {
        lost_ = true;
    }
    if (news.named) {
        Noted(now);
    }
}

std::optional<FileWatch::Clock::time_point> FileWatch::Due() const {
    if (lost_) {
        // The earliest time there is makes the loss due at once; after Next has told it, nothing
        // is due, so a waiting caller does not spin.
        return lost_said_ ? std::nullopt : std::optional(Clock::time_point::min());
    }
    if (!first_) {
        return std::nullopt;
    }
    // With the default timing, events at 0 and 100 ms settle at 300 ms, while events that keep
    // coming settle at 2 s.
    return std::min(last_ + timing_.quiet, *first_ + timing_.longest);
}

FileWatch::Change FileWatch::Next(Clock::time_point now) {
    if (lost_) {
        if (lost_said_) {
            return Change::kNone;
        }
        lost_said_ = true;
        return Change::kLost;
    }
    const std::optional<Clock::time_point> due = Due();
    if (!due || now < *due) {
        return Change::kNone;
    }
    // Cleared before the look at the file, so that a later event opens a new burst.
    first_.reset();
    // Followed through a link, as the run that loads it would.
    std::error_code error;
    if (std::filesystem::exists(path_, error)) {
        gone_said_ = false;
        return Change::kRewritten;
    }
    if (gone_said_) {
        return Change::kNone;
    }
    gone_said_ = true;
    return Change::kGone;
}

}  // namespace quorvel::cli
