// Sockets between Quorvel processes of one user on one machine: a
// SOCK_SEQPACKET socket at a path in a folder only that user may enter, so
// each message arrives whole and nothing on the network can reach it.
#pragma once

#include <sys/types.h>

#include <string>

#include "net.h"

namespace quorvel::platform {

// Makes `path` a folder of this user's that no one else may enter (0700), or
// checks that it already is one: a folder someone else owns or may enter,
// or a link in its place, is refused with the reason in `error`.
bool PrivateFolder(const std::string& path, std::string* error);

// Listens at `path`, non-blocking; kNoSocket with the error number in
// `error` when it cannot.
SocketHandle ListenLocal(const std::string& path, int* error);
// The next waiting peer, non-blocking; kNoSocket when none waits.
SocketHandle AcceptLocal(SocketHandle listener);
// Connects to `path` without waiting; kNoSocket with the error number in
// `error` when no one listens there or its queue is full.
SocketHandle ConnectLocal(const std::string& path, int* error);

// Who is at the other end of a local socket, as the kernel saw it connect.
struct Peer {
    pid_t pid = 0;
    uid_t uid = 0;
};
bool PeerOf(SocketHandle s, Peer* peer);

// One message, whole or not at all; without waiting. The number of bytes,
// 0 when the peer closed, -1 with errno set (EAGAIN: nothing now).
long SendMessage(SocketHandle s, const std::string& message);

// A peer that stops reading fills the socket, and a last message to it
// ("you are dropped, and why") would find no room. Keeping some of the
// socket's send room back from the start, and handing it over for that one
// message, lets it through whatever the peer left unread.
void KeepRoomForLastMessage(SocketHandle s);
void UseRoomForLastMessage(SocketHandle s);
long ReceiveMessage(SocketHandle s, std::string* message);

// A socket closed with messages unread has the kernel reset its peer, which
// then loses what it had not read yet: the last word it was sent included.
// Throws away what the peer sent and was never read, at most `most`
// messages, empty ones included, without waiting.
void DiscardUnread(SocketHandle s, int most);

}  // namespace quorvel::platform
