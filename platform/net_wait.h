// The one wait on a single socket that each system's socket source makes,
// for the waits of net.h that every system words alike.
#pragma once

#include "net.h"

namespace quorvel::platform {

// >0 ready, 0 timed out, <0 error with the error number set.
int WaitOnSocket(SocketHandle s, bool read, bool write, long microseconds);

}  // namespace quorvel::platform
