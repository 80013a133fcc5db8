// What Wine cannot show of a served folder: a junction or symbolic link
// inside it, and a handle whose final path lies outside it. The walk's
// queries of the system are faked for one folder on the way, so that these
// tests prove the walk asks for every name and refuses on the answer; what
// a real junction answers is left to a real Windows.
#include <windows.h>

#include <gtest/gtest.h>

#include "platform/confined_walk_windows.h"
#include "served_folder.h"

namespace quorvel::test {
namespace {

bool EndsWith(const std::wstring& text, const std::wstring& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

std::wstring Upper(std::wstring text) {
    CharUpperW(text.data());
    return text;
}

class FakedSystem : public ServedFolder {
  protected:
    void SetUp() override {
        ServedFolder::SetUp();
        scratch.Write("root/other.txt", "other inside");
    }
    void TearDown() override {
        platform::FakeAttributesForTesting({});
        platform::FakeFinalPathForTesting({});
    }

    // The final path of the served folder itself, as the system gives it.
    std::wstring RootPath() const {
        const HANDLE root = reinterpret_cast<HANDLE>(fs.root());
        return platform::SystemFinalPath(root).value_or(L"");
    }

    // Reports `games`'s final path as `path_for` says.
    static void MoveGames(std::function<std::wstring(const std::wstring&)> path_for) {
        platform::FakeFinalPathForTesting([path_for](HANDLE handle) -> std::optional<std::wstring> {
            std::optional<std::wstring> path = platform::SystemFinalPath(handle);
            if (path && EndsWith(*path, L"\\games")) {
                return path_for(*path);
            }
            return path;
        });
    }
};

TEST_F(FakedSystem, AJunctionOnThePathOrAtItsEndIsRefused) {
    platform::FakeAttributesForTesting([](HANDLE handle) -> std::optional<DWORD> {
        const std::optional<DWORD> attributes = platform::SystemAttributes(handle);
        const std::optional<std::wstring> path = platform::SystemFinalPath(handle);
        if (attributes && path && EndsWith(*path, L"\\games")) {
            return *attributes | FILE_ATTRIBUTE_REPARSE_POINT;
        }
        return attributes;
    });
    for (const char* path : {"games/demo.elf", "games", "games/", "games/./demo.elf"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(ReadThrough(path), std::nullopt);
    }
    // Resolved by its names, as Win32 resolves it, this path never passes
    // the junction.
    EXPECT_EQ(ReadThrough("games/../other.txt"), "other inside");
    EXPECT_FALSE(WriteThrough("games/new.txt"));
    EXPECT_TRUE(Listed("games/").empty());
    // The junction itself is there: asking whether a dump would replace
    // something there answers yes, and the dump's open is refused.
    EXPECT_TRUE(fs.Exists("games"));
    EXPECT_FALSE(fs.Exists("games/demo.elf"));
    EXPECT_EQ(ReadThrough("other.txt"), "other inside");

    platform::FakeAttributesForTesting({});
    EXPECT_EQ(ReadThrough("games/demo.elf"), "inside");
}

TEST_F(FakedSystem, AFolderThatEndsOutsideTheRootIsRefused) {
    const std::wstring root = RootPath();
    ASSERT_FALSE(root.empty());
    const std::wstring parent = root.substr(0, root.rfind(L'\\'));
    const struct {
        const char* what;
        std::wstring path;
        bool served;
    } cases[] = {
        {"beside the root", parent + L"\\elsewhere\\games", false},
        {"a folder whose name begins with the root's", root + L"-evil\\games", false},
        {"the root's parent", parent, false},
        {"another volume", L"\\Device\\Elsewhere" + root.substr(root.find(L'\\', 1)), false},
        {"inside, in other letter case", Upper(root) + L"\\GAMES", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MoveGames([&](const std::wstring&) { return c.path; });
        EXPECT_EQ(ReadThrough("games/demo.elf").has_value(), c.served);
        EXPECT_EQ(WriteThrough("games/made.txt"), c.served);
        EXPECT_EQ(ReadThrough("other.txt"), "other inside");
    }
    platform::FakeFinalPathForTesting({});
    EXPECT_EQ(ReadThrough("games/made.txt").has_value(), true);
}

}  // namespace
}  // namespace quorvel::test
