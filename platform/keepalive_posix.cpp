#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cerrno>

#include "keepalive.h"

namespace quorvel::platform {

bool SetKeepAlive(SocketHandle s, int idle_seconds, int interval_seconds, int count) {
    const int on = 1;
    // Without a limit on unacknowledged data, keepalive stays silent while a
    // reply is being retransmitted, which the system keeps up for minutes.
    const unsigned user_timeout_ms =
        static_cast<unsigned>(idle_seconds + interval_seconds * count) * 1000U;
    return setsockopt(s, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) == 0 &&
           setsockopt(s, IPPROTO_TCP, TCP_KEEPIDLE, &idle_seconds, sizeof idle_seconds) == 0 &&
           setsockopt(s, IPPROTO_TCP, TCP_KEEPINTVL, &interval_seconds, sizeof interval_seconds) ==
               0 &&
           setsockopt(s, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count) == 0 &&
           setsockopt(s, IPPROTO_TCP, TCP_USER_TIMEOUT, &user_timeout_ms, sizeof user_timeout_ms) ==
               0;
}

// The timeout is reported as the last soft error when the network said
// something meanwhile: a host that vanished from the local network fails its
// address lookups and comes back as unreachable.
bool StoppedAnswering(int error) {
    return error == ETIMEDOUT || error == EHOSTUNREACH || error == EHOSTDOWN ||
           error == ENETUNREACH;
}

}  // namespace quorvel::platform
