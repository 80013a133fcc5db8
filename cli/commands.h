// The commands of quorvel-cli, each given a session to the link, whichever
// way it is reached.
#pragma once

#include "options.h"
#include "session.h"

namespace quorvel::cli {

// run FILE [ARG...]: runs the program, then serves and prints until the end.
int RunProgram(Session& session, const Invocation& invocation);
// serve: serves and prints until the end.
int Serve(Session& session, const Invocation& invocation);
// log: prints the target's output until the end.
int Log(Session& session);
// reset, poweroff, vu: sends the command once the target is reached.
int SendTargetCommand(Session& session, const Invocation& invocation);
// dump-mem, dump-regs: orders the dump and waits until its file is written.
int Dump(Session& session, const Invocation& invocation);
// The command `invocation` names; its exit status.
int Carry(Session& session, const Invocation& invocation);

}  // namespace quorvel::cli
