/*
 * Looks into sockets through Winsock: handles become SOCKET on the way in, and a new connection or
 * a bind error comes back as the platform's handle or an errno value. Nothing here calls
 * WSAStartup, so Winsock must be running before a function that takes a socket is called.
 * winsock2.h has to come before windows.h, which could otherwise pull in the older winsock.h and
 * clash with it.
 */
#include <winsock2.h>

#include <windows.h>
#include <ws2tcpip.h>

#include <cerrno>

#include "platform/socket_errors_windows.h"
#include "socket_probe.h"

namespace quorvel::test {
namespace {

// The names Windows 10 gives these options; mingw-w64's headers lack them.
constexpr int kKeepIdle = 3;
constexpr int kKeepCount = 16;
constexpr int kKeepInterval = 17;

SOCKET Native(platform::SocketHandle s) {
    return static_cast<SOCKET>(s);
}

}  // namespace

std::uint16_t LocalPort(platform::SocketHandle s) {
    sockaddr_in address{};
    int size = sizeof address;
    getsockname(Native(s), reinterpret_cast<sockaddr*>(&address), &size);
    return ntohs(address.sin_port);
}

bool Listen(platform::SocketHandle s) {
    return listen(Native(s), 4) == 0;
}

platform::SocketHandle AcceptWithin5s(platform::SocketHandle listener) {
    fd_set waiting;
    FD_ZERO(&waiting);
    FD_SET(Native(listener), &waiting);
    timeval timeout{5, 0};
    // Winsock ignores the first argument, so 0 will do. With one socket in the set, 1 means it is
    // ready and 0 that five seconds passed.
    if (select(0, &waiting, nullptr, nullptr, &timeout) != 1) {
        return platform::kNoSocket;
    }
    const SOCKET peer = accept(Native(listener), nullptr, nullptr);
    return peer == INVALID_SOCKET ? platform::kNoSocket : static_cast<platform::SocketHandle>(peer);
}

int BindSharing(platform::SocketHandle s, std::uint16_t port) {
    const BOOL on = TRUE;
    setsockopt(Native(s), SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&on), sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(Native(s), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        return 0;
    }
    // Winsock keeps its error apart from errno, so it is fetched right after the failed bind and
    // translated.
    return platform::ErrnoOfSocketError(WSAGetLastError());
}

KeepAlive KeepAliveOf(platform::SocketHandle s) {
    const auto get = [s](int level, int name) -> std::optional<int> {
        DWORD value = 0;
        int size = sizeof value;
        if (getsockopt(Native(s), level, name, reinterpret_cast<char*>(&value), &size) != 0) {
            return std::nullopt;
        }
        return static_cast<int>(value);
    };
    KeepAlive values;
    values.on = get(SOL_SOCKET, SO_KEEPALIVE).value_or(0) != 0;
    const std::optional<int> idle = get(IPPROTO_TCP, kKeepIdle);
    const std::optional<int> interval = get(IPPROTO_TCP, kKeepInterval);
    const std::optional<int> count = get(IPPROTO_TCP, kKeepCount);
    // The times are told whole or not at all: with idle and interval known but count refused,
    // times stays empty.
    if (idle && interval && count) {
        values.times = KeepAliveTimes{*idle, *interval, *count};
    }
    return values;
}

std::int64_t OwnProcessId() {
    return GetCurrentProcessId();
}

// Wine's ntdll has an export of its own that Windows' lacks.
bool RunsUnderWine() {
    // This takes no reference on the module, so there is nothing to release.
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

}  // namespace quorvel::test
