// Hand-typed requests: one line of stdin in, one line describing the reply out.
#pragma once

#include <string>

#include "sim_target.h"

namespace quorvel::sim {

// "open PATH FLAGS", "read FD N", "close FD", "lseek FD OFF ORIGIN",
// "write FD TEXT", "dopen PATH", "dread", "dclose", "say TEXT", "drop", "help".
std::string RunConsoleCommand(SimTarget& target, const std::string& line);

}  // namespace quorvel::sim
