// Dotted IPv4 text, read strictly and written back the same way. Portable:
// no system header, so every system reads an address alike.
#pragma once

#include <cstdint>
#include <string>

namespace quorvel::platform {

// Four decimal numbers from 0 to 255 joined by '.', without signs, spaces,
// leading zeros or the shorthand forms of the classic parser ("10.1",
// "0x0a.0.0.1", "010.0.0.1" for 8.0.0.1): what the user reads is the address
// the program uses. The address comes out in network byte order, as a socket
// address holds it.
bool ParseAddress(const std::string& text, std::uint32_t* address);
// An address in network byte order as dotted text.
std::string AddressText(std::uint32_t address);

}  // namespace quorvel::platform
