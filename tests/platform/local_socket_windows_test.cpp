// The local channel's sockets on Windows. Whose the peer is comes from its
// process id, which the system gives through SIO_AF_UNIX_GETPEERPID, and
// that process's token: Wine 8 makes no AF_UNIX socket and knows no such
// call, so the id is faked to prove the check of the token, and the real
// sockets are tried wherever the system makes them (Windows 10 version
// 1803 and later).
#include <winsock2.h>
// After winsock2.h, which it builds on.
#include <afunix.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "platform/local_channel.h"
#include "platform/local_socket.h"
#include "platform/local_socket_windows.h"
#include "platform/private_folder.h"
#include "scratch.h"

namespace quorvel::test {
namespace {

// A process of this user's that does nothing until it is ended: this test
// program, started suspended.
class IdleChild {
  public:
    IdleChild() {
        wchar_t self[MAX_PATH];
        GetModuleFileNameW(nullptr, self, MAX_PATH);
        std::wstring command = L"\"" + std::wstring(self) + L"\" --gtest_list_tests";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        started_ = CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE,
                                  CREATE_SUSPENDED, nullptr, nullptr, &startup, &info_);
    }
    ~IdleChild() {
        End();
        if (started_) {
            CloseHandle(info_.hThread);
            CloseHandle(info_.hProcess);
        }
    }
    IdleChild(const IdleChild&) = delete;
    IdleChild& operator=(const IdleChild&) = delete;

    bool started() const { return started_; }
    platform::ProcessId pid() const { return info_.dwProcessId; }
    void End() {
        if (started_ && WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT) {
            TerminateProcess(info_.hProcess, 1);
            WaitForSingleObject(info_.hProcess, INFINITE);
        }
    }

  private:
    PROCESS_INFORMATION info_{};
    bool started_ = false;
};

class PeerCheck : public testing::Test {
  protected:
    void TearDown() override { platform::FakePeerProcessForTesting({}); }

    // What PeerIsThisUser says of a peer the system names `peer`.
    static std::optional<platform::ProcessId> Checked(std::optional<platform::ProcessId> peer) {
        platform::FakePeerProcessForTesting([peer](platform::SocketHandle) { return peer; });
        platform::ProcessId pid = -7;
        if (!platform::PeerIsThisUser(platform::kNoSocket, &pid)) {
            EXPECT_EQ(pid, -7) << "a refused peer's process is not told";
            return std::nullopt;
        }
        return pid;
    }
};

TEST_F(PeerCheck, TakesAProcessOfThisUsersAndRefusesWhatItCannotTell) {
    IdleChild child;
    ASSERT_TRUE(child.started()) << GetLastError();
    EXPECT_EQ(Checked(platform::ThisProcess()), platform::ThisProcess());
    EXPECT_EQ(Checked(child.pid()), child.pid());
    // A peer that has gone is nobody's, and a process the system cannot
    // name, or an id it never gives, is refused like another user's.
    child.End();
    EXPECT_EQ(Checked(child.pid()), std::nullopt);
    EXPECT_EQ(Checked(std::nullopt), std::nullopt);
    EXPECT_EQ(Checked(0), std::nullopt);
    EXPECT_EQ(Checked(-1), std::nullopt);
    EXPECT_EQ(Checked(platform::ProcessId{1} << 40), std::nullopt);
}

// Asked of a socket that is no local one, the system tells no peer, and
// the peer is refused.
TEST_F(PeerCheck, TheSystemsAnswerFailsClosed) {
    const platform::SocketHandle tcp = platform::TcpSocket();
    ASSERT_NE(tcp, platform::kNoSocket);
    EXPECT_EQ(platform::SystemPeerProcess(tcp), std::nullopt);
    platform::ProcessId pid = 0;
    EXPECT_FALSE(platform::PeerIsThisUser(tcp, &pid));
    platform::CloseSocket(tcp);
    EXPECT_FALSE(platform::PeerIsThisUser(platform::kNoSocket, &pid));
}

bool LocalSocketsWork() {
    platform::CloseSocket(platform::TcpSocket());  // starts the socket library
    const SOCKET s = socket(AF_UNIX, SOCK_STREAM, 0);
    if (s == INVALID_SOCKET) {
        return false;
    }
    closesocket(s);
    return true;
}

// Where the system makes no AF_UNIX socket (Wine 8, Windows before 10
// version 1803), no owner listens and an attaching front end finds none,
// rather than one that would never answer.
TEST(LocalSocketOnWindows, WithoutLocalSocketsNoOneListensOrAnswers) {
    if (LocalSocketsWork()) {
        GTEST_SKIP() << "this system makes AF_UNIX sockets";
    }
    Scratch scratch;
    int error = 0;
    EXPECT_EQ(platform::ListenLocal(scratch.File("owner"), &error), platform::kNoSocket);
    EXPECT_NE(error, 0);
    EXPECT_FALSE(platform::LocalAddressTaken(error));
    error = 0;
    EXPECT_EQ(platform::ConnectLocal(scratch.File("owner"), &error), platform::kNoSocket);
    EXPECT_NE(error, 0);
    EXPECT_FALSE(platform::LocalListenerBusy(error));
}

// A path AF_UNIX cannot hold is refused before any socket is made.
TEST(LocalSocketOnWindows, RefusesAPathItCannotHold) {
    const struct {
        std::string path;
        int error;
    } cases[] = {
        {"", ENAMETOOLONG},
        {"C:\\" + std::string(105, 'x'), ENAMETOOLONG},  // no room for the terminator
        {"C:\\owner\xff", EINVAL},                       // not UTF-8
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        int error = 0;
        EXPECT_EQ(platform::ListenLocal(c.path, &error), platform::kNoSocket);
        EXPECT_EQ(error, c.error);
        error = 0;
        EXPECT_EQ(platform::ConnectLocal(c.path, &error), platform::kNoSocket);
        EXPECT_EQ(error, c.error);
    }
}

platform::SocketHandle AcceptWithin(platform::SocketHandle listener, std::chrono::seconds most) {
    const auto give_up = std::chrono::steady_clock::now() + most;
    platform::SocketHandle s = platform::kNoSocket;
    while ((s = platform::AcceptLocal(listener)) == platform::kNoSocket &&
           std::chrono::steady_clock::now() < give_up) {
        platform::WaitReadable(listener, 10000);
    }
    return s;
}

platform::LocalChannel::Got ReceiveWithin(platform::LocalChannel& channel, std::string* message) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
        std::string_view got;
        const platform::LocalChannel::Got result = channel.Receive(&got);
        if (result != platform::LocalChannel::Got::kNothing ||
            std::chrono::steady_clock::now() >= give_up) {
            message->assign(got);
            return result;
        }
        channel.Flush();
        platform::WaitReadable(channel.socket(), 10000);
    }
}

// The whole way on a system that makes AF_UNIX sockets: a private folder,
// a listener, a peer found to be this user's, messages both ways, and the
// socket an ended owner leaves behind.
TEST(LocalSocketOnWindows, CarriesMessagesBetweenProcessesOfThisUser) {
    if (!LocalSocketsWork()) {
        GTEST_SKIP() << "this system makes no AF_UNIX socket (Wine 8 makes none)";
    }
    Scratch scratch;
    platform::HeldFolder folder;
    std::string failure;
    ASSERT_TRUE(folder.Open(scratch.File("private"), &failure)) << failure;
    const std::string path = scratch.Generic(scratch.File("private")) + "/owner";
    int error = 0;
    const platform::SocketHandle listener = platform::ListenLocal(path, &error);
    ASSERT_NE(listener, platform::kNoSocket) << error;

    platform::LocalChannel client(1 << 20);
    client.Adopt(platform::ConnectLocal(path, &error));
    ASSERT_TRUE(client.open()) << error;
    platform::LocalChannel owner(1 << 20);
    owner.Adopt(AcceptWithin(listener, std::chrono::seconds(5)));
    ASSERT_TRUE(owner.open());
    platform::ProcessId pid = 0;
    EXPECT_TRUE(platform::PeerIsThisUser(owner.socket(), &pid));
    EXPECT_EQ(pid, platform::ThisProcess());
    pid = 0;
    EXPECT_TRUE(platform::PeerIsThisUser(client.socket(), &pid));
    EXPECT_EQ(pid, platform::ThisProcess());

    const std::string large(platform::kLargestLocalMessage, 'x');
    for (const std::string& message : {std::string("hello"), std::string(), large}) {
        EXPECT_EQ(client.Send(message), platform::LocalChannel::Sent::kTaken);
        std::string got;
        ASSERT_EQ(ReceiveWithin(owner, &got), platform::LocalChannel::Got::kMessage);
        EXPECT_EQ(got, message);
    }
    EXPECT_EQ(owner.Send("welcome"), platform::LocalChannel::Sent::kTaken);
    std::string got;
    ASSERT_EQ(ReceiveWithin(client, &got), platform::LocalChannel::Got::kMessage);
    EXPECT_EQ(got, "welcome");
    client.Close();
    EXPECT_EQ(ReceiveWithin(owner, &got), platform::LocalChannel::Got::kEnded);

    // An owner that ended left its socket: the path is taken, though no one
    // answers there, until it is removed.
    platform::CloseSocket(listener);
    EXPECT_EQ(platform::ListenLocal(path, &error), platform::kNoSocket);
    EXPECT_TRUE(platform::LocalAddressTaken(error)) << error;
    EXPECT_EQ(platform::ConnectLocal(path, &error), platform::kNoSocket);
    EXPECT_FALSE(platform::LocalListenerBusy(error)) << error;
    folder.Remove("owner");
    const platform::SocketHandle again = platform::ListenLocal(path, &error);
    EXPECT_NE(again, platform::kNoSocket) << error;
    platform::CloseSocket(again);
    folder.Remove("owner");
}

}  // namespace
}  // namespace quorvel::test
