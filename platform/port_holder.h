// Which process holds a UDP port on this machine, as far as this user may
// see: told to the user when the log port is taken by a program that does
// not answer as a Quorvel.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

namespace quorvel::platform {

struct PortHolder {
    pid_t pid = 0;
    std::string name;  // the program's name, as the kernel keeps it
};

// Nothing when no socket is bound to the port, or its process is one this
// user may not look into. `proc` is the proc file system's mount point.
std::optional<PortHolder> UdpPortHolder(std::uint16_t port, const std::string& proc = "/proc");

}  // namespace quorvel::platform
