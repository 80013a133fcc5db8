// quorvel-target-sim: a stand-in for a PlayStation 2 running the Brevok
// loader, for trying the host without the console. Runs until SIGINT/SIGTERM;
// lines typed on stdin are sent to the host as requests.
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <mutex>

#include "cli_options.h"
#include "console.h"
#include "sim_target.h"

namespace {

// This type may be written from a signal handler. The handler does nothing else, since locking or
// printing there would not be allowed.
volatile std::sig_atomic_t g_signalled = 0;

void OnSignal(int) {
    g_signalled = 1;
}

// Keeps lines whole when event callbacks and the stdin loop print at the same time. The protocol
// error handler takes it as well, although it writes to stderr.
std::mutex g_stdout_mutex;

void Say(const std::string& text) {
    std::lock_guard lock(g_stdout_mutex);
    std::cout << text << std::endl;
}

void InstallSignals() {
    // SA_RESTART stays unset, so a signal makes a blocked read return with EINTR and the main loop
    // gets to see the flag.
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

// Takes whatever stdin has and runs each complete line; false at end of input.
bool ServeStdin(quorvel::sim::SimTarget& target, std::string& pending) {
    char buffer[4096];
    const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
    if (n <= 0) {
        // An interrupted read keeps stdin in use. End of input and other errors give false.
        return n < 0 && errno == EINTR;
    }
    pending.append(buffer, static_cast<std::size_t>(n));
    // A line may arrive in parts: "dre" waits in `pending` until "ad" and a line feed complete it.
    // One read may also bring several lines, which run in order.
    for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
        const std::string line = pending.substr(0, end);
        pending.erase(0, end + 1);
        const std::string reply = quorvel::sim::RunConsoleCommand(target, line);
        if (!reply.empty()) {
            Say(reply);
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::string error;
    const auto options = quorvel::sim::ParseCli(argc, argv, &error);
    if (!options || options->help) {
        if (!options) {
            std::cerr << error << "\n";
        }
        std::cerr << quorvel::sim::Usage();
        // Asking for help exits with 0, bad options with 2.
        return options ? 0 : 2;
    }
    std::atomic<bool> failed{false};
    quorvel::sim::SimEvents events;
    if (!options->quiet) {
        events.line = [](const std::string& text) { Say("[out] " + text); };
        events.command = [](const quorvel::sim::ReceivedCommand& command) {
            Say("[cmd] " + quorvel::sim::DescribeCommand(command));
        };
        events.connection = [](bool connected) {
            Say(connected ? "[conn] request connection accepted"
                          : "[conn] request connection closed");
        };
    }
    // Set even in quiet mode, because it also ends the main loop and makes the exit status 1.
    events.protocol_error = [&failed](const std::string& problem) {
        std::lock_guard lock(g_stdout_mutex);
        std::cerr << "protocol error: " << problem << std::endl;
        failed = true;
    };
    const quorvel::sim::SimConfig& config = options->config;
    quorvel::sim::SimTarget target(config);
    // The handlers are in place before Start, so that early events reach them.
    target.SetEvents(std::move(events));
    InstallSignals();
    if (!target.Start(&error)) {
        std::cerr << "quorvel-target-sim: " << error << "\n";
        return 2;
    }
    Say("[sim] requests on " + config.address + ":" + std::to_string(target.RequestPort()) +
        ", commands on " + config.address + ":" + std::to_string(target.CommandPort()) +
        ", text output to " + config.host_address + ":" + std::to_string(config.host_log_port));
    bool stdin_open = true;
    std::string pending;
    while (g_signalled == 0 && !failed) {
        pollfd p{STDIN_FILENO, POLLIN, 0};
        // After the end of stdin poll watches no descriptor and merely sleeps 100 ms, so the
        // simulator keeps running without input. The time limit also bounds how long a protocol
        // error goes unnoticed. POLLHUP is tested because a closed pipe may report nothing else.
        if (poll(&p, stdin_open ? 1 : 0, 100) > 0 && (p.revents & (POLLIN | POLLHUP)) != 0) {
            stdin_open = ServeStdin(target, pending);
        }
    }
    target.Stop();
    // Read after Stop, so a protocol error reported while stopping still counts.
    return failed ? 1 : 0;
}
