// A served folder on any system: nothing outside it is read, written,
// created or listed, whatever the path or the links in it say, and what is
// inside is served as ever.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "links.h"
#include "served_folder.h"

namespace quorvel::test {
namespace {

using Confinement = ServedFolder;

TEST_F(Confinement, NothingOutsideIsReadWrittenOrListed) {
    const std::string outside = scratch.File("secret.txt");
    const std::string cases[] = {
        "../secret.txt",           "/../secret.txt",        "../../secret.txt",
        "games/../../secret.txt",  "./../outdir/other.txt", outside,
        Scratch::Generic(outside),
    };
    const auto before = Outside();
    // All read before any write: on Linux a write lands inside the root,
    // where a later read would find it.
    for (const std::string& path : cases) {
        SCOPED_TRACE(path);
        EXPECT_EQ(ReadThrough(path), std::nullopt);
        EXPECT_FALSE(fs.Exists(path));
    }
    for (const char* folder : {"../", "/../", "../outdir/", "games/../../"}) {
        SCOPED_TRACE(folder);
        const std::set<std::string> names = Listed(folder);
        EXPECT_EQ(names.count("secret.txt") + names.count("outdir") + names.count("other.txt"), 0u);
    }
    for (const std::string& path : cases) {
        WriteThrough(path);
    }
    EXPECT_EQ(Outside(), before);
}

// Where the system makes no symbolic link for a program of the user's own
// (Windows without developer mode, Wine), the fake of the walk's attribute
// query stands in for one.
TEST_F(Confinement, NoLinkLeadsOut) {
    const std::filesystem::path root = scratch.At("root");
    Links links;
    std::string why;
    if (!links.Symbolic(scratch.At("secret.txt"), root / "absolute", false, &why) ||
        !links.Symbolic(std::filesystem::path("..") / "secret.txt", root / "relative", false,
                        &why) ||
        !links.Symbolic(std::filesystem::path("..") / "outdir", root / "outlink", true, &why) ||
        !links.Symbolic(std::filesystem::path("..") / "..", root / "games" / "up", true, &why)) {
        GTEST_SKIP() << "no symbolic link can be made here: " << why;
    }
    const std::string cases[] = {"absolute", "relative", "outlink/other.txt", "games/up/secret.txt",
                                 "/games/up/outdir/other.txt"};
    const auto before = Outside();
    for (const std::string& path : cases) {
        SCOPED_TRACE(path);
        EXPECT_EQ(ReadThrough(path), std::nullopt);
    }
    EXPECT_EQ(Listed("outlink/").count("other.txt"), 0u);
    EXPECT_EQ(Listed("games/up/").count("secret.txt"), 0u);
    for (const std::string& path : cases) {
        WriteThrough(path);
    }
    EXPECT_EQ(Outside(), before);
}

TEST_F(Confinement, WhatIsInsideIsServed) {
    for (const char* path : {"games/demo.elf", "/games/demo.elf", "games/./demo.elf",
                             "games/../games/demo.elf", "games//demo.elf"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(ReadThrough(path), "inside");
        EXPECT_TRUE(fs.Exists(path));
        EXPECT_FALSE(fs.DirectoryOrMissing(path));
    }
    EXPECT_TRUE(fs.DirectoryOrMissing("games"));
    EXPECT_EQ(Listed("/"), (std::set<std::string>{".", "..", "games"}));
    EXPECT_EQ(Listed("games/d"), (std::set<std::string>{"demo.elf"}));

    EXPECT_TRUE(WriteThrough("games/new.txt"));
    EXPECT_EQ(scratch.Read("root/games/new.txt"), "writtenwritten");
}

}  // namespace
}  // namespace quorvel::test
