// The platform's one wait on real descriptors: what it finds of sockets and
// pipes, that its time limit is never cut short, and that a Ctrl event and a
// file change each wake it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/ctrl_events.h"
#include "platform/file_changes.h"
#include "platform/waiting.h"
#include "scratch.h"

namespace quorvel::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using platform::Waitable;
using platform::Watch;

struct Descriptors {
    ~Descriptors() {
        for (const int fd : fds) {
            if (fd >= 0) {
                close(fd);
            }
        }
    }
    void Close(int which) {
        close(fds[which]);
        fds[which] = -1;
    }
    int fds[2] = {-1, -1};
};

// fds[0] and fds[1] are the two ends of one connection.
struct SocketPair : Descriptors {
    SocketPair() { EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0); }
};

// fds[0] reads what fds[1] writes; the writing end never blocks.
struct Pipe : Descriptors {
    Pipe() {
        EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0);
        fcntl(fds[1], F_SETFL, O_NONBLOCK);
    }
    void Fill() {
        const std::string chunk(4096, 'x');
        while (write(fds[1], chunk.data(), chunk.size()) > 0) {
        }
    }
};

struct Found {
    bool readable, writable, hung_up, invalid;
    bool operator==(const Found&) const = default;
};
Found Of(const Watch& watch) {
    return {watch.readable, watch.writable, watch.hung_up, watch.invalid};
}
std::ostream& operator<<(std::ostream& out, const Found& f) {
    return out << "readable " << f.readable << " writable " << f.writable << " hung up "
               << f.hung_up << " invalid " << f.invalid;
}

// Each state of a socket or a pipe, and what a look (timeout 0) finds of it.
TEST(Wait, FindsWhatEachWatchAsksForAndEveryHangUp) {
    const struct Case {
        const char* name;
        std::function<Watch(SocketPair&, Pipe&)> set_up;
        int ready;
        Found found;
    } cases[] = {
        {"a socket with nothing to read",
         [](SocketPair& s, Pipe&) {
             return Watch{Waitable::Socket(s.fds[0]), true, false};
         },
         0,
         {false, false, false, false}},
        {"a socket with a byte to read",
         [](SocketPair& s, Pipe&) {
             EXPECT_EQ(write(s.fds[1], "x", 1), 1);
             return Watch{Waitable::Socket(s.fds[0]), true, false};
         },
         1,
         {true, false, false, false}},
        {"a socket with room, writing asked for alone",
         [](SocketPair& s, Pipe&) {
             EXPECT_EQ(write(s.fds[1], "x", 1), 1);
             return Watch{Waitable::Socket(s.fds[0]), false, true};
         },
         1,
         {false, true, false, false}},
        {"a socket whose peer left",
         [](SocketPair& s, Pipe&) {
             s.Close(1);
             return Watch{Waitable::Socket(s.fds[0]), true, false};
         },
         1,
         {true, false, true, false}},
        {"a full pipe",
         [](SocketPair&, Pipe& p) {
             p.Fill();
             return Watch{Waitable::Stream(p.fds[1]), false, true};
         },
         0,
         {false, false, false, false}},
        {"a pipe whose reader left, nothing asked for",
         [](SocketPair&, Pipe& p) {
             p.Close(0);
             return Watch{Waitable::Stream(p.fds[1])};
         },
         1,
         {false, false, true, false}},
        {"a closed descriptor",
         [](SocketPair& s, Pipe&) {
             const int fd = s.fds[1];
             s.Close(1);
             return Watch{Waitable::Socket(fd), true, true};
         },
         1,
         {false, false, false, true}},
        {"nothing",
         [](SocketPair&, Pipe&) {
             return Watch{Waitable{}, true, true};
         },
         0,
         {false, false, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SocketPair sockets;
        Pipe pipe;
        Watch watch = c.set_up(sockets, pipe);
        // What an earlier wait found is not left standing.
        watch.readable = watch.writable = watch.hung_up = watch.invalid = true;
        EXPECT_EQ(platform::Wait(std::span(&watch, 1), 0), c.ready);
        EXPECT_EQ(Of(watch), c.found);
        EXPECT_EQ(watch.ready(), c.ready == 1);
    }
}

// Of several watches, the ready ones are found, each in its own place.
TEST(Wait, TellsEachOfSeveralWatchesApart) {
    SocketPair quiet, spoken;
    Pipe full;
    full.Fill();
    ASSERT_EQ(write(spoken.fds[1], "x", 1), 1);
    std::vector<Watch> watches{{Waitable::Socket(quiet.fds[0]), true, false},
                               {Waitable::Stream(full.fds[1]), false, true},
                               {Waitable::Socket(spoken.fds[0]), true, false},
                               {Waitable::Socket(quiet.fds[1]), false, true}};
    EXPECT_EQ(platform::Wait(watches, 1000), 2);
    EXPECT_FALSE(watches[0].ready());
    EXPECT_FALSE(watches[1].ready());
    EXPECT_TRUE(watches[2].readable);
    EXPECT_TRUE(watches[3].writable);
}

// A wait that runs out has waited its whole time, also for a deadline less
// than a millisecond away; one with something ready ends at once, however
// long it could have waited, and one without a limit waits until then.
TEST(Wait, RunsOutNeverShortOfItsTimeAndEndsAtOnceWhenReady) {
    SocketPair sockets;
    Watch watch{Waitable::Socket(sockets.fds[0]), true, false};
    for (const std::chrono::microseconds ahead : {0us, 100us, 900us, 1500us, 30000us}) {
        SCOPED_TRACE(ahead.count());
        const Clock::time_point deadline = Clock::now() + ahead;
        EXPECT_EQ(platform::Wait(std::span(&watch, 1), platform::MillisecondsUntil(deadline)), 0);
        EXPECT_GE(Clock::now(), deadline);
    }

    std::thread speaker([&] {
        std::this_thread::sleep_for(50ms);
        EXPECT_EQ(write(sockets.fds[1], "x", 1), 1);
    });
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(platform::Wait(std::span(&watch, 1), -1), 1);
    EXPECT_GE(Clock::now() - start, 50ms);
    speaker.join();

    const Clock::time_point again = Clock::now();
    EXPECT_EQ(platform::Wait(std::span(&watch, 1), 60 * 1000), 1);
    EXPECT_LT(Clock::now() - again, 1s);
}

void Raise(int signal) {
    pthread_kill(pthread_self(), signal);
}

// Each Ctrl event wakes a wait on its source and ends with its status; the
// first that came is the one kept.
TEST(CtrlEvents, EachWakesTheWaitAndTheFirstIsKept) {
    const struct {
        int signal;
        platform::CtrlEvent event;
        int status;
    } cases[] = {
        {SIGINT, platform::CtrlEvent::kInterrupted, 130},
        {SIGTERM, platform::CtrlEvent::kTerminated, 143},
        {SIGHUP, platform::CtrlEvent::kHungUp, 129},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.signal);
        platform::CtrlEvents events;
        Watch watch{events.source(), true, false};
        EXPECT_EQ(platform::Wait(std::span(&watch, 1), 0), 0);
        Raise(c.signal);
        ASSERT_EQ(platform::Wait(std::span(&watch, 1), 1000), 1);
        EXPECT_TRUE(watch.readable);
        EXPECT_EQ(events.first(), platform::CtrlEvent::kNone);  // until taken
        events.Take();
        EXPECT_EQ(events.first(), c.event);
        EXPECT_EQ(platform::ExitStatusFor(events.first()), c.status);
        Raise(c.signal == SIGINT ? SIGTERM : SIGINT);
        events.Take();
        EXPECT_EQ(events.first(), c.event);
        EXPECT_EQ(platform::Wait(std::span(&watch, 1), 0), 0);  // taken, it wakes no more
    }
    EXPECT_EQ(platform::kExitBrokenPipe, 141);
}

// While it lives, a write to a pipe nobody reads fails rather than ending the
// program; once it ends, the signals are as they were, and one that came and
// was never taken does not arrive late.
TEST(CtrlEvents, PutsTheSignalsBackAsTheyWere) {
    {
        platform::CtrlEvents events;
        Pipe pipe;
        pipe.Close(0);
        errno = 0;
        EXPECT_EQ(write(pipe.fds[1], "x", 1), -1);
        EXPECT_EQ(errno, EPIPE);
        Raise(SIGTERM);
    }
    sigset_t blocked;
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, nullptr, &blocked), 0);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        EXPECT_EQ(sigismember(&blocked, signal), 0) << signal;
    }
    sigset_t pending;
    ASSERT_EQ(sigpending(&pending), 0);
    EXPECT_EQ(sigismember(&pending, SIGTERM), 0);
    struct sigaction pipe_action {};
    ASSERT_EQ(sigaction(SIGPIPE, nullptr, &pipe_action), 0);
    EXPECT_EQ(pipe_action.sa_handler, SIG_DFL);
}

// A change in the watched folder wakes a wait on its source; the news says
// whether it was the file asked about, and when the folder itself went.
TEST(FileChanges, AChangeWakesTheWaitAndSaysWhoseItWas) {
    Scratch scratch;
    const std::filesystem::path folder = scratch.At("demo.elf").parent_path();
    std::string error;
    const std::unique_ptr<platform::FileChanges> changes =
        platform::FileChanges::Open(folder.string(), &error);
    ASSERT_NE(changes, nullptr) << error;
    Watch watch{changes->source(), true, false};
    EXPECT_EQ(platform::Wait(std::span(&watch, 1), 0), 0);

    const auto news_after = [&](const std::function<void()>& change) {
        change();
        EXPECT_EQ(platform::Wait(std::span(&watch, 1), 1000), 1);
        EXPECT_TRUE(watch.readable);
        const platform::FileChanges::News news = changes->Take("demo.elf");
        EXPECT_EQ(platform::Wait(std::span(&watch, 1), 0), 0);  // all of it taken
        return news;
    };
    platform::FileChanges::News news = news_after([&] { scratch.Write("other.txt", "new"); });
    EXPECT_FALSE(news.named);
    EXPECT_FALSE(news.folder_gone);
    news = news_after([&] { scratch.Write("demo.elf", "new"); });
    EXPECT_TRUE(news.named);
    EXPECT_FALSE(news.folder_gone);
    news = news_after([&] { std::filesystem::remove_all(folder); });
    EXPECT_TRUE(news.named);  // it was taken away with its folder
    EXPECT_TRUE(news.folder_gone);
}

TEST(FileChanges, AFolderThatCannotBeWatchedIsSaid) {
    std::string error;
    EXPECT_EQ(platform::FileChanges::Open("/nonexistent-quorvel-folder", &error), nullptr);
    EXPECT_NE(error.find("/nonexistent-quorvel-folder"), std::string::npos) << error;
}

}  // namespace
}  // namespace quorvel::test
