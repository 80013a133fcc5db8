// quorvel-cli: the command line, a session to the target, and the command.
#include <fcntl.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <variant>

#include "commands.h"
#include "exit_codes.h"
#include "line_pattern.h"
#include "options.h"
#include "session.h"
#include "target_address.h"

namespace quorvel::cli {
namespace {

// A pattern that does not compile is a usage error, found before anything
// is sent.
bool PatternsCompile(const Options& options) {
    for (const auto& [name, pattern] :
         {std::pair{"--exit-on", options.exit_on}, std::pair{"--fail-on", options.fail_on}}) {
        if (!pattern) {
            continue;
        }
        std::string error;
        if (!LinePattern::Compile(*pattern, &error)) {
            std::fprintf(stderr, "quorvel-cli: %s \"%s\" is no regular expression: %s\n", name,
                         pattern->c_str(), error.c_str());
            return false;
        }
    }
    return true;
}

// A standard stream that was closed gets a stand-in that takes no writes,
// so no socket or file the session opens takes its number: the target's
// text would land in it. A write to the stand-in fails as one to a closed
// descriptor does. A reader of standard error or output that went away
// shows as a failed write, never as a SIGPIPE that ends the program.
void PrepareStandardStreams() {
    signal(SIGPIPE, SIG_IGN);
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) < 0 && errno == EBADF) {
            // The lowest free number is this one.
            open("/dev/null", O_RDONLY);
        }
    }
}

int RunCommand(Session& session, const Invocation& invocation) {
    switch (invocation.command) {
        case Command::kRun:
            return RunProgram(session, invocation);
        case Command::kServe:
            return Serve(session);
        case Command::kLog:
            return session.Log();
        case Command::kReset:
        case Command::kPowerOff:
        case Command::kVu:
            return SendTargetCommand(session, invocation);
        case Command::kDumpMem:
        case Command::kDumpRegs:
            return Dump(session, invocation);
    }
    return kExitUsage;
}

int Main(int argc, char** argv) {
    PrepareStandardStreams();
    std::variant<Invocation, int> parsed = ParseCommandLine(argc, argv);
    if (const int* exit_code = std::get_if<int>(&parsed)) {
        return *exit_code;
    }
    const Invocation& invocation = std::get<Invocation>(parsed);
    const Options& options = invocation.options;
    if (!PatternsCompile(options)) {
        return kExitUsage;
    }
    std::string error;
    const std::optional<TargetChoice> target = ChooseTarget(options, &error);
    if (!target) {
        std::fprintf(stderr, "quorvel-cli: %s\n", error.c_str());
        return kExitUsage;
    }
    Session session(options, *target);
    if (const std::optional<int> refused = session.Prepare()) {
        return session.Finish(*refused);
    }
    return session.Finish(RunCommand(session, invocation));
}

}  // namespace
}  // namespace quorvel::cli

int main(int argc, char** argv) {
    return quorvel::cli::Main(argc, argv);
}
