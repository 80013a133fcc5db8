// Folders and small files of this user's alone, for what Quorvel processes
// of one user leave each other: a folder no one else may enter, held open
// once checked so that all written and removed there goes through the
// folder checked, never through a link put in its place.
#pragma once

#include <cstddef>
#include <string>

namespace quorvel::platform {

// Makes `path` a folder of this user's that no one else may enter (0700; on
// Windows, rights that grant the user alone), or checks that it already is
// one: a folder someone else owns or may enter, or a link in its place, is
// refused with the reason in `error`.
bool PrivateFolder(const std::string& path, std::string* error);

// Where this user's folder `name` for running programs goes: in the user's
// runtime folder when it is the user's and no one else may write to it,
// else a folder of the user's own in the shared temporary folder. On
// Windows, in the user's local application data folder (%LOCALAPPDATA%).
std::string UserRuntimeFolder(const std::string& name);
// `name` in `folder`, joined as the system writes its paths.
std::string InFolder(const std::string& folder, const std::string& name);

// The bytes of a regular file of this user's at `path`, or nothing when
// there is no such file, it is a link or something other than a file,
// someone else's, or larger than `most` bytes. Never waits on a pipe put
// in its place.
std::string ReadOwnSmallFile(const std::string& path, std::size_t most);

// A private folder, held open from its check until it is closed.
class HeldFolder {
  public:
    HeldFolder() = default;
    ~HeldFolder();
    HeldFolder(const HeldFolder&) = delete;
    HeldFolder& operator=(const HeldFolder&) = delete;

    // Makes `path` private to the user if it is not there (PrivateFolder),
    // and holds it. False, with the reason, when it is not a folder of the
    // user's that no one else may enter, or was swapped for another after
    // the check.
    bool Open(const std::string& path, std::string* error);
    bool open() const { return fd_ >= 0; }
    const std::string& path() const { return path_; }

    // Puts a file `name` holding `bytes` in place of whatever had the name,
    // a link included: written whole under the name `temp` first, made
    // anew there, never opened where it is.
    bool Replace(const std::string& name, const std::string& temp, const std::string& bytes,
                 std::string* error);
    // Removes `name`, whatever it is but a folder; nothing when it is not
    // there.
    void Remove(const std::string& name);

  private:
    // On Windows the folder's handle, which fits in 32 bits there.
    int fd_ = -1;
    std::string path_;
};

}  // namespace quorvel::platform
