// A throw-away folder with small helpers for real files.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

namespace quorvel::test {

class TempDir {
  public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "quorvel-XXXXXX").string();
        // mkdtemp makes the folder and writes its name over the X's in `pattern`, so the buffer
        // must be writable.
        path_ = mkdtemp(pattern.data());
    }
    ~TempDir() { std::filesystem::remove_all(path_); }
    // A copy's destructor would remove the folder while the other object still uses it.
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
