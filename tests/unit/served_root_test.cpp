// A served root: every path the target names is resolved inside one folder
// as if it were "/". Nothing outside it is read, written or listed, whatever
// the path says.
#include <filesystem>
#include <set>
#include <string>

#include "support/served_root_fixture.h"

namespace quorvel::test {
namespace {

TEST_F(ServedRoot, PathsAreReadInsideTheRootOnly) {
    const std::string outside = dir.File("secret.txt");
    const struct {
        std::string path;
        std::optional<std::string> content;
    } cases[] = {
        {"/games/demo.elf", "inside"},    {"games/demo.elf", "inside"},
        {"/../secret.txt", std::nullopt}, {"../../secret.txt", std::nullopt},
        {outside, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(ReadThrough(c.path), c.content);
    }
}

TEST_F(ServedRoot, WritesLandInsideTheRoot) {
    for (const char* path : {"/new.txt", "games/made.txt"}) {
        SCOPED_TRACE(path);
        const std::int32_t fd = Open(path, 0x0602);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(Simple(WriteRequest(fd, {'w'})), 1);
        EXPECT_EQ(Simple(CloseRequest(fd)), 0);
    }
    EXPECT_EQ(dir.Read("root/new.txt"), "w");
    EXPECT_EQ(dir.Read("root/games/made.txt"), "w");
    EXPECT_EQ(dir.Read("secret.txt"), "outside");
    EXPECT_FALSE(std::filesystem::exists(dir.File("new.txt")));
}

TEST_F(ServedRoot, ListingsAndTheDumpQuestionStayInside) {
    EXPECT_EQ(Listed("/"), (std::set<std::string>{".", "..", "games"}));

    // The overwrite question sees the file inside, not the one outside.
    EXPECT_FALSE(link.PathExists("/secret.txt"));
    EXPECT_FALSE(link.PathExists(dir.File("secret.txt")));
    EXPECT_TRUE(link.PathExists("/games/demo.elf"));
}

}  // namespace
}  // namespace quorvel::test
