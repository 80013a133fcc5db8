// What only Windows has of the files the command line looks at: named
// pipes and devices in the place of a file, and links that Wine may not
// make.
#include <windows.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "platform/file_facts.h"
#include "scratch.h"

namespace quorvel::test {
namespace {

using platform::FileKind;

// A pipe's name is no regular file: a program cannot be loaded from it, nor
// a dump written into it.
TEST(FileFactsOnWindows, ANamedPipeIsAFifo) {
    const std::wstring name =
        L"\\\\.\\pipe\\quorvel-file-facts-" + std::to_wstring(GetCurrentProcessId());
    const HANDLE server =
        CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE, 2, 512, 512, 0, nullptr);
    ASSERT_NE(server, INVALID_HANDLE_VALUE);
    const std::string path(name.begin(), name.end());
    FileKind kind = FileKind::kRegular;
    EXPECT_EQ(platform::OpenToSee(path, false, &kind), 0);
    EXPECT_EQ(kind, FileKind::kFifo);
    CloseHandle(server);
}

TEST(FileFactsOnWindows, ALinkToNothingIsALinkThatLeadsNowhere) {
    Scratch scratch;
    const std::wstring link = scratch.At("link.bin").wstring();
    const std::wstring gone = scratch.At("gone.bin").wstring();
    // Wine's CreateSymbolicLinkW answers yes and makes nothing, and Wine
    // shows no Unix link that leads nowhere: a real Windows runs this.
    WIN32_FIND_DATAW found{};
    const HANDLE search = CreateSymbolicLinkW(link.c_str(), gone.c_str(),
                                              SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE)
                              ? FindFirstFileW(link.c_str(), &found)
                              : INVALID_HANDLE_VALUE;
    if (search == INVALID_HANDLE_VALUE) {
        GTEST_SKIP() << "no symbolic link can be made here: error " << GetLastError();
    }
    FindClose(search);
    FileKind kind = FileKind::kRegular;
    EXPECT_EQ(platform::KindOf(scratch.File("link.bin"), &kind), ENOENT);
    EXPECT_TRUE(platform::IsSymbolicLink(scratch.File("link.bin")));
    EXPECT_EQ(platform::CreateToSee(scratch.File("link.bin")), EEXIST);
    EXPECT_EQ(GetFileAttributesW(gone.c_str()), INVALID_FILE_ATTRIBUTES);
}

}  // namespace
}  // namespace quorvel::test
