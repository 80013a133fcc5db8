/*
 * Looks into sockets with plain POSIX calls, which take the platform's handle as it is. The
 * functions share no state and leave the socket they are given open, so closing it stays with the
 * caller.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "socket_probe.h"

namespace quorvel::test {

std::uint16_t LocalPort(platform::SocketHandle s) {
    sockaddr_in address{};
    socklen_t size = sizeof address;
    getsockname(s, reinterpret_cast<sockaddr*>(&address), &size);
    return ntohs(address.sin_port);
}

bool Listen(platform::SocketHandle s) {
    return listen(s, 4) == 0;
}

platform::SocketHandle AcceptWithin5s(platform::SocketHandle listener) {
    pollfd entry{listener, POLLIN, 0};
    // poll counts ready entries, so with one entry 1 means it is ready, 0 that 5000 ms passed and
    // -1 an error.
    if (poll(&entry, 1, 5000) != 1) {
        return platform::kNoSocket;
    }
    return accept(listener, nullptr, nullptr);
}

int BindSharing(platform::SocketHandle s, std::uint16_t port) {
    const int on = 1;
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 ? 0 : errno;
}

KeepAlive KeepAliveOf(platform::SocketHandle s) {
    const auto get = [s](int level, int name) {
        // Stays -1 when getsockopt fails, so a failed SO_KEEPALIVE query counts as off and a
        // failed time shows as -1, not as empty times.
        int value = -1;
        socklen_t size = sizeof value;
        getsockopt(s, level, name, &value, &size);
        return value;
    };
    return {get(SOL_SOCKET, SO_KEEPALIVE) > 0,
            KeepAliveTimes{get(IPPROTO_TCP, TCP_KEEPIDLE), get(IPPROTO_TCP, TCP_KEEPINTVL),
                           get(IPPROTO_TCP, TCP_KEEPCNT)}};
}

std::int64_t OwnProcessId() {
    return getpid();
}

bool RunsUnderWine() {
    return false;
}

}  // namespace quorvel::test
