// The folder where the owner of a link listens for this user's other front
// ends, and the word it leaves there about itself. Whoever may write to a
// folder on the way to it could put a link where the owner writes: the
// folder is taken only when it is the user's alone, and once checked it is
// held open, so all the owner writes and removes there goes through the
// folder it checked, never through a link put in its place.
#pragma once

#include <string>

#include "platform/private_folder.h"

namespace quorvel {

// The folder of this user's owner sockets: $XDG_RUNTIME_DIR/quorvel when the
// runtime folder is the user's and no one else may write to it, else a
// folder of the user's own under /tmp.
std::string OwnerFolder();
// The owner's socket in `folder`.
std::string OwnerSocketPath(const std::string& folder);

// What the owner left in `folder` about itself ("<pid> <target>\n"), or
// nothing when there is no such word: no file, a link, a file someone else
// wrote, or one far larger than any owner writes.
std::string ReadOwnerInfo(const std::string& folder);

// The owner's folder, held open from the check that it is the user's alone
// until the owner ends.
class OwnerFolderHandle {
  public:
    OwnerFolderHandle() = default;
    OwnerFolderHandle(const OwnerFolderHandle&) = delete;
    OwnerFolderHandle& operator=(const OwnerFolderHandle&) = delete;

    // Makes `folder` private to the user if it is not there, and holds it.
    // False, with the reason, when it is not a folder of the user's that no
    // one else may enter, or was swapped for another after the check.
    bool Open(const std::string& folder, std::string* error);
    bool open() const { return folder_.open(); }
    const std::string& path() const { return folder_.path(); }

    // Leaves the word who listens: this process and `target`, written whole
    // under a name of this process's own, then put in place of the last.
    bool LeaveWord(const std::string& target, std::string* error);
    // The socket an owner that ended left behind, before listening again.
    void RemoveSocket();
    // The socket and the word, at the owner's end.
    void RemoveAll();

  private:
    platform::HeldFolder folder_;
};

}  // namespace quorvel
