// What the sockets of every system say alike, their error numbers being
// POSIX's on each.
#include <cerrno>

#include "net.h"
#include "net_wait.h"

namespace quorvel::platform {

bool ConnectInProgress(int error) {
    // A connect broken off by a signal carries on in the background, so EINTR is waited for like
    // EINPROGRESS.
    return error == EINPROGRESS || error == EINTR;
}

bool WouldBlock(int error) {
    return error == EAGAIN || error == EWOULDBLOCK || error == EINTR;
}

int WaitReadable(SocketHandle s, long microseconds) {
    return WaitOnSocket(s, true, false, microseconds);
}

int WaitWritable(SocketHandle s, long microseconds) {
    return WaitOnSocket(s, false, true, microseconds);
}

int WaitReadOrWrite(SocketHandle s, long microseconds) {
    return WaitOnSocket(s, true, true, microseconds);
}

}  // namespace quorvel::platform
