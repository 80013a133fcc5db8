// A served root: every path the target names is resolved inside one folder
// as if it were "/". Nothing outside it is read, written or listed, whatever
// the path or the links in it say.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "support/file_fixture.h"

namespace quorvel::test {
namespace {

class ServedRoot : public FileRequests {
  protected:
    void SetUp() override {
        FileRequests::SetUp();
        std::filesystem::create_directories(dir.File("root/games"));
        dir.Write("root/games/demo.elf", "inside");
        dir.Write("secret.txt", "outside");
        std::string error;
        std::optional<platform::HostFs> confined =
            platform::HostFs::Confined(dir.File("root"), &error);
        ASSERT_TRUE(confined) << error;
        link.SetHostFs(std::move(*confined));
    }

    // The whole content of a file the target opens for reading, or nothing.
    std::optional<std::string> ReadThrough(const std::string& path) {
        const std::int32_t fd = Open(path, 0x0001);
        if (fd < 0) {
            return std::nullopt;
        }
        const Bytes data = Read(fd, 4096).second;
        Simple(CloseRequest(fd));
        return std::string(data.begin(), data.end());
    }
};

TEST_F(ServedRoot, PathsAreReadInsideTheRootOnly) {
    ASSERT_EQ(symlink(dir.File("secret.txt").c_str(), dir.File("root/absolute").c_str()), 0);
    ASSERT_EQ(symlink("../secret.txt", dir.File("root/relative").c_str()), 0);
    ASSERT_EQ(symlink("../../../..", dir.File("root/games/up").c_str()), 0);
    const std::string outside = dir.File("secret.txt");
    const struct {
        std::string path;
        std::optional<std::string> content;
    } cases[] = {
        {"/games/demo.elf", "inside"},
        {"games/demo.elf", "inside"},
        {"/../../games/demo.elf", "inside"},
        {"/games/up/games/demo.elf", "inside"},
        {"/../secret.txt", std::nullopt},
        {"../../secret.txt", std::nullopt},
        {outside, std::nullopt},
        {"/absolute", std::nullopt},
        {"/relative", std::nullopt},
        {"/games/up" + outside, std::nullopt},
        {"/proc/self/mem", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(ReadThrough(c.path), c.content);
    }
}

TEST_F(ServedRoot, WritesLandInsideTheRoot) {
    const mode_t saved_umask = umask(027);
    for (const char* path : {"/../../secret.txt", "../new.txt"}) {
        SCOPED_TRACE(path);
        const std::int32_t fd = Open(path, 0x0602);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(Simple(WriteRequest(fd, {'w'})), 1);
        EXPECT_EQ(Simple(CloseRequest(fd)), 0);
    }
    umask(saved_umask);
    EXPECT_EQ(dir.Read("secret.txt"), "outside");
    EXPECT_EQ(dir.Read("root/secret.txt"), "w");
    struct stat made {};
    ASSERT_EQ(stat(dir.File("root/new.txt").c_str(), &made), 0);
    EXPECT_EQ(made.st_mode & 0777, 0640u);  // 0666 less the umask
    EXPECT_EQ(dir.Read("root/new.txt"), "w");
    EXPECT_FALSE(std::filesystem::exists(dir.File("new.txt")));

    // A dangling link that points out is followed inside: it creates there.
    ASSERT_EQ(symlink(dir.File("made.txt").c_str(), dir.File("root/dangling").c_str()), 0);
    const std::int32_t fd = Open("/dangling", 0x0602);
    if (fd >= 0) {
        Simple(CloseRequest(fd));
    }
    EXPECT_FALSE(std::filesystem::exists(dir.File("made.txt")));
}

TEST_F(ServedRoot, ListingsAndTheDumpQuestionStayInside) {
    EXPECT_EQ(Result(*Serve(DopenRequest("/../../"), 10)), 16);
    std::set<std::string> names;
    for (int i = 0; i < 20; ++i) {
        const auto entry = Serve(DreadRequest(), 306);
        ASSERT_TRUE(entry);
        if (Result(*entry) != 1) {
            break;
        }
        names.insert(reinterpret_cast<const char*>(entry->data() + 50));
    }
    EXPECT_EQ(names, (std::set<std::string>{".", "..", "games"}));

    // The overwrite question sees the file inside, not the one outside.
    EXPECT_FALSE(link.PathExists("/secret.txt"));
    EXPECT_FALSE(link.PathExists(dir.File("secret.txt")));
    EXPECT_TRUE(link.PathExists("/games/demo.elf"));
}

}  // namespace
}  // namespace quorvel::test
