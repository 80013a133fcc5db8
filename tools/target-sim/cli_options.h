// Command-line flags of quorvel-target-sim.
#pragma once

#include <optional>
#include <string>

#include "sim_target.h"

namespace quorvel::sim {

struct CliOptions {
    SimConfig config;
    bool quiet = false;  // no echo of lines and commands on stdout
    bool help = false;
};

std::optional<CliOptions> ParseCli(int argc, char** argv, std::string* error);
std::string Usage();

}  // namespace quorvel::sim
