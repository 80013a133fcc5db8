// quorvel-cli: the command line, a session to the target, and the command.
#include <chrono>
#include <cstdio>
#include <string>
#include <variant>

#include "attached_link.h"
#include "commands.h"
#include "core/owner.h"
#include "core/owner_client.h"
#include "exit_codes.h"
#include "help_text.h"
#include "line_pattern.h"
#include "options.h"
#include "own_link.h"
#include "platform/console.h"
#include "session.h"
#include "target_address.h"
#include "terminal.h"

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

// How long an owner of the link may take to answer a hello.
constexpr std::chrono::milliseconds kOwnerPatience{2000};

// The commands that take the link when no one holds it, and share it.
const char* OwnerName(Command command) {
    switch (command) {
        case Command::kRun:
            return "quorvel-cli run";
        case Command::kServe:
            return "quorvel-cli serve";
        case Command::kLog:
            return "quorvel-cli log";
        default:
            return nullptr;
    }
}

// What the owner calls this command to others, as "quorvel-cli reset".
std::string AttachedName(Command command) {
    for (const CommandSpec& spec : Commands()) {
        if (spec.command == command) {
            return "quorvel-cli " + std::string(spec.name);
        }
    }
    return "quorvel-cli";
}

// Says why the command cannot attach to the Quorvel that holds the link.
int CannotAttach(OwnerClient::Found found, const OwnerClient& client, const std::string& folder,
                 const TargetChoice& target) {
    if (found == OwnerClient::Found::kRefused) {
        const OwnerIdentity& owner = client.owner();
        std::fprintf(stderr,
                     "quorvel-cli: %s (process %u) holds the log port for %s and refused this "
                     "command for %s: %s\n",
                     owner.name.c_str(), owner.pid, owner.target.c_str(), target.address.c_str(),
                     client.refusal().c_str());
        return kExitLogPortTaken;
    }
    const std::optional<OwnerIdentity> left = OwnerLeftWord(folder);
    std::fprintf(
        stderr, "quorvel-cli: a Quorvel (process %s, for %s) listens on %s but does not answer\n",
        left ? std::to_string(left->pid).c_str() : "unknown",
        left ? left->target.c_str() : "an unknown target", OwnerSocketPath(folder).c_str());
    return kExitLogPortTaken;
}

int Main(int argc, char** argv) {
    // Before anything opens a socket or a file, which could take the number
    // of a standard stream that was closed.
    platform::PrepareStandardStreams();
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
    // A Quorvel of this user's that holds the link carries the command out;
    // else this one takes the link, and shares it when the command serves.
    const std::string folder = OwnerFolder();
    OwnerClient owner;
    switch (const OwnerClient::Found found = owner.Attach(
                folder, target->address, AttachedName(invocation.command), kOwnerPatience)) {
        case OwnerClient::Found::kAttached: {
            Terminal terminal(options);
            AttachedLink link(options, *target, owner, terminal.surface());
            Session session(options, terminal, link);
            return session.Finish(Carry(session, invocation));
        }
        case OwnerClient::Found::kNone:
            break;
        default:
            return CannotAttach(found, owner, folder, *target);
    }
    Terminal terminal(options);
    OwnLink link(options, *target, terminal.surface());
    Session session(options, terminal, link);
    if (const std::optional<int> refused = link.Confine()) {
        return session.Finish(*refused);
    }
    if (const char* name = OwnerName(invocation.command)) {
        link.Share(folder, name);
    }
    return session.Finish(Carry(session, invocation));
}

}  // namespace
}  // namespace quorvel::cli

int main(int argc, char** argv) {
    return quorvel::cli::Main(argc, argv);
}
