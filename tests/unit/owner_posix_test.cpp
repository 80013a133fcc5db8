// The owner's folder and socket where POSIX shows them: the folder's file
// mode, a socket file left behind, an older owner's socket of another kind.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "support/attached_fixture.h"

namespace quorvel::test {
namespace {

TEST_F(OwnerTest, TheFolderIsTheUsersAlone) {
    std::string error;
    ASSERT_TRUE(owner.Listen(folder, &error)) << error;
    struct stat info {};
    ASSERT_EQ(stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(OwnerTest, AFolderOthersMayEnterIsRefused) {
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    chmod(folder.c_str(), 0755);
    std::string error;
    EXPECT_FALSE(owner.Listen(folder, &error));
    EXPECT_EQ(error, folder + " may be entered by other users");
}

TEST_F(OwnerTest, ASocketLeftByAnOwnerThatEndedIsTakenOver) {
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    const int stale = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = OwnerSocketPath(folder);
    std::strcpy(address.sun_path, path.c_str());
    ASSERT_EQ(bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    close(stale);  // the file stays, with no one listening
    std::string error;
    EXPECT_TRUE(owner.Listen(folder, &error)) << error;
    OwnerClient client;
    EXPECT_EQ(AttachFor(client, "127.0.0.1"), OwnerClient::Found::kAttached);
}

// An owner of an older version listens on a socket that keeps message
// boundaries, which takes no connection of the stream's kind: it is a live
// owner all the same, and its socket is not taken over.
TEST_F(OwnerTest, AnOlderOwnersSocketOfAnotherKindIsNotTakenOver) {
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    const int older = socket(AF_UNIX, SOCK_SEQPACKET, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = OwnerSocketPath(folder);
    std::strcpy(address.sun_path, path.c_str());
    ASSERT_EQ(bind(older, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(older, 4), 0);
    std::string error;
    EXPECT_FALSE(owner.Listen(folder, &error));
    EXPECT_EQ(error, "another Quorvel already answers on " + path);
    struct stat info {};
    EXPECT_EQ(lstat(path.c_str(), &info), 0) << "its socket was removed";
    close(older);
}

}  // namespace
}  // namespace quorvel::test
