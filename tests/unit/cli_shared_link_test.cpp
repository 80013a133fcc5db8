// quorvel-cli's commands whichever way they reach the link: on a link of
// their own, and attached to a quorvel-cli serve that owns it (running on a
// thread of its own here, as it would in another terminal). The same
// command ends with the same status and says the same, both ways; an
// attached one also ends when its owner does. All on loopback ports of the
// test's own, against the simulated target.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include "attached_link.h"
#include "cli_own_session.h"
#include "core/owner_client.h"
#include "exit_codes.h"
#include "sim_target.h"
#include "support/loopback.h"
#include "support/loopback_target.h"
#include "support/temp_dir.h"

namespace quorvel::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

enum class Way { kOwn, kAttached };

// A command's session attached to the owner of the link, as the program
// makes it once the owner has taken it.
struct AttachedSession {
    AttachedSession(const cli::Options& options, cli::TargetChoice target, OwnerClient& owner,
                    const cli::Streams& streams)
        : terminal(options, streams),
          link(options, std::move(target), owner, terminal.surface()),
          session(options, terminal, link) {}

    cli::Terminal terminal;
    cli::AttachedLink link;
    cli::Session session;
};

// quorvel-cli serve owning the link on a thread of its own, sharing it
// through `folder`; SIGTERM to that thread ends it.
class OwnerThread {
  public:
    OwnerThread(const std::string& folder, const NetPorts& ports, int err_fd) {
        options_.connect_timeout = 60;  // an owner that waits for the target stays
        std::promise<void> started;
        thread_ = std::thread([this, folder, ports, err_fd, &started] {
            cli::TargetChoice target{"127.0.0.1", "--target"};
            target.reset_before_run = false;
            const int null_fd = open("/dev/null", O_RDWR | O_CLOEXEC);
            {
                OwnSession owner(options_, target, cli::Streams{null_fd, null_fd, err_fd}, ports);
                owner.own.Share(folder, "quorvel-cli serve");
                {
                    const std::lock_guard<std::mutex> lock(mutex_);
                    running_ = true;
                }
                started.set_value();
                cli::Invocation serve;
                serve.command = cli::Command::kServe;
                owner.session.Finish(cli::Serve(owner.session, serve));
                // From here on the thread's signals are no longer caught:
                // one sent now would end the whole test.
                const std::lock_guard<std::mutex> lock(mutex_);
                running_ = false;
            }
            close(null_fd);
        });
        thread_id_ = thread_.native_handle();
        started.get_future().wait();
    }
    ~OwnerThread() {
        End();
        thread_.join();
    }

    void End() {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (running_) {
            pthread_kill(thread_id_, SIGTERM);
        }
    }

  private:
    cli::Options options_;
    std::mutex mutex_;
    bool running_ = false;
    std::thread thread_;
    pthread_t thread_id_{};
};

class CliSharedLinkBase : public ::testing::Test {
  protected:
    using Act = std::function<void(const std::atomic<bool>& done)>;

    CliSharedLinkBase()
        : log_port(FreePort(false)),
          target(LoopbackTargetConfig(log_port)),
          started(target.Start(&error)),
          null_fd(open("/dev/null", O_RDWR | O_CLOEXEC)) {}
    ~CliSharedLinkBase() override { close(null_fd); }
    void SetUp() override { ASSERT_TRUE(started) << error; }

    // Where the command's lines and the owner's go, fresh for each case.
    int Errors(const std::string& name) {
        return open(dir.Write(name, "").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    }

    // Carries `invocation` out `way`, with an owner of its own when
    // attached, while `act` runs on another thread once the command has said
    // its first line, until the command is done. Standard output goes to
    // `out`, else nowhere.
    int Carry(Way way, const cli::Invocation& invocation, const Act& act,
              std::uint16_t request_port, const std::string& errors, int out = -1) {
        const NetPorts ports{request_port, target.CommandPort(), log_port, "127.0.0.1"};
        const int err_fd = Errors(errors);
        const int owner_err_fd = Errors(errors + ".owner");
        cli::TargetChoice where{"127.0.0.1", "--target"};
        where.reset_before_run = false;
        const cli::Streams streams{null_fd, out >= 0 ? out : null_fd, err_fd};
        std::atomic<bool> done{false};
        std::thread acting([&] {
            while (!done && dir.Read(errors).find("quorvel-cli: ") == std::string::npos) {
                std::this_thread::sleep_for(5ms);
            }
            if (!done && act) {
                act(done);
            }
        });
        int status = -1;
        if (way == Way::kOwn) {
            OwnSession own(invocation.options, where, streams, ports);
            status = own.session.Finish(cli::Carry(own.session, invocation));
        } else {
            OwnerThread owner(dir.File("owner"), ports, owner_err_fd);
            owner_ = &owner;
            OwnerClient client;
            EXPECT_EQ(client.Attach(dir.File("owner"), "127.0.0.1", "quorvel-cli test", 2000ms),
                      OwnerClient::Found::kAttached);
            AttachedSession attached(invocation.options, where, client, streams);
            status = attached.session.Finish(cli::Carry(attached.session, invocation));
            owner_ = nullptr;
        }
        done = true;
        acting.join();
        close(err_fd);
        close(owner_err_fd);
        // The next case's link must not find the target still holding this
        // one's connection, or its requests would go down a dead one.
        const Clock::time_point until = Clock::now() + 3s;
        while (target.Connected() && Clock::now() < until) {
            std::this_thread::sleep_for(5ms);
        }
        return status;
    }

    std::uint16_t log_port;
    std::string error;
    sim::SimTarget target;
    bool started;
    TempDir dir;
    int null_fd;
    std::atomic<OwnerThread*> owner_ = nullptr;  // while an attached command runs
};

class CliSharedLink : public CliSharedLinkBase, public ::testing::WithParamInterface<Way> {};

// Each command with the end it comes to, taken both ways: the status, the
// lines said and not said, and what the target got.
TEST_P(CliSharedLink, ACommandEndsAlikeWhicheverWayItReachesTheLink) {
    const std::string program = dir.Write("demo.elf", std::string(20000, 'p'));
    const pthread_t command_thread = pthread_self();
    // The target's line, sent again and again: the first may come before
    // the command or its owner listens.
    const auto text = [this](const std::string& line) {
        return [this, line](const std::atomic<bool>& done) {
            while (!done && SendDatagram(log_port, line)) {
                std::this_thread::sleep_for(50ms);
            }
        };
    };
    const std::uint16_t nobody = FreePort(true);
    const struct {
        const char* name;
        std::function<void(cli::Invocation&)> arrange;
        Act act;
        bool reachable;
        bool disk_full;  // standard output takes nothing: /dev/full
        int status;
        std::vector<std::string> said;
        std::vector<std::string> not_said;
        std::function<void(std::size_t commands_before)> got;  // what the target saw
    } cases[] = {
        {"reset",
         [](cli::Invocation& c) { c.command = cli::Command::kReset; },
         nullptr,
         true,
         false,
         cli::kExitDone,
         {},
         {},
         [&](std::size_t before) {
             ASSERT_TRUE(target.WaitForCommands(before + 1, 3000));
             EXPECT_EQ(target.Commands().back().name, "reset");
         }},
        {"dump-regs ipu",
         [&](cli::Invocation& c) {
             c.command = cli::Command::kDumpRegs;
             c.set_name = "ipu";
             c.set = 0x0A;
             c.file = dir.File("regs-" + std::to_string(static_cast<int>(GetParam())) + ".txt");
         },
         nullptr,
         true,
         false,
         cli::kExitDone,
         {"quorvel-cli: 'ipu' sends register set 0x0A, the same number as 'all'\n",
          "quorvel-cli: waiting for the target to write "},
         {},
         [&](std::size_t) {
             const std::string regs =
                 dir.File("regs-" + std::to_string(static_cast<int>(GetParam())) + ".txt");
             EXPECT_GT(std::filesystem::file_size(regs), 0u);
         }},
        {"run --until-loaded",
         [&](cli::Invocation& c) {
             c.command = cli::Command::kRun;
             c.file = program;
             c.options.until_loaded = true;
             c.options.reset = false;
         },
         nullptr,
         true,
         false,
         cli::kExitDone,
         {"quorvel-cli: the target has loaded " + program + "\n"},
         {"the run could not be sent"},
         [&](std::size_t) {
             EXPECT_TRUE(target.WaitForLine("Loaded " + program + ": 20000 bytes", 3000));
         }},
        {"serve --exit-on",
         [](cli::Invocation& c) { c.options.exit_on = "^ALL PASS"; },
         text("ALL PASS: 3 tests\n"),
         true,
         false,
         cli::kExitDone,
         {"quorvel-cli: --exit-on matched: ALL PASS: 3 tests\n"},
         {},
         nullptr},
        {"serve --timeout",
         [](cli::Invocation& c) { c.options.timeout = 0.5; },
         nullptr,
         true,
         false,
         cli::kExitTimeout,
         {"quorvel-cli: --timeout ran out\n"},
         {},
         nullptr},
        // Once the target's text cannot be written the command ends, not at
        // whatever wakes it next.
        {"serve, standard output full",
         [](cli::Invocation&) {},
         [&](const std::atomic<bool>&) {
             if (target.WaitConnected(3000)) {
                 target.SendText("for no one\n");
             }
         },
         true,
         true,
         cli::kExitOutputFailed,
         {"quorvel-cli: cannot write the target's output to standard output: No space left on "
          "device\n"},
         {"quorvel-cli: --timeout ran out"},
         nullptr},
        {"serve, SIGTERM",
         [](cli::Invocation&) {},
         [&](const std::atomic<bool>&) { pthread_kill(command_thread, SIGTERM); },
         true,
         false,
         cli::kExitTerminated,
         {},
         {},
         nullptr},
        // A line that matches while the dump waits for a target that cannot
        // be reached ends it, and nothing is ordered or waited for after.
        {"dump-mem --fail-on while the target is away",
         [&](cli::Invocation& c) {
             c.command = cli::Command::kDumpMem;
             c.address = 0x100000;
             c.bytes = 0x100;
             c.file = dir.File("away.bin");
             c.options.fail_on = "^FAIL";
         },
         text("FAIL: no console\n"),
         false,
         false,
         cli::kExitTargetFailed,
         {"quorvel-cli: --fail-on matched: FAIL: no console\n"},
         {"waiting for the target to write"},
         nullptr},
        {"dump-mem --exit-on while the target is away",
         [&](cli::Invocation& c) {
             c.command = cli::Command::kDumpMem;
             c.address = 0x100000;
             c.bytes = 0x100;
             c.file = dir.File("away.bin");
             c.options.exit_on = "^DONE";
         },
         text("DONE\n"),
         false,
         false,
         cli::kExitDone,
         {"quorvel-cli: --exit-on matched: DONE\n"},
         {"waiting for the target to write"},
         nullptr},
    };
    int number = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        cli::Invocation invocation;
        invocation.command = cli::Command::kServe;
        invocation.options.timeout = 6;  // a fault ends the case rather than hanging the test
        c.arrange(invocation);
        const std::string errors = "stderr-" + std::to_string(++number) + ".txt";
        const std::size_t commands_before = target.Commands().size();
        const Clock::time_point began = Clock::now();
        const int out = c.disk_full ? open("/dev/full", O_WRONLY | O_CLOEXEC) : -1;
        const int status = Carry(GetParam(), invocation, c.act,
                                 c.reachable ? target.RequestPort() : nobody, errors, out);
        if (out >= 0) {
            close(out);
        }
        const std::string said = dir.Read(errors);
        EXPECT_EQ(status, c.status) << said << "\nthe owner said:\n" << dir.Read(errors + ".owner");
        EXPECT_LT(Clock::now() - began, 3s);
        for (const std::string& line : c.said) {
            EXPECT_NE(said.find(line), std::string::npos) << line << "\nin:\n" << said;
        }
        for (const std::string& line : c.not_said) {
            EXPECT_EQ(said.find(line), std::string::npos) << line << "\nin:\n" << said;
        }
        if (c.got) {
            c.got(commands_before);
        }
    }
    EXPECT_TRUE(target.ProtocolErrors().empty());
}

using CliAttached = CliSharedLinkBase;

// The Quorvel that owned the link ended: the attached command ends with 4
// and says who it was.
TEST_F(CliAttached, EndsWhenItsOwnerEnds) {
    cli::Invocation serve;
    serve.command = cli::Command::kServe;
    serve.options.timeout = 6;
    const int status = Carry(
        Way::kAttached, serve, [this](const std::atomic<bool>&) { owner_.load()->End(); },
        target.RequestPort(), "stderr.txt");
    const std::string said = dir.Read("stderr.txt");
    EXPECT_EQ(status, cli::kExitLogPortTaken) << said;
    const std::string ended = "quorvel-cli: quorvel-cli serve (process " +
                              std::to_string(getpid()) + "), which held the link, has ended\n";
    EXPECT_NE(said.find(ended), std::string::npos) << said;
}

INSTANTIATE_TEST_SUITE_P(Ways, CliSharedLink, ::testing::Values(Way::kOwn, Way::kAttached),
                         [](const auto& info) {
                             return info.param == Way::kOwn ? "own_link" : "attached";
                         });

}  // namespace
}  // namespace quorvel::test
