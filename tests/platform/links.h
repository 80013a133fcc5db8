// Symbolic links and junctions a test makes in its scratch folder, taken
// away again before the folder is, so that removing the folder never
// follows one out of it or round in a loop.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace quorvel::test {

// Whether `path` itself is a symbolic link or a junction.
bool IsLink(const std::filesystem::path& path);

class Links {
  public:
    Links() = default;
    ~Links();
    Links(const Links&) = delete;
    Links& operator=(const Links&) = delete;

    // A symbolic link at `at` that leads to `to`, as written (a relative
    // path is taken from the link's folder); `folder` when it leads to one.
    // False, with the reason in `why`, where this user may make none.
    bool Symbolic(const std::filesystem::path& to, const std::filesystem::path& at, bool folder,
                  std::string* why);
    // A junction at `at`, a new folder, that leads to the folder `to`.
    // Windows' own: false, with the reason in `why`, elsewhere.
    bool Junction(const std::filesystem::path& to, const std::filesystem::path& at,
                  std::string* why);

  private:
    std::vector<std::filesystem::path> made_;
};

}  // namespace quorvel::test
