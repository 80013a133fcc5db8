// A quorvel-cli command's session on a link of its own, made as the
// program makes it, for tests that drive the command line's code.
#pragma once

#include "commands.h"
#include "own_link.h"
#include "session.h"
#include "terminal.h"

namespace quorvel::test {

struct OwnSession {
    OwnSession(const cli::Options& options, cli::TargetChoice target, const cli::Streams& streams,
               NetPorts ports)
        : terminal(options, streams),
          own(options, std::move(target), terminal.surface(), std::move(ports)),
          session(options, terminal, own) {}

    // Drives the link until both channels are up, as serve does before it
    // serves; the exit status when something ends it first.
    std::optional<int> WaitOnline() {
        cli::Invocation serve;
        serve.command = cli::Command::kServe;
        return session.Place(serve);
    }

    cli::Terminal terminal;
    cli::OwnLink own;
    cli::Session session;
};

}  // namespace quorvel::test
