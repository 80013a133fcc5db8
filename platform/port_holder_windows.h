// The two questions Windows answers for the port holder, apart, since Wine
// answers only the second: which process the UDP table names for a port, and
// that process's program.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quorvel::platform {

// The process id the system's UDP tables give for the socket bound to
// `port`; nothing when none is. Wine lists the socket with process id 0.
std::optional<std::uint32_t> UdpPortOwner(std::uint16_t port);

// The file name of the process's program without its folder ("app.exe");
// nothing when this user may not look into the process.
std::optional<std::string> ProgramName(std::uint32_t pid);

}  // namespace quorvel::platform
