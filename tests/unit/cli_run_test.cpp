// run --until-loaded against the simulated target on loopback ports of the
// test's own: the run ends once the target has opened, read and closed the
// program file it named, not on another file's load nor on an open that
// read nothing, and the load is whole when it ends.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "cli_own_session.h"
#include "exit_codes.h"
#include "sim_target.h"
#include "support/loopback.h"
#include "support/loopback_target.h"
#include "support/temp_dir.h"

namespace quorvel::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kOpenRead = 0x0001;

class CliRun : public ::testing::Test {
  protected:
    // `loader`: the target loads and runs what it is sent; else the test
    // makes its requests.
    void Begin(bool loader) {
        log_port = FreePort(false);
        sim::SimConfig config = LoopbackTargetConfig(log_port);
        config.act_as_loader = loader;
        target = std::make_unique<sim::SimTarget>(config);
        std::string error;
        ASSERT_TRUE(target->Start(&error)) << error;
        invocation.options.until_loaded = true;
        invocation.options.timeout = 10;
        invocation.command = cli::Command::kRun;
        invocation.file = program;
        const NetPorts ports{target->RequestPort(), target->CommandPort(), log_port, "127.0.0.1"};
        cli::TargetChoice where{"127.0.0.1", "--target"};
        where.reset_before_run = false;
        session = std::make_unique<OwnSession>(invocation.options, where,
                                               cli::Streams{null_fd, null_fd, err_fd}, ports);
    }
    ~CliRun() override {
        session.reset();
        close(err_fd);
        close(null_fd);
    }

    std::string Errors() const { return dir.Read("stderr.txt"); }

    TempDir dir;
    const std::string program = dir.Write("demo.elf", std::string(20000, 'p'));
    const std::string other = dir.Write("data.bin", std::string(9000, 'd'));
    const int err_fd = open(dir.Write("stderr.txt", "").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    const int null_fd = open("/dev/null", O_RDWR | O_CLOEXEC);
    std::uint16_t log_port = 0;
    std::unique_ptr<sim::SimTarget> target;
    cli::Invocation invocation;
    std::unique_ptr<OwnSession> session;
};

// The simulated loader reads the file whole and closes it, then runs it:
// the command line has left by then, the load complete.
TEST_F(CliRun, UntilLoadedEndsOnceTheLoaderHasTheFile) {
    Begin(true);
    const Clock::time_point began = Clock::now();
    const int status = session->session.Finish(cli::RunProgram(session->session, invocation));
    EXPECT_EQ(status, cli::kExitDone) << Errors();
    EXPECT_LT(Clock::now() - began, 5s);
    EXPECT_NE(Errors().find("quorvel-cli: the target has loaded " + program + "\n"),
              std::string::npos)
        << Errors();
    EXPECT_TRUE(target->WaitForLine("Loaded " + program + ": 20000 bytes", 3000));
    EXPECT_TRUE(target->ProtocolErrors().empty());
}

TEST_F(CliRun, UntilLoadedWaitsForAReadOfTheProgramFileItself) {
    Begin(false);
    std::atomic<int> stage{0};
    auto requests = std::async(std::launch::async, [&] {
        if (!target->WaitForCommands(1, 5000)) {
            return;
        }
        const auto load = [&](const std::string& path, bool read) {
            const std::optional<int> fd = target->Open(path, kOpenRead);
            if (fd && *fd >= 0) {
                if (read) {
                    target->Read(*fd, 65536);
                }
                target->Close(*fd);
            }
            // Time for a command line that wrongly took this as the load to
            // leave before the next stage begins.
            std::this_thread::sleep_for(300ms);
        };
        stage = 1;
        load(other, true);
        stage = 2;
        load(program, false);
        stage = 3;
        load(program, true);
        stage = 4;
    });
    const int status = cli::RunProgram(session->session, invocation);
    const int ended_in = stage;
    session->session.Finish(status);
    requests.wait();
    EXPECT_EQ(status, cli::kExitDone) << Errors();
    EXPECT_EQ(ended_in, 3) << "the run ended in the wrong stage\n" << Errors();
}

}  // namespace
}  // namespace quorvel::test
