// Sockets between Quorvel processes of one user on one machine: a stream
// socket at a path in a folder only that user may enter (PrivateFolder), so
// nothing on the network can reach it, and the kernel's word on who
// connected is checked besides. Only bytes: LocalChannel makes messages of
// them, since a stream keeps no message boundaries.
#pragma once

#include <cstddef>
#include <string>

#include "net.h"
#include "process.h"

namespace quorvel::platform {

// Listens at `path`, non-blocking; kNoSocket with the error number in
// `error` when it cannot.
SocketHandle ListenLocal(const std::string& path, int* error);
// The next waiting peer, non-blocking; kNoSocket when none waits.
SocketHandle AcceptLocal(SocketHandle listener);
// Connects to `path` without waiting (on Windows, a fifth of a second at
// most, for a connect the system leaves under way); kNoSocket with the
// error number in `error` when no one listens there or its queue is full.
SocketHandle ConnectLocal(const std::string& path, int* error);
// ListenLocal failed for something at the path already.
bool LocalAddressTaken(int error);
// ConnectLocal failed, though someone listens there: its queue is full, or
// its socket is of another kind (a Quorvel of an older version, whose
// socket kept message boundaries).
bool LocalListenerBusy(int error);

// True when the process at the other end, as the system saw it connect,
// runs as this user; its process in `pid`. False when it is another user's
// or the system cannot tell.
bool PeerIsThisUser(SocketHandle s, ProcessId* pid);

// What ReadLocal and WriteLocal give besides a count of bytes.
inline constexpr long kLocalWouldBlock = -1;  // nothing now
inline constexpr long kLocalBroken = -2;      // the connection failed or was reset

// Some of what the peer sent, at most `count` bytes, without waiting: the
// bytes read, 0 at the peer's end, or one of the above.
long ReadLocal(SocketHandle s, void* data, std::size_t count);
// `first` then `second` (which may be empty), as far as the socket takes
// them without waiting: the bytes sent or one of the above. Never raises
// SIGPIPE.
long WriteLocal(SocketHandle s, const void* first, std::size_t first_count, const void* second,
                std::size_t second_count);

// A peer that stops reading fills the socket, and a last message to it
// ("you are dropped, and why") would find no room, and be lost when the
// socket is closed with it unsent. Keeping some of the socket's send room
// back from the start, and handing it over for that one message (and the
// rest of the one under way before it), lets it through whatever the peer
// left unread.
void KeepRoomForLastMessage(SocketHandle s);
void UseRoomForLastMessage(SocketHandle s);

// A socket closed with bytes unread has the system reset its peer, which
// may then lose what it had not read yet: the last word it was sent
// included. Throws away what the peer sent and was never read, at most
// `most` bytes, without waiting.
void DiscardUnread(SocketHandle s, std::size_t most);

}  // namespace quorvel::platform
