// What Windows alone gives a meaning of its own: drives, shares, device
// paths and names, streams, names it would change. A served folder refuses
// every one, for reading, writing and listing alike, and nothing changes
// anywhere, inside the folder or beside it. Without a folder, only files
// and folders are served, never a device or a pipe.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "links.h"
#include "served_folder.h"

namespace quorvel::test {
namespace {

using WindowsConfinement = ServedFolder;

TEST_F(WindowsConfinement, EveryNameWindowsWouldReadOtherwiseIsRefused) {
    const std::string outside = scratch.File("secret.txt");
    const std::string generic = Scratch::Generic(outside);
    const std::string cases[] = {
        // above the folder, back into it too
        "..\\secret.txt",
        "\\..\\secret.txt",
        "games\\..\\..\\secret.txt",
        "../root/games/demo.elf",
        // drives, the current folder of one too
        "C:secret.txt",
        "C:\\secret.txt",
        "c:/secret.txt",
        outside,
        generic,
        // shares and the system's own namespaces
        "\\\\server\\share\\secret.txt",
        "//server/share/secret.txt",
        "\\\\?\\" + outside,
        "\\\\.\\" + outside,
        "//?/" + generic,
        "\\??\\" + outside,
        "\\\\.\\pipe\\quorvel",
        "\\\\?\\GLOBALROOT\\Device\\Null",
        "\\\\.\\CONIN$",
        "\\\\localhost\\C$\\secret.txt",
        // device names, in any folder, with or without an extension
        "CON",
        "con",
        "nul.txt",
        "NUL.tar.gz",
        "COM1 ",
        "COM1.",
        "com1 .txt",
        "COM9",
        "LPT1",
        "lpt9.log",
        "AUX",
        "PRN.log",
        "CONIN$",
        "conout$.txt",
        "COM\u00B9",
        "CON:",
        "games/nul",
        "nul/demo.elf",
        "games\\CON.elf",
        // streams
        "games/demo.elf:secret",
        "games/demo.elf::$DATA",
        "games:hidden/demo.elf",
        // names whose trailing dots and spaces Windows drops
        "games/demo.elf.",
        "games/demo.elf ",
        "games./demo.elf",
        "games /demo.elf",
        "games/demo.elf. . ",
        "games/...",
        // characters no name holds, and bytes no name is made of
        "games/demo?.elf",
        "games/*.elf",
        "games/<demo>.elf",
        "games/demo|.elf",
        "games/\"demo\".elf",
        "games/demo\x01.elf",
        "games/\xff.elf",
    };
    const auto before = scratch.Tree();
    for (const std::string& path : cases) {
        SCOPED_TRACE(path);
        errno = 0;
        EXPECT_EQ(ReadThrough(path), std::nullopt);
        EXPECT_NE(errno, 0);
        EXPECT_FALSE(WriteThrough(path));
        EXPECT_FALSE(fs.Exists(path));
        EXPECT_TRUE(Listed(path + "/").empty());
    }
    EXPECT_EQ(scratch.Tree(), before);
}

// Every junction is refused, on the path or at its end, whether it leads
// out of the folder or to a folder inside it: the walk follows none. Wine
// makes no junction (FSCTL_SET_REPARSE_POINT is not supported there); the
// fake of the walk's attribute query shows the same refusal under Wine.
TEST_F(WindowsConfinement, NoJunctionIsFollowed) {
    const std::filesystem::path root = scratch.At("root");
    Links links;
    std::string why;
    if (!links.Junction(scratch.At("outdir"), root / "out", &why) ||
        !links.Junction(scratch.At(""), root / "games" / "up", &why) ||
        !links.Junction(root / "games", root / "same", &why)) {
        GTEST_SKIP() << "no junction can be made here: " << why;
    }
    const std::string cases[] = {"out/other.txt", "out\\other.txt", "games/up/secret.txt",
                                 "games/up/root/games/demo.elf", "same/demo.elf"};
    const auto before = Outside();
    for (const std::string& path : cases) {
        SCOPED_TRACE(path);
        EXPECT_EQ(ReadThrough(path), std::nullopt);
    }
    EXPECT_TRUE(Listed("out/").empty());
    EXPECT_TRUE(Listed("same/").empty());
    for (const std::string& path : cases) {
        EXPECT_FALSE(WriteThrough(path)) << path;
    }
    EXPECT_FALSE(WriteThrough("out/new.txt"));
    EXPECT_EQ(Outside(), before);
    EXPECT_EQ(ReadThrough("games/demo.elf"), "inside");
}

// Names that only look like the refused ones are files like any other.
TEST_F(WindowsConfinement, WhatIsInsideIsServedByEitherSeparatorAndAnyLetterCase) {
    for (const char* name :
         {"console.log", "COM10.txt", "nullish.txt", "aux-data.bin", "lpt.txt", ". leading.txt"}) {
        SCOPED_TRACE(name);
        scratch.Write(std::string("root/games/") + name, name);
        EXPECT_EQ(ReadThrough(std::string("games\\") + name), name);
    }
    for (const char* path : {"games\\demo.elf", "\\games\\demo.elf", "GAMES\\DEMO.ELF",
                             "games/DEMO.elf", "games\\.\\demo.elf", "games\\..\\games/demo.elf"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(ReadThrough(path), "inside");
    }
    EXPECT_EQ(Listed("GAMES\\DE"), (std::set<std::string>{"demo.elf"}));
    EXPECT_EQ(Listed("\\"), (std::set<std::string>{".", "..", "games"}));
}

TEST(WindowsWholeFileSystem, ServesFilesAndFoldersButNeverADeviceOrAPipe) {
    Scratch scratch;
    scratch.Write("plain.txt", "plain");
    const platform::HostFs fs;
    const std::string devices[] = {
        "CON",
        "nul",
        "NUL.txt",
        "CONIN$",
        "CONOUT$",
        "COM1",
        scratch.File("nul.txt"),
        scratch.File("aux.c"),
        "\\\\.\\pipe\\quorvel",
        "\\\\.\\CONIN$",
        "\\\\.\\C:",
        "\\\\?\\GLOBALROOT\\Device\\Null",
        "\\\\localhost\\pipe\\quorvel",
        "//./nul",
    };
    for (const std::string& path : devices) {
        SCOPED_TRACE(path);
        for (const int flags : {platform::kOpenReadOnly, platform::OpenWriteOnly()}) {
            errno = 0;
            EXPECT_EQ(fs.Open(path, flags), -1);
            EXPECT_EQ(errno, EACCES);
        }
        EXPECT_FALSE(fs.Exists(path));
    }
    const std::string plain = scratch.File("plain.txt");
    for (const std::string& path : {plain, Scratch::Generic(plain)}) {
        SCOPED_TRACE(path);
        const int fd = fs.Open(path, platform::kOpenReadOnly);
        EXPECT_GE(fd, 0);
        platform::CloseFile(fd);
    }
    EXPECT_FALSE(fs.DirectoryOrMissing(plain));
    EXPECT_TRUE(fs.DirectoryOrMissing(scratch.File("")));
}

}  // namespace
}  // namespace quorvel::test
