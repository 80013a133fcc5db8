// The target's address as the user types it: checked strictly, and shown
// in the preferences window's four boxes.
#pragma once

#include <array>
#include <string>

namespace quorvel {

inline constexpr std::size_t kAddressChars = 15;  // four parts of three and three dots
inline constexpr std::size_t kPartChars = 3;

// Splits a dotted address text into its four parts. Only the first 15
// characters count, as only they reach the link controller. A part keeps at
// most three characters: further ones up to the next '.' are dropped. The
// fourth part ends the text: a '.' after it and all that follows is ignored.
// Parts the text does not reach stay empty.
std::array<std::string, 4> SplitAddress(const std::string& text);

// Why a typed address is not one the link takes (platform::ParseAddress),
// in words for the user, such as "part 1 (\"012\") has a leading zero";
// empty when it is one.
std::string AddressProblem(const std::string& text);

// The same as the front ends say it: "\"012.0.0.1\" (--target) is not an
// IPv4 address: part 1 (\"012\") has a leading zero", where `from` names
// where the text came from (none when empty); empty for an address.
std::string AddressRefusal(const std::string& text, const std::string& from = "");

// What an address is, for the sentence after a refusal.
inline constexpr char kAddressRule[] =
    "four numbers from 0 to 255 without leading zeros, such as 192.168.0.10";

}  // namespace quorvel
