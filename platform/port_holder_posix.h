// The port holder read from a proc file system mounted anywhere, so that a
// test can hand it a made-up one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "port_holder.h"

namespace quorvel::platform {

std::optional<PortHolder> UdpPortHolderIn(std::uint16_t port, const std::string& proc);

}  // namespace quorvel::platform
