// Which process holds a UDP port on this machine, as far as this user may
// see: told to the user when the log port is taken by a program that does
// not answer as a Quorvel.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quorvel::platform {

struct PortHolder {
    std::int64_t pid = 0;
    std::string name;  // the program's name, as the system keeps it
};

// Nothing when no socket is bound to the port, or its process is one this
// user may not look into.
std::optional<PortHolder> UdpPortHolder(std::uint16_t port);

}  // namespace quorvel::platform
