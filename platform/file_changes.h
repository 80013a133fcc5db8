// The system's news of the entries of one folder: a name made, written,
// renamed or taken away, and the folder itself going away. Read without
// waiting; a wait watches source() to learn that news came.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "platform/waiting.h"

namespace quorvel::platform {

class FileChanges {
  public:
    // Watches `folder`; nothing, with the reason in `error`, when it cannot
    // be watched.
    static std::unique_ptr<FileChanges> Open(const std::string& folder, std::string* error);
    ~FileChanges();
    FileChanges(const FileChanges&) = delete;
    FileChanges& operator=(const FileChanges&) = delete;

    // Readable when news waits.
    Waitable source() const { return source_; }

    struct News {
        // `name` was made, changed, renamed or taken away, or may have been:
        // news was lost, or the system does not tell which name it was.
        bool named = false;
        // The folder went away: no more news will come.
        bool folder_gone = false;
    };
    // Reads the news that waits, a bounded amount of it, so a flood of
    // changes in the folder cannot hold the caller.
    News Take(const std::string& name);

  private:
    explicit FileChanges(Waitable source, std::string folder = {})
        : source_(source), folder_(std::move(folder)) {}

    Waitable source_;
    // Where the system cannot tell that the folder went away, it is looked
    // for.
    std::string folder_;
};

}  // namespace quorvel::platform
