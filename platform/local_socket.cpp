// What a failed listen or connect on the local channel means. Both systems
// report these failures with the same errno values (Windows' socket errors
// are turned into them first), so the reading is one for both.
#include <cerrno>

#include "local_socket.h"

namespace quorvel::platform {

bool LocalAddressTaken(int error) {
    return error == EADDRINUSE;
}

bool LocalListenerBusy(int error) {
    return error == EAGAIN || error == EPROTOTYPE;
}

}  // namespace quorvel::platform
