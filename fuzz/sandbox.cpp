/*
 * Builds a temporary folder of seeded files and links, and brings the seeds back after an input
 * has run. Write records each seed's size and modification time as the file system reports them;
 * Restore compares against these and rewrites just the seeds that differ. Lists and Holds answer
 * the stream check's questions about paths and descriptors. A failure to build or rewrite the
 * folder aborts the process.
 */
#include "sandbox.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>

namespace quorvel::fuzz {
namespace {

// Names the seed corpus and the dictionary use; see make_corpus.py.
constexpr const char* kSubfolder = "data";

// The characters repeat every 61 bytes from `first` on: from '!' (33) they run to 93, from 'A'
// (65) to 125, so the text stays printable.
std::string Pattern(std::size_t size, char first) {
    std::string text(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        text[i] = static_cast<char>(first + i % 61);
    }
    return text;
}

[[noreturn]] void Die(const std::string& what) {
    std::perror(what.c_str());
    std::abort();
}

// The nanoseconds count too: a rewrite of the same size within one second would otherwise pass as
// unchanged.
bool SameTime(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

}  // namespace

Sandbox::Sandbox() {
    const char* base = std::getenv("TMPDIR");
    std::string folder =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/quorvel-fuzz-XXXXXX";
    // mkdtemp puts the real name over the X's in place, so `folder` names the new folder from here
    // on.
    if (mkdtemp(folder.data()) == nullptr) {
        Die("mkdtemp " + folder);
    }
    // The descriptors' paths are compared with it, and those are resolved.
    std::error_code error;
    root_ = std::filesystem::canonical(folder, error).string();
    // The subfolder must exist before the seeds are written, as opening "data/one.bin" creates the
    // file but not its folder.
    if (error || mkdir((root_ + "/" + kSubfolder).c_str(), 0700) != 0) {
        Die("sandbox " + folder);
    }
    // Sizes around the 1 KiB progress step and the 64 KiB reply limit, and
    // an empty file, so reads reach each branch of the progress and the cap.
    seeds_ = {{"boot.elf", Pattern(3000, '!')},    {"readme.txt", "hello from the host\n"},
              {"big.bin", Pattern(70000, 'A')},    {"empty.dat", ""},
              {"data/one.bin", Pattern(100, '0')}, {"data/two.txt", "second file\n"}};
    for (Seed& seed : seeds_) {
        Write(seed);
    }
    // A link that leaves the folder must resolve inside it all the same; one
    // that stays inside leads to a seeded file.
    if (symlink("/etc/hostname", (root_ + "/outside").c_str()) != 0 ||
        symlink("boot.elf", (root_ + "/inside").c_str()) != 0) {
        Die("symlink in " + root_);
    }
}

// remove_all deletes a link itself, not what it leads to. The error code keeps a failed removal
// from throwing out of a destructor.
Sandbox::~Sandbox() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
}

void Sandbox::Write(Seed& seed) {
    const std::string path = root_ + "/" + seed.name;
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || write(fd, seed.content.data(), seed.content.size()) !=
                      static_cast<ssize_t>(seed.content.size())) {
        Die("seed " + path);
    }
    // Read back after the last write, so that Restore finds the same values in a file left alone.
    struct stat info {};
    fstat(fd, &info);
    close(fd);
    seed.size = info.st_size;
    seed.written = info.st_mtim;
}

// Looks at one level, with names relative to the root: "data/one.bin" stays, but a "one.bin" in
// the root goes. A folder that cannot be opened yields no entries.
void Sandbox::RemoveStrangers(const std::string& folder) {
    static const std::set<std::string> known = {"boot.elf",  "readme.txt",   "big.bin",
                                                "empty.dat", "outside",      "inside",
                                                kSubfolder,  "data/one.bin", "data/two.txt"};
    const std::string prefix = folder.empty() ? "" : folder + "/";
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(root_ + "/" + folder, error)) {
        const std::string name = prefix + entry.path().filename().string();
        if (known.count(name) == 0) {
            std::error_code ignored;
            std::filesystem::remove_all(entry.path(), ignored);
        }
    }
}

void Sandbox::Restore() {
    RemoveStrangers("");
    RemoveStrangers(kSubfolder);
    for (Seed& seed : seeds_) {
        struct stat info {};
        const std::string path = root_ + "/" + seed.name;
        if (stat(path.c_str(), &info) != 0 || info.st_size != seed.size ||
            !SameTime(info.st_mtim, seed.written)) {
            Write(seed);
        }
    }
}

// False asks nothing of a listing; it does not mean that it must be empty. "data/" loses its slash
// and matches, "/" becomes the empty name and matches, while "data" without a slash does not.
bool Sandbox::Lists(const std::string& path) {
    if (!path.empty() && path.back() != '/') {
        return false;
    }
    const std::string folder = path.empty() ? "" : path.substr(0, path.size() - 1);
    static const std::set<std::string> folders = {"", ".", "data", "/data", "./data"};
    return folders.count(folder) != 0;
}

bool Sandbox::Holds(int fd) const {
    char path[4096];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t size = readlink(link.c_str(), path, sizeof path - 1);
    if (size < 0) {
        return false;
    }
    const std::string target(path, static_cast<std::size_t>(size));
    // The slash keeps a neighbour out: with root "/tmp/a", "/tmp/a/x" is inside and "/tmp/ab/x" is
    // not.
    return target == root_ || target.rfind(root_ + "/", 0) == 0;
}

}  // namespace quorvel::fuzz
