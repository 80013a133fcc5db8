// The commands of quorvel-cli, each given a session to the target.
#pragma once

#include "options.h"
#include "session.h"

namespace quorvel::cli {

// The path by which the target names the command's FILE; nothing, after
// saying why, when it cannot name it.
std::optional<std::string> FileForTarget(Session& session, const Invocation& invocation);

// run FILE [ARG...]: runs the program, then serves and prints until the end.
int RunProgram(Session& session, const Invocation& invocation);
// serve: serves and prints until the end.
int Serve(Session& session);
// reset, poweroff, vu: sends the command once the target is reached.
int SendTargetCommand(Session& session, const Invocation& invocation);
// dump-mem, dump-regs: orders the dump and waits until its file is written.
int Dump(Session& session, const Invocation& invocation);

}  // namespace quorvel::cli
