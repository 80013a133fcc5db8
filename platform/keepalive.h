// Watching an idle connection: the system probes the peer and ends the
// connection when no answer comes.
#pragma once

#include "net.h"

namespace quorvel::platform {

// Probes the peer after `idle_seconds` without traffic, then every
// `interval_seconds`; after `count` probes without an answer the connection
// fails with a timeout, as readable as any other error. Data the peer does
// not acknowledge within the same span ends it too, so a peer that vanishes
// while a reply is on its way is not retried for minutes.
bool SetKeepAlive(SocketHandle s, int idle_seconds, int interval_seconds, int count);

// True when a connection failed with `error` because its peer stopped
// answering: the watch above, or the network telling that the peer is gone.
bool StoppedAnswering(int error);

}  // namespace quorvel::platform
