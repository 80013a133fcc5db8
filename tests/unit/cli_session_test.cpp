// quorvel-cli's session against the simulated target on loopback ports of
// the test's own: how each end gives its exit status, that a stuck or
// failed standard output never holds the link, and that signals end it at
// once, also at a question. No root and no namespace needed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <future>
#include <regex>
#include <thread>

#include "cli_own_session.h"
#include "exit_codes.h"
#include "sim_target.h"
#include "support/loopback.h"
#include "support/loopback_target.h"
#include "support/temp_dir.h"
#include "terminal_question.h"

namespace quorvel::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Signals go to this thread alone: the simulated target's threads do not
// block them, and a process-wide one might reach them.
void Raise(int signal) {
    pthread_kill(pthread_self(), signal);
}

struct Pipe {
    Pipe() { EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0); }
    ~Pipe() {
        CloseReader();
        CloseWriter();
    }
    void CloseReader() { Close(fds[0]); }
    void CloseWriter() { Close(fds[1]); }
    static void Close(int& fd) {
        if (fd >= 0) {
            close(fd);
            fd = -1;
        }
    }
    int fds[2] = {-1, -1};
};

class CliSession : public ::testing::Test {
  protected:
    CliSession()
        : log_port(FreePort(false)),
          target(LoopbackTargetConfig(log_port)),
          started(target.Start(&error)),
          errors(dir.Write("stderr.txt", "")),
          err_fd(open(errors.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC)),
          null_fd(open("/dev/null", O_RDWR | O_CLOEXEC)) {}
    ~CliSession() override {
        close(err_fd);
        close(null_fd);
    }
    void SetUp() override { ASSERT_TRUE(started) << error; }

    std::unique_ptr<OwnSession> Start(int out_fd, int in_fd = -1, std::uint16_t request_port = 0) {
        cli::Streams streams{in_fd < 0 ? null_fd : in_fd, out_fd, err_fd};
        const NetPorts ports{request_port != 0 ? request_port : target.RequestPort(),
                             target.CommandPort(), log_port, "127.0.0.1"};
        return std::make_unique<OwnSession>(options, cli::TargetChoice{"127.0.0.1", "--target"},
                                            streams, ports);
    }

    std::string Errors() const { return dir.Read("stderr.txt"); }

    std::uint16_t log_port;
    std::string error;
    sim::SimTarget target;
    bool started;
    TempDir dir;
    std::string errors;
    int err_fd;
    int null_fd;
    cli::Options options;
};

// Each way a session ends, and its status: a matched line is named on
// standard error (its control characters shown, not sent), signals give
// 128 and their number.
TEST_F(CliSession, EachEndHasItsStatus) {
    const struct {
        const char* name;
        std::function<void(cli::Options&)> arrange;
        std::function<void()> act;  // once online
        int status;
        const char* said;
    } cases[] = {
        {"--exit-on", [](cli::Options& o) { o.exit_on = "^ALL PASS"; },
         [&] { target.SendText("ALL PASS: 3 tests\n"); }, cli::kExitDone,
         "quorvel-cli: --exit-on matched: ALL PASS: 3 tests\n"},
        {"--fail-on", [](cli::Options& o) { o.fail_on = "^FAIL"; },
         [&] { target.SendText("FAIL \x1b[2J\n"); }, cli::kExitTargetFailed,
         "quorvel-cli: --fail-on matched: FAIL \\x1B[2J\n"},
        {"--timeout", [](cli::Options& o) { o.timeout = 0.3; }, [] {}, cli::kExitTimeout,
         "quorvel-cli: --timeout ran out\n"},
        {"SIGTERM", [](cli::Options&) {}, [] { Raise(SIGTERM); }, 143, ""},
        {"SIGINT", [](cli::Options&) {}, [] { Raise(SIGINT); }, 130, ""},
        {"SIGHUP", [](cli::Options&) {}, [] { Raise(SIGHUP); }, 129, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        options = {};
        c.arrange(options);
        Pipe out;
        const auto session = Start(out.fds[1]);
        ASSERT_EQ(session->WaitOnline(), std::nullopt) << Errors();
        const std::size_t said_before = Errors().size();
        bool acted = false;
        const Clock::time_point began = Clock::now();
        const int status =
            session->session.Finish(session->session.Drive([&]() -> std::optional<int> {
                if (!acted) {
                    acted = true;
                    c.act();
                }
                return std::nullopt;
            }));
        EXPECT_EQ(status, c.status);
        EXPECT_LT(Clock::now() - began, 3s);
        EXPECT_NE(Errors().find(c.said, said_before), std::string::npos) << Errors();
    }
}

// Nothing listens at the address: the status lines say where the address
// came from and why the connect failed, and giving up says what to check.
TEST_F(CliSession, AnUnreachableTargetIsNeverSilent) {
    options.connect_timeout = 0.3;
    Pipe out;
    const auto session = Start(out.fds[1], -1, FreePort(true));
    const Clock::time_point began = Clock::now();
    EXPECT_EQ(session->session.Finish(*session->WaitOnline()), cli::kExitUnreachable);
    EXPECT_LT(Clock::now() - began, 2s);
    const std::string said = Errors();
    for (const char* line :
         {"quorvel-cli: connecting to 127.0.0.1 (--target)\n",
          "quorvel-cli: 127.0.0.1: refused; trying again in 5 s\n",
          "quorvel-cli: cannot reach the target at 127.0.0.1 (--target) within 0.3 s: refused; "
          "nothing listens on TCP port"}) {
        EXPECT_NE(said.find(line), std::string::npos) << line << "\nin:\n" << said;
    }
}

// A standard output that cannot be written ends the session with its own
// status and closes the target's files, as Ctrl-C does: a reader gone is
// SIGPIPE's 141 and says nothing more; a full disk or a closed standard
// output is 5, with the reason. Each breaks once the target holds a file.
TEST_F(CliSession, AFailedStandardOutputEndsTheSession) {
    const std::string served = dir.Write("held.bin", "held open by the target");
    const struct {
        const char* name;
        std::function<int(Pipe&)> output;
        std::function<void(Pipe&)> breaks;
        int status;
        const char* said;
    } cases[] = {
        {"the reader went away", [](Pipe& pipe) { return pipe.fds[1]; },
         [](Pipe& pipe) { pipe.CloseReader(); }, cli::kExitBrokenPipe, nullptr},
        {"a full disk", [](Pipe&) { return open("/dev/full", O_WRONLY | O_CLOEXEC); }, [](Pipe&) {},
         cli::kExitOutputFailed,
         "cannot write the target's output to standard output: No space left on device"},
        {"a closed standard output", [](Pipe&) { return open("/dev/null", O_RDONLY | O_CLOEXEC); },
         [](Pipe&) {}, cli::kExitOutputFailed,
         "cannot write the target's output to standard output: Bad file descriptor"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Pipe pipe;
        const int out = c.output(pipe);
        const auto session = Start(out);
        ASSERT_EQ(session->WaitOnline(), std::nullopt) << Errors();
        ASSERT_TRUE(target.WaitConnected(3000));
        const std::size_t said_before = Errors().size();
        std::future<std::optional<int>> opened = std::async(std::launch::async, [&] {
            std::optional<int> fd = target.Open(served, 1);
            c.breaks(pipe);
            target.SendText("written nowhere\n");
            return fd;
        });
        const int status =
            session->session.Finish(session->session.Drive([] { return std::nullopt; }));
        EXPECT_EQ(status, c.status);
        EXPECT_TRUE(opened.get()) << Errors();
        EXPECT_TRUE(session->own.link().Files().target_fds.empty());
        const std::string said = Errors().substr(said_before);
        if (c.said != nullptr) {
            EXPECT_NE(said.find(c.said), std::string::npos) << said;
        } else {
            EXPECT_EQ(said.find("quorvel-cli:"), std::string::npos) << said;
        }
        if (out != pipe.fds[1]) {
            close(out);
        }
        // The next case's session must not find the target still holding
        // this one's connection, or its open would go down a dead one.
        const Clock::time_point until = Clock::now() + 3s;
        while (target.Connected() && Clock::now() < until) {
            std::this_thread::sleep_for(5ms);
        }
        ASSERT_FALSE(target.Connected());
    }
}

// No one reads standard output: the target's lines beyond the bound are
// dropped and counted, and its file requests are still answered at once;
// once the reader reads again, one line says how much was dropped, and
// every line sent was either written or counted.
TEST_F(CliSession, AStuckStandardOutputNeverHoldsTheLink) {
    const std::string served = dir.Write("served.bin", std::string(10000, 's'));
    Pipe out;
    auto session = Start(out.fds[1]);
    ASSERT_EQ(session->WaitOnline(), std::nullopt) << Errors();
    ASSERT_TRUE(target.WaitConnected(3000));

    constexpr int kLines = 1500;  // 1.5 MB: more than the pipe and the bound together
    const std::string filler(1000, 'x');
    int sent = 0;
    std::promise<Clock::duration> open_took_promise;
    std::future<Clock::duration> open_took = open_took_promise.get_future();
    std::thread opener;
    std::string read_back;
    std::thread reader;
    const int status = session->session.Finish(session->session.Drive([&]() -> std::optional<int> {
        if (sent < kLines) {
            for (int i = 0; i < 8 && sent < kLines; ++i, ++sent) {
                target.SendText(std::to_string(sent) + " " + filler + "\n");
            }
        } else if (!opener.joinable()) {
            opener = std::thread([&] {
                const Clock::time_point asked = Clock::now();
                EXPECT_TRUE(target.Open(served, 1));
                open_took_promise.set_value(Clock::now() - asked);
                target.SendText("opened\n");  // wakes the session for the next step
            });
        } else if (!reader.joinable() && open_took.wait_for(0s) == std::future_status::ready) {
            // Reads all there is; once the drop was told and nothing more
            // comes for a while, ends the session from here.
            reader = std::thread([&, session_thread = pthread_self()] {
                char chunk[65536];
                bool terminated = false;
                const Clock::time_point give_up = Clock::now() + 10s;
                for (;;) {
                    pollfd readable{out.fds[0], POLLIN, 0};
                    if (poll(&readable, 1, 200) == 0) {
                        const bool told = Errors().find("dropped") != std::string::npos;
                        if (!terminated && (told || Clock::now() > give_up)) {
                            terminated = true;
                            pthread_kill(session_thread, SIGTERM);
                        }
                        continue;
                    }
                    const ssize_t got = read(out.fds[0], chunk, sizeof chunk);
                    if (got <= 0) {
                        return;
                    }
                    read_back.append(chunk, static_cast<std::size_t>(got));
                }
            });
        }
        return std::nullopt;
    }));
    opener.join();
    EXPECT_EQ(status, cli::kExitTerminated);
    EXPECT_LT(open_took.get(), 1s) << "a file request waited for standard output";

    const std::string said = Errors();
    std::smatch counted;
    ASSERT_TRUE(std::regex_search(
        said, counted,
        std::regex(
            "standard output was not read fast enough: ([0-9]+) lines \\(([0-9]+) bytes\\)")))
        << said;
    EXPECT_EQ(said.find("not read fast enough", counted.position(0) + counted.length(0)),
              std::string::npos)
        << "said more than once:\n"
        << said;

    session.reset();
    out.CloseWriter();
    reader.join();
    const auto written = static_cast<int>(std::count(read_back.begin(), read_back.end(), '\n'));
    EXPECT_GT(std::stoi(counted[1]), 0);
    EXPECT_EQ(written + std::stoi(counted[1]), kLines + 1);
    EXPECT_EQ(read_back.rfind("0 " + filler + "\n", 0), 0U) << "the first line is not first";
}

// The target could not open the dump's file: the command ends at once
// with 1, and the error line names the path the target asked for, rather
// than waiting out the dump's patience.
TEST_F(CliSession, ADumpWhoseOpenFailsEndsAtOnce) {
    TempDir elsewhere;
    std::filesystem::create_directories(dir.File("dumps"));
    cli::Invocation dump;
    dump.command = cli::Command::kDumpMem;
    dump.address = 0x100000;
    dump.bytes = 0x100;
    dump.file = dir.File("dumps/memory.bin");
    Pipe out;
    const auto session = Start(out.fds[1]);
    // The files the target asks for are looked for in another folder, where
    // the dump's folder does not exist: its open fails.
    std::string error;
    std::optional<platform::HostFs> confined = platform::HostFs::Confined(elsewhere.Path(), &error);
    ASSERT_TRUE(confined) << error;
    session->own.link().SetHostFs(std::move(*confined));
    const Clock::time_point began = Clock::now();
    EXPECT_EQ(session->session.Finish(cli::Dump(session->session, dump)), cli::kExitTargetFailed);
    EXPECT_LT(Clock::now() - began, 5s);
    const std::string said = Errors();
    EXPECT_NE(said.find("quorvel-cli: cannot open " + dump.file +
                        " for the target: No such file or directory\n"),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("the target could not write the dump"), std::string::npos) << said;
    EXPECT_FALSE(std::filesystem::exists(dump.file));
}

// Printing only the log, the session still wakes when the link's quiet
// interval for other machines' datagrams ends, so those counted during it
// are told then, not only when yet another datagram comes.
TEST_F(CliSession, TheLogAloneTellsOtherMachinesDatagramsWhenTheQuietIntervalEnds) {
    std::atomic<std::int32_t> skipped{0};
    const Clock::time_point began = Clock::now();
    options.timeout = 1.5;
    Pipe out;
    const auto session = Start(out.fds[1]);
    session->own.link().clock = [&] {
        const auto real =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - began);
        return static_cast<std::int32_t>(real.count()) + skipped.load();
    };
    std::thread stranger([&] {
        std::this_thread::sleep_for(100ms);
        SendDatagramFrom("127.0.0.2", log_port, "first\n");
        std::this_thread::sleep_for(100ms);
        // The interval (30 s) nearly over: the second is told 150 ms later.
        skipped = 29850 - 100;
        SendDatagramFrom("127.0.0.2", log_port, "second\n");
    });
    EXPECT_EQ(session->session.Finish(cli::Log(session->session)), cli::kExitTimeout);
    stranger.join();
    const std::string said = Errors();
    const std::string note =
        "Ignored 1 text datagram(s) from other machines than the target 127.0.0.1 (the last from "
        "127.0.0.2).";
    const std::size_t first = said.find(note);
    ASSERT_NE(first, std::string::npos) << said;
    EXPECT_NE(said.find(note, first + 1), std::string::npos) << said;
}

// A question waits on standard input and the signals together: Ctrl-C ends
// it at once, as it ends everything else.
TEST_F(CliSession, AQuestionEndsOnAnAnswerTheEndOfInputOrASignal) {
    Pipe out;
    {
        Pipe in;
        const auto session = Start(out.fds[1], in.fds[0]);
        ASSERT_EQ(write(in.fds[1], "yes\n", 4), 4);
        const cli::Answer answer = cli::AskOnTerminal(session->terminal, "Replace it? [y/N] ");
        EXPECT_EQ(answer.line, "yes");
        EXPECT_EQ(answer.end, std::nullopt);
        EXPECT_NE(Errors().find("Replace it? [y/N] "), std::string::npos) << Errors();
    }
    {
        Pipe in;
        const auto session = Start(out.fds[1], in.fds[0]);
        in.CloseWriter();
        const cli::Answer answer = cli::AskOnTerminal(session->terminal, "Replace it? [y/N] ");
        EXPECT_EQ(answer.line, std::nullopt);
        EXPECT_EQ(answer.end, std::nullopt);
    }
    for (const auto& [signal, status] : {std::pair{SIGINT, 130}, std::pair{SIGTERM, 143}}) {
        SCOPED_TRACE(signal);
        Pipe in;  // open, and never written: only the signal can end the wait
        const auto session = Start(out.fds[1], in.fds[0]);
        Raise(signal);
        const Clock::time_point asked = Clock::now();
        const cli::Answer answer = cli::AskOnTerminal(session->terminal, "Replace it? [y/N] ");
        EXPECT_LT(Clock::now() - asked, 1s);
        EXPECT_EQ(answer.end, status);
        EXPECT_EQ(session->session.Finish(*answer.end), status);
    }
}

}  // namespace
}  // namespace quorvel::test
