// A throw-away folder with small helpers for real files.
#pragma once

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <system_error>

namespace quorvel::test {

class TempDir {
  public:
    // Named at random and made anew until the name was free, as mkdtemp
    // does, which Windows lacks.
    TempDir() {
        const std::filesystem::path base = std::filesystem::temp_directory_path();
        std::random_device random;
        do {
            path_ = base / ("quorvel-" + std::to_string(random()));
        } while (!std::filesystem::create_directory(path_));
    }
    // A folder Windows will not remove yet, a file in it still open, is left
    // behind rather than ending the test program from a destructor.
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::string File(const std::string& name) const { return (path_ / name).string(); }
    std::string Path() const { return path_.string() + "/"; }

    std::string Write(const std::string& name, const std::string& content) const {
        // The temporary stream closes at the end of this statement, so the content is written
        // before the path is returned.
        std::ofstream(File(name), std::ios::binary) << content;
        return File(name);
    }
    std::string Read(const std::string& name) const {
        std::ifstream in(File(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

  private:
    std::filesystem::path path_;
};

}  // namespace quorvel::test
