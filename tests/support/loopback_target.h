// The simulated target on loopback ports it picks itself, sending its text
// to `log_port`, and strict: a reply off the protocol fails the test.
#pragma once

#include <cstdint>

#include "sim_target.h"

namespace quorvel::test {

inline sim::SimConfig LoopbackTargetConfig(std::uint16_t log_port) {
    sim::SimConfig config;
    config.request_port = 0;
    config.command_port = 0;
    config.host_log_port = log_port;
    config.strict = true;
    return config;
}

}  // namespace quorvel::test
