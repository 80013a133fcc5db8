// What the Windows local socket asks the system about its peer, with the
// system's own answer beside it for a fake to build on: Wine 8 makes no
// AF_UNIX socket and has no SIO_AF_UNIX_GETPEERPID, so tests put a fake in
// its place to reach the check of whose the peer is. An empty function
// gives the system back its place.
#pragma once

#include <functional>
#include <optional>

#include "net.h"
#include "process.h"

namespace quorvel::platform {

using PeerProcessQuery = std::function<std::optional<ProcessId>(SocketHandle)>;
// The process at the other end of `s` as the system saw it connect; nothing
// when the system cannot tell.
std::optional<ProcessId> SystemPeerProcess(SocketHandle s);
void FakePeerProcessForTesting(PeerProcessQuery query);

}  // namespace quorvel::platform
