// A throw-away folder for the platform's tests on any system, and a record
// of everything in it, to compare before and after.
#pragma once

#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <system_error>

#include "links.h"

namespace quorvel::test {

class Scratch {
  public:
    Scratch() {
        std::random_device random;
        const std::filesystem::path base = std::filesystem::temp_directory_path();
        do {
            path_ = base / ("quorvel-platform-" + std::to_string(random()));
        } while (!std::filesystem::create_directory(path_));
    }
    ~Scratch() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    // Names and paths are UTF-8 here, as the target's are; Windows would
    // read a plain string in its ANSI code page.
    static std::filesystem::path PathOf(const std::string& utf8) {
        return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
    }
    static std::string Utf8(const std::filesystem::path& path) {
        const std::u8string text = path.u8string();
        return std::string(text.begin(), text.end());
    }

    // The same path with "/" for a separator, as a user may write it.
    static std::string Generic(const std::string& utf8) {
        const std::u8string text = PathOf(utf8).generic_u8string();
        return std::string(text.begin(), text.end());
    }

    // Where `name` is, for std::filesystem.
    std::filesystem::path At(const std::string& name) const { return path_ / PathOf(name); }

    // The full path of `name`, with the system's own separators.
    std::string File(const std::string& name) const {
        return Utf8((path_ / PathOf(name)).make_preferred());
    }

    std::string Write(const std::string& name, const std::string& content) const {
        const std::filesystem::path file = path_ / PathOf(name);
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << content;
        return File(name);
    }
    std::string Read(const std::string& name) const {
        std::ifstream in(path_ / PathOf(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // Every file, folder and link inside, by its path below the folder: a
    // file with its content, a folder as "folder", a link as where it leads
    // (or "-> ?" where the C++ library cannot read one), never followed.
    std::map<std::string, std::string> Tree() const {
        std::map<std::string, std::string> tree;
        for (auto it = std::filesystem::recursive_directory_iterator(path_);
             it != std::filesystem::recursive_directory_iterator(); ++it) {
            const std::filesystem::directory_entry& entry = *it;
            const std::string name = Generic(Utf8(entry.path().lexically_relative(path_)));
            if (IsLink(entry.path())) {
                std::error_code unread;
                const std::filesystem::path to =
                    std::filesystem::read_symlink(entry.path(), unread);
                tree[name] = "-> " + (unread ? std::string("?") : Utf8(to));
                it.disable_recursion_pending();
            } else if (entry.is_directory()) {
                tree[name] = "folder";
            } else {
                tree[name] = Read(name);
            }
        }
        return tree;
    }

  private:
    std::filesystem::path path_;
};

}  // namespace quorvel::test
