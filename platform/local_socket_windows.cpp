// The local channel's sockets on Windows: AF_UNIX stream sockets (Windows 10
// version 1803 and later), at a path in the user's private folder, whose
// file takes that folder's rights, so no other user may connect to it.
//
// Sockets rather than named pipes: a socket is a SOCKET like the link's, so
// the one wait of the program watches it as it watches them, and reading it
// without waiting leaves what it does not take in the socket, readable,
// as LocalChannel needs. A pipe read without waiting needs overlapped I/O,
// which takes the bytes out before the reader asks for them, and its name
// lies in one namespace of the whole machine, where another user could
// make it first.
#include <winsock2.h>
// After winsock2.h, which it builds on.
#include <afunix.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <utility>

#include "local_socket.h"
#include "local_socket_windows.h"
#include "process_windows.h"
#include "socket_errors_windows.h"
#include "utf16_windows.h"

namespace quorvel::platform {
namespace {

SOCKET Native(SocketHandle s) {
    return static_cast<SOCKET>(s);
}

PeerProcessQuery& PeerProcessFake() {
    static PeerProcessQuery fake;
    return fake;
}

// Leaves the last Winsock error in errno, as net_windows does.
int LastSocketError() {
    errno = ErrnoOfSocketError(WSAGetLastError());
    return errno;
}

// The socket library, started once here as net_windows starts it: either
// may make the program's first socket, and a second start only counts.
bool Started() {
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}

// The path as Windows' AF_UNIX takes it: UTF-8, with Windows' separators.
bool AddressOf(const std::string& path, sockaddr_un* address) {
    std::memset(address, 0, sizeof *address);
    address->sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof address->sun_path) {
        errno = ENAMETOOLONG;
        return false;
    }
    if (!Utf16(path)) {
        errno = EINVAL;
        return false;
    }
    for (std::size_t i = 0; i < path.size(); ++i) {
        address->sun_path[i] = path[i] == '/' ? '\\' : path[i];
    }
    return true;
}

// Not handed down to programs this one starts, and never waits.
bool MakeOwn(SOCKET s) {
    u_long on = 1;
    return SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0) &&
           ioctlsocket(s, FIONBIO, &on) == 0;
}

SocketHandle NewLocalSocket(const std::string& path, sockaddr_un* address, int* error) {
    if (!AddressOf(path, address)) {
        *error = errno;
        return kNoSocket;
    }
    if (!Started()) {
        *error = ENETDOWN;
        return kNoSocket;
    }
    const SOCKET s = WSASocketW(AF_UNIX, SOCK_STREAM, 0, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    if (s == INVALID_SOCKET) {
        *error = LastSocketError();
        return kNoSocket;
    }
    if (!MakeOwn(s)) {
        *error = LastSocketError();
        closesocket(s);
        return kNoSocket;
    }
    return static_cast<SocketHandle>(s);
}

// A connect without waiting that Windows leaves under way ends as soon as
// the listener's system has queued it, long before this gives up; one
// still under way then has met a full queue, which fails with EAGAIN as a
// connect to a full queue does on POSIX. The error of one that failed is
// left for LastSocketError.
bool Connected(SocketHandle s) {
    fd_set writable;
    fd_set failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(Native(s), &writable);
    FD_SET(Native(s), &failed);
    timeval patience{0, 200000};
    const int ready = select(0, nullptr, &writable, &failed, &patience);
    if (ready <= 0) {
        if (ready == 0) {
            WSASetLastError(WSAEWOULDBLOCK);
        }
        return false;
    }
    int result = 0;
    int size = sizeof result;
    if (getsockopt(Native(s), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&result), &size) != 0) {
        return false;
    }
    WSASetLastError(result);
    return result == 0;
}

long Outcome(int result) {
    if (result != SOCKET_ERROR) {
        return result;
    }
    return LastSocketError() == EAGAIN ? kLocalWouldBlock : kLocalBroken;
}

// The send room a socket has now; 0 when the system will not say.
int SendRoom(SocketHandle s) {
    int room = 0;
    int size = sizeof room;
    if (getsockopt(Native(s), SOL_SOCKET, SO_SNDBUF, reinterpret_cast<char*>(&room), &size) != 0) {
        return 0;
    }
    return room;
}

void SetSendRoom(SocketHandle s, int room) {
    setsockopt(Native(s), SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&room), sizeof room);
}

}  // namespace

std::optional<ProcessId> SystemPeerProcess(SocketHandle s) {
    ULONG pid = 0;
    DWORD returned = 0;
    if (WSAIoctl(Native(s), SIO_AF_UNIX_GETPEERPID, nullptr, 0, &pid, sizeof pid, &returned,
                 nullptr, nullptr) != 0 ||
        returned != sizeof pid) {
        return std::nullopt;
    }
    return static_cast<ProcessId>(pid);
}

void FakePeerProcessForTesting(PeerProcessQuery query) {
    PeerProcessFake() = std::move(query);
}

SocketHandle ListenLocal(const std::string& path, int* error) {
    sockaddr_un address{};
    const SocketHandle s = NewLocalSocket(path, &address, error);
    if (s == kNoSocket) {
        return kNoSocket;
    }
    if (bind(Native(s), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        listen(Native(s), 16) != 0) {
        *error = LastSocketError();
        closesocket(Native(s));
        return kNoSocket;
    }
    return s;
}

SocketHandle AcceptLocal(SocketHandle listener) {
    const SOCKET s = accept(Native(listener), nullptr, nullptr);
    if (s == INVALID_SOCKET) {
        return kNoSocket;
    }
    // A listener that a wait watches by event selection hands that on, and
    // with it a mode without waiting that FIONBIO may no longer change.
    u_long on = 1;
    if (!SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0) ||
        (ioctlsocket(s, FIONBIO, &on) != 0 && WSAGetLastError() != WSAEINVAL)) {
        closesocket(s);
        return kNoSocket;
    }
    return static_cast<SocketHandle>(s);
}

SocketHandle ConnectLocal(const std::string& path, int* error) {
    sockaddr_un address{};
    const SocketHandle s = NewLocalSocket(path, &address, error);
    if (s == kNoSocket) {
        return kNoSocket;
    }
    if (connect(Native(s), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 &&
        (WSAGetLastError() != WSAEWOULDBLOCK || !Connected(s))) {
        *error = LastSocketError();
        closesocket(Native(s));
        return kNoSocket;
    }
    return s;
}

bool PeerIsThisUser(SocketHandle s, ProcessId* pid) {
    // The system tells the process, not the user: the process's token tells
    // whose it is. Where the system cannot tell, the peer is refused.
    const std::optional<ProcessId> peer =
        PeerProcessFake() ? PeerProcessFake()(s) : SystemPeerProcess(s);
    if (!peer || !RunsAsThisUser(*peer)) {
        return false;
    }
    *pid = *peer;
    return true;
}

long ReadLocal(SocketHandle s, void* data, std::size_t count) {
    return Outcome(recv(Native(s), static_cast<char*>(data),
                        static_cast<int>(std::min<std::size_t>(count, INT_MAX)), 0));
}

// Windows raises no signal on a closed connection.
long WriteLocal(SocketHandle s, const void* first, std::size_t first_count, const void* second,
                std::size_t second_count) {
    if (first_count > INT_MAX / 2 || second_count > INT_MAX / 2) {
        errno = EMSGSIZE;
        return kLocalBroken;
    }
    WSABUF parts[2] = {
        {static_cast<ULONG>(first_count), static_cast<char*>(const_cast<void*>(first))},
        {static_cast<ULONG>(second_count), static_cast<char*>(const_cast<void*>(second))}};
    DWORD sent = 0;
    if (WSASend(Native(s), parts, second_count > 0 ? 2 : 1, &sent, 0, nullptr, nullptr) != 0) {
        return Outcome(SOCKET_ERROR);
    }
    return static_cast<long>(sent);
}

// Windows keeps the room it is given, not twice that as Linux does: half is
// kept back, and doubling what is left hands it over.
void KeepRoomForLastMessage(SocketHandle s) {
    if (const int room = SendRoom(s); room > 1) {
        SetSendRoom(s, room / 2);
    }
}

void UseRoomForLastMessage(SocketHandle s) {
    if (const int room = SendRoom(s); room > 0 && room <= INT_MAX / 2) {
        SetSendRoom(s, room * 2);
    }
}

void DiscardUnread(SocketHandle s, std::size_t most) {
    char unread[16384];
    for (std::size_t taken = 0; taken < most;) {
        const long got = ReadLocal(s, unread, sizeof unread);
        if (got <= 0) {
            return;
        }
        taken += static_cast<std::size_t>(got);
    }
}

}  // namespace quorvel::platform
