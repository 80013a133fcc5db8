// The folder the target's paths are confined to: made once per process with
// the files and the subfolder the seed corpus names, and put back as it was
// after every input, so what an input does never depends on the inputs run
// before it and a saved crash replays alone.
#pragma once

#include <sys/types.h>

#include <ctime>
#include <string>
#include <vector>

namespace quorvel::fuzz {

class Sandbox {
  public:
    // Aborts when the folder cannot be made: nothing could be fuzzed.
    Sandbox();
    ~Sandbox();
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    const std::string& root() const { return root_; }

    // Removes what the inputs created and rewrites the seeded files that
    // they changed.
    void Restore();

    // True when the descriptor names something inside the folder.
    bool Holds(int fd) const;

    // True when a listing of `path` must find entries: the path, empty or
    // ended by a slash, names the folder or its subfolder, where "." alone
    // matches the empty name pattern.
    static bool Lists(const std::string& path);

  private:
    struct Seed {
        std::string name;
        std::string content;
        off_t size = 0;
        timespec written{};
    };

    void Write(Seed& seed);
    void RemoveStrangers(const std::string& folder);

    std::string root_;
    std::vector<Seed> seeds_;
};

}  // namespace quorvel::fuzz
