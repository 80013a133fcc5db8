// The platform's one wait on Windows: sockets alone (one select) and sockets
// beside handles (their events), pipes that give nothing to wait on, the
// Ctrl events from the console's handler, a folder's change notifications,
// and output streams that never wait.
#include <winsock2.h>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <io.h>
#include <windows.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "allocation_count.h"
#include "platform/clock.h"
#include "platform/ctrl_events.h"
#include "platform/ctrl_handler_windows.h"
#include "platform/file_changes.h"
#include "platform/net.h"
#include "platform/output_stream.h"
#include "platform/waiting.h"
#include "scratch.h"
#include "socket_probe.h"
#include "support/stream_pipe.h"

namespace quorvel::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using platform::Waitable;
using platform::Watch;

// An event no one sets, watched beside the sockets: the wait then sleeps on
// the sockets' events instead of in select.
class QuietEvent {
  public:
    QuietEvent() : event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    ~QuietEvent() { CloseHandle(event_); }
    QuietEvent(const QuietEvent&) = delete;
    QuietEvent& operator=(const QuietEvent&) = delete;
    Watch watch() const {
        return {Waitable{Waitable::Kind::kCtrlEvents, reinterpret_cast<std::intptr_t>(event_)},
                true, false};
    }

  private:
    HANDLE event_;
};

// The two ways the wait sleeps, as a test parameter.
class WaitOnWindows : public testing::TestWithParam<bool> {
  protected:
    // `watch` first, and with a quiet event beside it when the parameter
    // says so.
    std::vector<Watch> With(const Watch& watch) {
        std::vector<Watch> watches{watch};
        if (GetParam()) {
            watches.push_back(quiet_.watch());
        }
        return watches;
    }

  private:
    QuietEvent quiet_;
};

TEST_P(WaitOnWindows, ADatagramWakesTheWait) {
    const Socket receiver(platform::UdpSocket());
    ASSERT_EQ(platform::Bind(receiver.get(), "127.0.0.1", 0), 0);
    ASSERT_TRUE(platform::SetNonBlocking(receiver.get()));
    const Socket sender(platform::UdpSocket());
    ASSERT_EQ(platform::Connect(sender.get(), "127.0.0.1", LocalPort(receiver.get())), 0);

    std::vector<Watch> watches = With({Waitable::Socket(receiver.get()), true, false});
    EXPECT_EQ(platform::Wait(watches, 0), 0);
    std::thread speaker([&] {
        std::this_thread::sleep_for(50ms);
        EXPECT_EQ(platform::Send(sender.get(), "x", 1), 1);
    });
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(platform::Wait(watches, 5000), 1);
    EXPECT_LT(Clock::now() - start, 2s);
    speaker.join();
    EXPECT_TRUE(watches[0].readable);
    EXPECT_FALSE(watches[0].writable);

    // Still there until read: a second wait finds it at once.
    EXPECT_EQ(platform::Wait(watches, 5000), 1);
    char byte = 0;
    std::uint32_t from = 0;
    EXPECT_EQ(platform::RecvFrom(receiver.get(), &byte, 1, &from), 1);
    EXPECT_EQ(platform::Wait(watches, 0), 0);
}

// A connect to a port no one listens on is refused; poll on Linux gives it
// as writable and hung up, and so does the wait here.
TEST_P(WaitOnWindows, ARefusedConnectIsWritableAndHungUp) {
    std::uint16_t port = 0;
    {
        const Socket closed(platform::TcpSocket());
        ASSERT_EQ(platform::Bind(closed.get(), "127.0.0.1", 0), 0);
        port = LocalPort(closed.get());
    }
    const Socket client(platform::TcpSocket());
    ASSERT_TRUE(platform::SetNonBlocking(client.get()));
    const int connected = platform::Connect(client.get(), "127.0.0.1", port);
    if (connected != 0) {
        ASSERT_TRUE(platform::ConnectInProgress(platform::LastError()));
    }
    std::vector<Watch> watches = With({Waitable::Socket(client.get()), false, true});
    ASSERT_EQ(platform::Wait(watches, 5000), 1);
    EXPECT_TRUE(watches[0].writable);
    EXPECT_TRUE(watches[0].hung_up);
    EXPECT_EQ(platform::PendingError(client.get()), ECONNREFUSED);
}

// A connect that completes, a peer that speaks and one that leaves: each
// wakes a wait that sleeps on them.
TEST_P(WaitOnWindows, AConnectionWakesTheWaitAtEachTurn) {
    const Socket listener(platform::TcpSocket());
    ASSERT_EQ(platform::Bind(listener.get(), "127.0.0.1", 0), 0);
    ASSERT_TRUE(Listen(listener.get()));
    const Socket client(platform::TcpSocket());
    ASSERT_TRUE(platform::SetNonBlocking(client.get()));
    if (platform::Connect(client.get(), "127.0.0.1", LocalPort(listener.get())) != 0) {
        ASSERT_TRUE(platform::ConnectInProgress(platform::LastError()));
    }
    std::vector<Watch> watches = With({Waitable::Socket(client.get()), false, true});
    ASSERT_EQ(platform::Wait(watches, 5000), 1);
    EXPECT_TRUE(watches[0].writable);
    EXPECT_FALSE(watches[0].hung_up);
    EXPECT_EQ(platform::PendingError(client.get()), 0);

    platform::SocketHandle accepted = AcceptWithin5s(listener.get());
    ASSERT_NE(accepted, platform::kNoSocket);
    watches = With({Waitable::Socket(client.get()), true, false});
    EXPECT_EQ(platform::Wait(watches, 0), 0);
    const auto after_50ms = [](const std::function<void()>& act) {
        return std::thread([act] {
            std::this_thread::sleep_for(50ms);
            act();
        });
    };
    std::thread peer = after_50ms([&] { EXPECT_EQ(platform::Send(accepted, "x", 1), 1); });
    EXPECT_EQ(platform::Wait(watches, 5000), 1);
    peer.join();
    EXPECT_TRUE(watches[0].readable);
    char byte = 0;
    EXPECT_EQ(platform::Recv(client.get(), &byte, 1), 1);
    EXPECT_EQ(platform::Wait(watches, 0), 0);

    peer = after_50ms([&] { platform::CloseSocket(accepted); });
    EXPECT_EQ(platform::Wait(watches, 5000), 1);
    peer.join();
    EXPECT_TRUE(watches[0].readable);
    EXPECT_EQ(platform::Recv(client.get(), &byte, 1), 0);
}

TEST_P(WaitOnWindows, RunsOutNeverShortOfItsTime) {
    const Socket quiet(platform::UdpSocket());
    ASSERT_EQ(platform::Bind(quiet.get(), "127.0.0.1", 0), 0);
    std::vector<Watch> watches = With({Waitable::Socket(quiet.get()), true, false});
    for (const std::chrono::microseconds ahead : {0us, 100us, 900us, 1500us, 16000us, 40000us}) {
        SCOPED_TRACE(ahead.count());
        const Clock::time_point deadline = Clock::now() + ahead;
        EXPECT_EQ(platform::Wait(watches, platform::MillisecondsUntil(deadline)), 0);
        EXPECT_GE(Clock::now(), deadline);
    }
}

TEST_P(WaitOnWindows, AClosedSocketIsInvalidAndTheOthersStillFound) {
    const Socket receiver(platform::UdpSocket());
    ASSERT_EQ(platform::Bind(receiver.get(), "127.0.0.1", 0), 0);
    const Socket sender(platform::UdpSocket());
    ASSERT_EQ(platform::Connect(sender.get(), "127.0.0.1", LocalPort(receiver.get())), 0);
    ASSERT_EQ(platform::Send(sender.get(), "x", 1), 1);
    const platform::SocketHandle closed = platform::UdpSocket();
    platform::CloseSocket(closed);
    std::vector<Watch> watches = With({Waitable::Socket(closed), true, false});
    watches.push_back({Waitable::Socket(receiver.get()), true, false});
    EXPECT_EQ(platform::Wait(watches, 1000), 2);
    EXPECT_TRUE(watches[0].invalid);
    EXPECT_TRUE(watches.back().readable);
}

// The driver sleeps between every two requests of a load: once a wait has
// run, the next makes no room, whatever it watches.
TEST_P(WaitOnWindows, AWaitMakesNoRoomOnceItHasRun) {
    const Socket receiver(platform::UdpSocket());
    ASSERT_EQ(platform::Bind(receiver.get(), "127.0.0.1", 0), 0);
    StreamPipe pipe;
    std::vector<Watch> watches = With({Waitable::Socket(receiver.get()), true, false});
    watches.push_back({Waitable::Stream(pipe.write_end()), false, true});
    watches.push_back({Waitable::Stream(pipe.read_end()), true, false});
    platform::Wait(watches, 1);
    const AllocationCount count;
    for (int i = 0; i < 20; ++i) {
        platform::Wait(watches, i % 2);
    }
    EXPECT_EQ(count.made(), 0);
}

// A connection made without waiting, both its ends, and a datagram socket
// to send to: what the cases below turn on.
struct Pair {
    Pair() : listener(platform::TcpSocket()), client(platform::TcpSocket()) {
        EXPECT_EQ(platform::Bind(listener.get(), "127.0.0.1", 0), 0);
        EXPECT_TRUE(Listen(listener.get()));
        EXPECT_TRUE(platform::SetNonBlocking(client.get()));
        if (platform::Connect(client.get(), "127.0.0.1", LocalPort(listener.get())) != 0) {
            EXPECT_TRUE(platform::ConnectInProgress(platform::LastError()));
        }
        server = AcceptWithin5s(listener.get());
        EXPECT_NE(server, platform::kNoSocket);
    }
    ~Pair() {
        if (server != platform::kNoSocket) {
            platform::CloseSocket(server);
        }
    }
    Pair(const Pair&) = delete;
    Pair& operator=(const Pair&) = delete;

    Socket listener;
    Socket client;
    platform::SocketHandle server = platform::kNoSocket;
};

std::thread After50ms(std::function<void()> act) {
    return std::thread([act = std::move(act)] {
        std::this_thread::sleep_for(50ms);
        act();
    });
}

// Wakes within 2 s: a wake that was lost would hold the wait its 5 s.
int WaitSoon(std::vector<Watch>& watches) {
    const Clock::time_point start = Clock::now();
    const int ready = platform::Wait(watches, 5000);
    EXPECT_LT(Clock::now() - start, 2s);
    return ready;
}

// A socket's events come once until a read takes what is there: data that
// came while no wait ran, or that a read left, is still found, and each new
// arrival wakes the next sleep.
TEST_P(WaitOnWindows, DataIsFoundHoweverItCameBetweenWaits) {
    enum class Came { kBeforeTheWait, kDuringTheSleep, kPartlyRead };
    Pair pair;
    std::vector<Watch> watches = With({Waitable::Socket(pair.client.get()), true, false});
    EXPECT_EQ(platform::Wait(watches, 1), 0);
    for (const Came came : {Came::kDuringTheSleep, Came::kBeforeTheWait, Came::kPartlyRead,
                            Came::kDuringTheSleep, Came::kBeforeTheWait}) {
        SCOPED_TRACE(static_cast<int>(came));
        std::thread peer;
        if (came == Came::kDuringTheSleep) {
            peer = After50ms([&] { EXPECT_EQ(platform::Send(pair.server, "ab", 2), 2); });
        } else {
            ASSERT_EQ(platform::Send(pair.server, "ab", 2), 2);
            std::this_thread::sleep_for(50ms);
        }
        EXPECT_EQ(WaitSoon(watches), 1);
        EXPECT_TRUE(watches[0].readable);
        if (peer.joinable()) {
            peer.join();
        }
        char bytes[2] = {};
        if (came == Came::kPartlyRead) {
            ASSERT_EQ(platform::Recv(pair.client.get(), bytes, 1), 1);
            EXPECT_EQ(WaitSoon(watches), 1);
            ASSERT_EQ(platform::Recv(pair.client.get(), bytes + 1, 1), 1);
        } else {
            ASSERT_EQ(platform::Recv(pair.client.get(), bytes, 2), 2);
        }
        EXPECT_EQ(std::string(bytes, 2), "ab");
        EXPECT_EQ(platform::Wait(watches, 0), 0);
    }
}

// Room comes back as an event only after a send that would have blocked:
// a socket watched for reading first, then for room once its sends fill
// the connection, is woken when the peer takes them.
TEST_P(WaitOnWindows, RoomAfterAFullSendWakesTheWait) {
    Pair pair;
    std::vector<Watch> watches = With({Waitable::Socket(pair.client.get()), true, false});
    EXPECT_EQ(platform::Wait(watches, 1), 0);
    const std::string chunk(65536, 'x');
    long sent = 0;
    for (int i = 0; i < 4096; ++i) {
        const long n = platform::Send(pair.client.get(), chunk.data(), chunk.size());
        if (n < 0) {
            ASSERT_TRUE(platform::WouldBlock(platform::LastError()));
            break;
        }
        sent += n;
    }
    watches = With({Waitable::Socket(pair.client.get()), false, true});
    EXPECT_EQ(platform::Wait(watches, 0), 0);
    std::thread peer = After50ms([&] {
        std::string taken(chunk.size(), '\0');
        for (long got = 0; got < sent;) {
            const long n = platform::Recv(pair.server, taken.data(), taken.size());
            ASSERT_GT(n, 0);
            got += n;
        }
    });
    EXPECT_EQ(WaitSoon(watches), 1);
    EXPECT_TRUE(watches[0].writable);
    EXPECT_FALSE(watches[0].hung_up);
    peer.join();
}

// A peer that leaves while no wait watches the socket, or while a wait
// watches only another, is found by the next wait on it; the other wait is
// not cut short by it.
TEST_P(WaitOnWindows, AHangUpWhileNotWatchedIsFoundLater) {
    Pair pair;
    std::vector<Watch> watches = With({Waitable::Socket(pair.client.get()), true, false});
    EXPECT_EQ(platform::Wait(watches, 1), 0);

    const Socket quiet(platform::UdpSocket());
    ASSERT_EQ(platform::Bind(quiet.get(), "127.0.0.1", 0), 0);
    std::vector<Watch> elsewhere = With({Waitable::Socket(quiet.get()), true, false});
    std::thread peer = After50ms([&] {
        platform::CloseSocket(pair.server);
        pair.server = platform::kNoSocket;
    });
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(platform::Wait(elsewhere, 200), 0);
    EXPECT_GE(Clock::now() - start, 200ms);
    peer.join();

    EXPECT_EQ(WaitSoon(watches), 1);
    EXPECT_TRUE(watches[0].readable);
    char byte = 0;
    EXPECT_EQ(platform::Recv(pair.client.get(), &byte, 1), 0);
}

// Handles are numbers the system gives out again: a socket closed after a
// wait and a new one given its number start with nothing of the old one's,
// and a datagram to the new one wakes a wait on it.
TEST_P(WaitOnWindows, ANewSocketWithAClosedOnesHandleWakesTheWait) {
    const platform::SocketHandle old = platform::UdpSocket();
    ASSERT_EQ(platform::Bind(old, "127.0.0.1", 0), 0);
    std::vector<Watch> watches = With({Waitable::Socket(old), true, false});
    EXPECT_EQ(platform::Wait(watches, 1), 0);
    platform::CloseSocket(old);

    std::vector<std::unique_ptr<Socket>> made;
    for (int i = 0; i < 64 && (made.empty() || made.back()->get() != old); ++i) {
        made.push_back(std::make_unique<Socket>(platform::UdpSocket()));
    }
    ASSERT_EQ(made.back()->get(), old) << "the system gave the handle out to none of 64 sockets";
    const platform::SocketHandle reused = made.back()->get();
    ASSERT_EQ(platform::Bind(reused, "127.0.0.1", 0), 0);
    const Socket sender(platform::UdpSocket());
    ASSERT_EQ(platform::Connect(sender.get(), "127.0.0.1", LocalPort(reused)), 0);
    watches = With({Waitable::Socket(reused), true, false});
    std::thread speaker = After50ms([&] { EXPECT_EQ(platform::Send(sender.get(), "x", 1), 1); });
    EXPECT_EQ(WaitSoon(watches), 1);
    EXPECT_TRUE(watches[0].readable);
    speaker.join();
}

// CPU time this thread has spent so far.
std::chrono::milliseconds ThreadCpu() {
    FILETIME created, ended, kernel, user;
    EXPECT_NE(GetThreadTimes(GetCurrentThread(), &created, &ended, &kernel, &user), 0);
    const auto ticks = [](const FILETIME& t) {
        return (static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
    };
    return std::chrono::milliseconds((ticks(kernel) + ticks(user)) / 10000);
}

// What is true of a socket but not watched for, on a socket watched or
// one watched no longer, does not keep a quiet sleep waking.
TEST_P(WaitOnWindows, WhatIsNotWatchedForLetsTheSleepRest) {
    const Socket quiet(platform::UdpSocket());
    ASSERT_EQ(platform::Bind(quiet.get(), "127.0.0.1", 0), 0);
    const Socket left(platform::UdpSocket());
    ASSERT_EQ(platform::Bind(left.get(), "127.0.0.1", 0), 0);
    const Socket sender(platform::UdpSocket());
    ASSERT_EQ(platform::Connect(sender.get(), "127.0.0.1", LocalPort(left.get())), 0);
    ASSERT_EQ(platform::Send(sender.get(), "x", 1), 1);
    std::vector<Watch> before = With({Waitable::Socket(left.get()), true, true});
    EXPECT_EQ(WaitSoon(before), 1);
    EXPECT_TRUE(before[0].readable && before[0].writable);

    // A datagram socket always has room; the one left has a datagram unread
    // as well.
    std::vector<Watch> watches = With({Waitable::Socket(quiet.get()), true, false});
    const std::chrono::milliseconds cpu = ThreadCpu();
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(platform::Wait(watches, 300), 0);
    EXPECT_GE(Clock::now() - start, 300ms);
    EXPECT_LT(ThreadCpu() - cpu, 60ms);
}

// One socket waited on by one thread, then another, then the first again:
// each wait is woken by it.
TEST_P(WaitOnWindows, ASocketWakesEachThreadThatWaitsOnIt) {
    const Socket receiver(platform::UdpSocket());
    ASSERT_EQ(platform::Bind(receiver.get(), "127.0.0.1", 0), 0);
    const Socket sender(platform::UdpSocket());
    ASSERT_EQ(platform::Connect(sender.get(), "127.0.0.1", LocalPort(receiver.get())), 0);
    const auto wait_for_a_datagram = [&] {
        std::vector<Watch> watches = With({Waitable::Socket(receiver.get()), true, false});
        std::thread speaker =
            After50ms([&] { EXPECT_EQ(platform::Send(sender.get(), "x", 1), 1); });
        EXPECT_EQ(WaitSoon(watches), 1);
        speaker.join();
        char byte = 0;
        std::uint32_t from = 0;
        EXPECT_EQ(platform::RecvFrom(receiver.get(), &byte, 1, &from), 1);
    };
    wait_for_a_datagram();
    std::thread(wait_for_a_datagram).join();
    wait_for_a_datagram();
}

INSTANTIATE_TEST_SUITE_P(SocketsAloneAndBesideHandles, WaitOnWindows, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "BesideAHandle" : "Alone";
                         });

// The window's notifiers select its sockets their own way: a look without
// sleeping, even beside a handle, and a sleep on sockets alone leave a
// socket as they found it, so it can still be made blocking.
TEST(SocketsOnWindows, ALookOrASleepOnSocketsAloneLeavesTheSocketAsItWas) {
    const Socket receiver(platform::UdpSocket());
    ASSERT_EQ(platform::Bind(receiver.get(), "127.0.0.1", 0), 0);
    ASSERT_TRUE(platform::SetNonBlocking(receiver.get()));
    const QuietEvent quiet;
    Watch beside[] = {{Waitable::Socket(receiver.get()), true, true}, quiet.watch()};
    EXPECT_EQ(platform::Wait(beside, 0), 1);
    Watch alone{Waitable::Socket(receiver.get()), true, false};
    EXPECT_EQ(platform::Wait(std::span(&alone, 1), 20), 0);
    u_long blocking = 0;
    EXPECT_EQ(ioctlsocket(static_cast<SOCKET>(receiver.get()), FIONBIO, &blocking), 0);
}

// A pipe has no readiness to wait on: the wait looks at it in short turns,
// so data or its writer's end is found soon, and a quiet pipe is not.
TEST(PipesOnWindows, AReadEndIsFoundReadableAndItsWriterGone) {
    StreamPipe pipe;
    Watch watch{Waitable::Stream(pipe.read_end()), true, false};
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(platform::Wait(std::span(&watch, 1), 60), 0);
    EXPECT_GE(Clock::now() - start, 60ms);

    std::thread writer([&] {
        std::this_thread::sleep_for(30ms);
        pipe.Write("x");
    });
    EXPECT_EQ(platform::Wait(std::span(&watch, 1), 5000), 1);
    writer.join();
    EXPECT_TRUE(watch.readable);
    EXPECT_FALSE(watch.hung_up);

    char byte = 0;
    ASSERT_EQ(_read(pipe.read_end(), &byte, 1), 1);
    pipe.CloseWriteEnd();
    EXPECT_EQ(platform::Wait(std::span(&watch, 1), 5000), 1);
    EXPECT_TRUE(watch.readable);  // the read that follows gives the end
    EXPECT_TRUE(watch.hung_up);
}

// A reader that stops reading fills the pipe: writes then take nothing at
// once rather than wait, and a look finds no room. Once the reader takes
// some, there is room again.
TEST(PipesOnWindows, AFullPipeTakesNothingAndNeverHoldsTheWriter) {
    StreamPipe pipe;
    platform::OutputStream out(pipe.write_end());
    const std::string chunk(8192, 'x');
    long taken = 0;
    int error = 0;
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < 1000; ++i) {
        const long n = out.Write(chunk.data(), chunk.size(), &error);
        ASSERT_GE(n, 0) << error;
        if (n == 0) {
            break;
        }
        taken += n;
    }
    EXPECT_LT(Clock::now() - start, 2s);
    EXPECT_GT(taken, 0);
    EXPECT_LT(taken, 1000 * 8192);
    EXPECT_EQ(out.Write(chunk.data(), chunk.size(), &error), 0);
    Watch room{out.source(), false, true};
    EXPECT_EQ(platform::Wait(std::span(&room, 1), 0), 0);

    std::string drained(static_cast<std::size_t>(taken), '\0');
    long read = 0;
    while (read < taken) {
        const int n =
            _read(pipe.read_end(), drained.data() + read, static_cast<unsigned>(taken - read));
        ASSERT_GT(n, 0);
        read += n;
    }
    EXPECT_EQ(drained, std::string(static_cast<std::size_t>(taken), 'x'));
    EXPECT_EQ(platform::Wait(std::span(&room, 1), 1000), 1);
    EXPECT_TRUE(room.writable);
    EXPECT_GT(out.Write(chunk.data(), chunk.size(), &error), 0);
}

TEST(PipesOnWindows, AReaderGoneIsABrokenPipe) {
    StreamPipe pipe;
    platform::OutputStream out(pipe.write_end());
    _close(pipe.read_end());
    Watch watch{out.source(), false, false};  // nothing to write: only its hang-up
    EXPECT_EQ(platform::Wait(std::span(&watch, 1), 5000), 1);
    EXPECT_TRUE(watch.hung_up);
    EXPECT_TRUE(platform::BrokenPipe(out.HangUpError()));
    int error = 0;
    EXPECT_EQ(out.Write("x", 1, &error), -1);
    EXPECT_TRUE(platform::BrokenPipe(error)) << error;
    EXPECT_EQ(error, EPIPE);
}

// The bytes arrive as they were written, to a pipe and to a file: a line
// feed stays one byte, whatever the C library's mode of the descriptor.
TEST(OutputOnWindows, BytesGoOutUnchanged) {
    const std::string bytes("a\nb\r\n\x00\xff\x1a", 9);
    {
        StreamPipe pipe;
        _setmode(pipe.write_end(), _O_TEXT);
        platform::OutputStream out(pipe.write_end());
        int error = 0;
        ASSERT_EQ(out.Write(bytes.data(), bytes.size(), &error), static_cast<long>(bytes.size()));
        pipe.CloseWriteEnd();
        std::string got(32, '\0');
        const int n = _read(pipe.read_end(), got.data(), 32);
        ASSERT_GE(n, 0);
        got.resize(static_cast<std::size_t>(n));
        EXPECT_EQ(got, bytes);
    }
    Scratch scratch;
    const std::string path = scratch.File("out.bin");
    const int file = _open(path.c_str(), _O_WRONLY | _O_CREAT | _O_TEXT, 0600);
    ASSERT_GE(file, 0);
    {
        platform::OutputStream out(file);
        Watch room{out.source(), false, true};
        EXPECT_EQ(platform::Wait(std::span(&room, 1), 0), 1);  // a file always has room
        EXPECT_TRUE(room.writable);
        int error = 0;
        EXPECT_EQ(out.Write(bytes.data(), bytes.size(), &error), static_cast<long>(bytes.size()));
    }
    _close(file);
    EXPECT_EQ(std::filesystem::file_size(scratch.At("out.bin")), bytes.size());
}

// What the system hands the console's handler on its own thread, handed
// here: each wakes a wait on the source, and the first is the one kept.
TEST(CtrlEventsOnWindows, EachWakesTheWaitAndTheFirstIsKept) {
    const struct {
        DWORD type;
        platform::CtrlEvent event;
        int status;
    } cases[] = {
        {CTRL_C_EVENT, platform::CtrlEvent::kInterrupted, 130},
        {CTRL_BREAK_EVENT, platform::CtrlEvent::kInterrupted, 130},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        platform::CtrlEvents events;
        Watch watch{events.source(), true, false};
        EXPECT_EQ(platform::Wait(std::span(&watch, 1), 0), 0);
        std::thread system([&] { EXPECT_TRUE(platform::OnConsoleCtrl(c.type)); });
        // Watched twice, the one source wakes both.
        Watch twice[] = {watch, watch};
        EXPECT_EQ(platform::Wait(twice, 5000), 2);
        system.join();
        watch = twice[0];
        EXPECT_TRUE(watch.readable);
        EXPECT_EQ(events.first(), platform::CtrlEvent::kNone);  // until taken
        events.Take();
        EXPECT_EQ(events.first(), c.event);
        EXPECT_EQ(platform::ExitStatusFor(events.first()), c.status);
        EXPECT_EQ(platform::Wait(std::span(&watch, 1), 0), 0);  // taken, it wakes no more
        std::thread later([] { platform::OnConsoleCtrl(CTRL_BREAK_EVENT); });
        later.join();
        events.Take();
        EXPECT_EQ(events.first(), c.event);
    }
    // Not an event of the program's: the next handler's.
    EXPECT_FALSE(platform::OnConsoleCtrl(0xff));
}

// Windows ends the process as soon as the handler of a closed console
// returns: it holds on, bounded, so that the program can end its command
// and leave with the status SIGTERM gives on Linux.
TEST(CtrlEventsOnWindows, AClosedConsoleIsATerminationThatHoldsTheProcess) {
    platform::CtrlEvents events;
    Watch watch{events.source(), true, false};
    const Clock::time_point start = Clock::now();
    std::atomic<bool> returned{false};
    std::thread system([&] {
        EXPECT_TRUE(platform::OnConsoleCtrl(CTRL_CLOSE_EVENT));
        returned = true;
    });
    EXPECT_EQ(platform::Wait(std::span(&watch, 1), 5000), 1);
    events.Take();
    EXPECT_EQ(events.first(), platform::CtrlEvent::kTerminated);
    EXPECT_EQ(platform::ExitStatusFor(events.first()), 143);
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(returned);
    system.join();
    const auto held = Clock::now() - start;
    EXPECT_GE(held, std::chrono::milliseconds(platform::kHoldForEndMs));
    EXPECT_LT(held, 6s);
}

// Under a real console, Ctrl-C comes from the system's own thread; Wine
// gives the tests a console only when they run on a terminal.
TEST(CtrlEventsOnWindows, CtrlCFromTheConsoleWakesTheWait) {
    DWORD mode = 0;
    if (GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) == 0) {
        ASSERT_EQ(std::getenv("QUORVEL_UNDER_TERMINAL"), nullptr) << "no console on a terminal";
        GTEST_SKIP() << "no console";
    }
    platform::CtrlEvents events;
    Watch watch{events.source(), true, false};
    ASSERT_NE(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0), 0);
    EXPECT_EQ(platform::Wait(std::span(&watch, 1), 5000), 1);
    events.Take();
    EXPECT_EQ(events.first(), platform::CtrlEvent::kInterrupted);
}

INPUT_RECORD Key(wchar_t c, bool down) {
    INPUT_RECORD record{};
    record.EventType = KEY_EVENT;
    record.Event.KeyEvent.bKeyDown = down;
    record.Event.KeyEvent.wRepeatCount = 1;
    record.Event.KeyEvent.uChar.UnicodeChar = c;
    return record;
}

// A console's input is signalled for every record in it, but a read in line
// mode returns only once Enter is typed: until then the wait finds nothing
// to read, and records a read passes over do not keep waking it.
TEST(ConsoleInputOnWindows, IsReadableOnceALineIsTyped) {
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    if (GetConsoleMode(input, &mode) == 0) {
        ASSERT_EQ(std::getenv("QUORVEL_UNDER_TERMINAL"), nullptr) << "no console on a terminal";
        GTEST_SKIP() << "no console";
    }
    ASSERT_NE(SetConsoleMode(input, mode | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT), 0);
    FlushConsoleInputBuffer(input);
    Watch watch{Waitable::Stream(0), true, false};
    INPUT_RECORD focus{};
    focus.EventType = FOCUS_EVENT;
    const INPUT_RECORD typed[] = {focus, Key(L'a', true), Key(L'a', false)};
    DWORD written = 0;
    ASSERT_NE(WriteConsoleInputW(input, typed, 3, &written), 0);
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(platform::Wait(std::span(&watch, 1), 200), 0);
    EXPECT_GE(Clock::now() - start, 200ms);

    const INPUT_RECORD enter = Key(L'\r', true);
    ASSERT_NE(WriteConsoleInputW(input, &enter, 1, &written), 0);
    EXPECT_EQ(platform::Wait(std::span(&watch, 1), 1000), 1);
    EXPECT_TRUE(watch.readable);
    FlushConsoleInputBuffer(input);
    SetConsoleMode(input, mode);
}

// Windows tells that something in the folder changed, not what: every
// change may have been the file's. A folder gone is said once, and its
// source wakes no wait after.
TEST(FileChangesOnWindows, AChangeWakesTheWaitAndAFolderGoneIsSaid) {
    Scratch scratch;
    const std::filesystem::path folder = scratch.At("demo.elf").parent_path() / "watched";
    std::filesystem::create_directory(folder);
    std::string error;
    const std::unique_ptr<platform::FileChanges> changes =
        platform::FileChanges::Open(Scratch::Utf8(folder), &error);
    ASSERT_NE(changes, nullptr) << error;
    Watch watch{changes->source(), true, false};
    EXPECT_EQ(platform::Wait(std::span(&watch, 1), 0), 0);
    EXPECT_FALSE(changes->Take("demo.elf").named);

    const auto write = [&](const char* text) {
        std::ofstream(folder / "demo.elf", std::ios::binary) << text;
    };
    write("new");
    EXPECT_EQ(platform::Wait(std::span(&watch, 1), 5000), 1);
    platform::FileChanges::News news = changes->Take("demo.elf");
    EXPECT_TRUE(news.named);
    EXPECT_FALSE(news.folder_gone);
    // Taken, it wakes again only for the next change.
    std::this_thread::sleep_for(100ms);
    changes->Take("demo.elf");
    EXPECT_EQ(platform::Wait(std::span(&watch, 1), 100), 0);
    write("newer");
    EXPECT_EQ(platform::Wait(std::span(&watch, 1), 5000), 1);
    EXPECT_TRUE(changes->Take("demo.elf").named);

    // Wine keeps a watched folder that is taken away, or moved, until the
    // watch ends, and wakes no wait for it; Windows wakes it. What a wake
    // finds is shown here: a folder no longer where it was is gone.
    write("newest");
    EXPECT_EQ(platform::Wait(std::span(&watch, 1), 5000), 1);
    std::filesystem::rename(folder, folder.parent_path() / "moved");
    news = changes->Take("demo.elf");
    EXPECT_TRUE(news.folder_gone);
    Watch after{changes->source(), true, false};
    EXPECT_EQ(platform::Wait(std::span(&after, 1), 50), 0);
    EXPECT_FALSE(changes->Take("demo.elf").named);
}

TEST(FileChangesOnWindows, AFolderThatCannotBeWatchedIsSaid) {
    Scratch scratch;
    const std::string missing = scratch.File("missing");
    std::string error;
    EXPECT_EQ(platform::FileChanges::Open(missing, &error), nullptr);
    EXPECT_NE(error.find(missing), std::string::npos) << error;
}

}  // namespace
}  // namespace quorvel::test
