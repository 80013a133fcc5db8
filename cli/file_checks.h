// What is checked of a command's FILE before anything is sent, so the
// target is never asked to open what cannot be opened.
#pragma once

#include <string>

namespace quorvel::cli {

// Why FILE cannot be run: it does not exist, cannot be read or is no
// regular file; empty when it can be.
std::string ProgramProblem(const std::string& file);

// Why the target could not write a dump into FILE: it is a folder, a FIFO or
// anything else but a regular file, it cannot be written, or it cannot be
// created in its folder (a new FILE is made and removed to find out); empty
// when it can. `exists` tells whether FILE exists.
std::string DumpProblem(const std::string& file, bool* exists);

}  // namespace quorvel::cli
