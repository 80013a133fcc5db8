// Thin POSIX socket layer: what the link needs of a socket library and no more.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "ip_address.h"

namespace quorvel::platform {

using SocketHandle = int;
inline constexpr SocketHandle kNoSocket = -1;

// The error number of the last failed call on this thread.
int LastError();

SocketHandle UdpSocket();
SocketHandle TcpSocket();
bool SetNonBlocking(SocketHandle s);
// Sends small writes at once instead of holding them for the peer's ack:
// the target waits on each short reply before it asks again.
bool SetNoDelay(SocketHandle s);
// Asks for a receive buffer of this many bytes; the system caps it.
void SetReceiveBuffer(SocketHandle s, int bytes);

// Dotted IPv4 text, in the forms the classic address parser accepts. A text
// that is no address fails with EADDRNOTAVAIL rather than turning into the
// broadcast address.
int Bind(SocketHandle s, const std::string& address, std::uint16_t port);
int Connect(SocketHandle s, const std::string& address, std::uint16_t port);

// True when a failed connect is still under way rather than refused.
bool ConnectInProgress(int error);
// True when a non-blocking call failed only because it would have to wait.
bool WouldBlock(int error);

// Waits on one socket: >0 ready, 0 timed out, <0 error.
int WaitReadable(SocketHandle s, long microseconds);
int WaitWritable(SocketHandle s, long microseconds);
int WaitReadOrWrite(SocketHandle s, long microseconds);

// The error a non-blocking connect ended with, 0 when it succeeded.
int PendingError(SocketHandle s);

// send() that never raises SIGPIPE on a connection the peer has closed.
long Send(SocketHandle s, const void* data, std::size_t count);
long Recv(SocketHandle s, void* data, std::size_t count);
// recv() of one datagram that also tells its sender's IPv4 address (network
// byte order; 0 when the sender is not an IPv4 peer).
long RecvFrom(SocketHandle s, void* data, std::size_t count, std::uint32_t* sender);

int CloseSocket(SocketHandle s);

}  // namespace quorvel::platform
