// What a front end says, built from the input: hellos that the owner must
// welcome, refuse or pass over in silence, and commands of every kind with
// the fields the input chooses; then how the message is cut into pieces, or
// damaged, on its way.
#pragma once

#include <string>
#include <vector>

#include "owner_clients.h"
#include "owner_input.h"
#include "owner_world.h"

namespace quorvel::fuzz {

std::string HelloMessage(std::uint8_t variant, const std::string& name);
// A command with the client's next id; a second hello now and then.
std::string CommandMessage(Input& input, Client& client, const World& world);
// The sizes of the pieces the message goes in, after it may have lost its
// last byte or gained one; short of its size when the front end leaves in
// the middle of it.
std::vector<std::size_t> Pieces(Input& input, std::string& message);

}  // namespace quorvel::fuzz
