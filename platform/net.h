// Thin socket layer over POSIX sockets or Winsock 2: what the link needs of
// a socket library and no more. Error numbers are POSIX errno values on both
// systems, so the link and the core compare the same constants everywhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "ip_address.h"

namespace quorvel::platform {

#ifdef _WIN32
// A Winsock SOCKET is pointer-sized and unsigned, its invalid value all ones;
// held signed, that value is -1, so a failed socket() and "no socket" read
// the same as on POSIX.
using SocketHandle = std::intptr_t;
#else
using SocketHandle = int;
#endif
inline constexpr SocketHandle kNoSocket = -1;

// The error number of the last failed call on this thread. The calls here
// also leave it in errno.
int LastError();

SocketHandle UdpSocket();
SocketHandle TcpSocket();
bool SetNonBlocking(SocketHandle s);
// Sends small writes at once instead of holding them for the peer's ack:
// the target waits on each short reply before it asks again.
bool SetNoDelay(SocketHandle s);
// Asks for a receive buffer of this many bytes; the system caps it.
void SetReceiveBuffer(SocketHandle s, int bytes);
// Probes a quiet connection after `idle_seconds`, then every
// `interval_seconds`, and drops it after `count` unanswered probes, failing
// it with a timeout as readable as any other error. Data the peer does not
// acknowledge within the same span ends it too, so a peer that vanishes while
// a reply is on its way is not retried for minutes. Windows before 10
// version 1703 cannot be told the count and sends its own 10.
bool SetKeepAlive(SocketHandle s, int idle_seconds, int interval_seconds, int count);
// True when a connection failed with `error` because its peer stopped
// answering: the watch above, or the network telling that the peer is gone.
bool StoppedAnswering(int error);

// Dotted IPv4 text as ParseAddress reads it. A text that is no address fails
// with EADDRNOTAVAIL rather than turning into the broadcast address.
// A bound port is the socket's alone: a second bind, even one that asks to
// share the port, fails with EADDRINUSE.
int Bind(SocketHandle s, const std::string& address, std::uint16_t port);
int Connect(SocketHandle s, const std::string& address, std::uint16_t port);

// True when a failed connect is still under way rather than refused.
bool ConnectInProgress(int error);
// True when a non-blocking call failed only because it would have to wait.
bool WouldBlock(int error);

// Waits on one socket: >0 ready, 0 timed out, <0 error. A connect that
// failed counts as ready, on Windows too.
int WaitReadable(SocketHandle s, long microseconds);
int WaitWritable(SocketHandle s, long microseconds);
int WaitReadOrWrite(SocketHandle s, long microseconds);

// The error a non-blocking connect ended with, 0 when it succeeded.
int PendingError(SocketHandle s);

// send() that never raises SIGPIPE on a connection the peer has closed.
long Send(SocketHandle s, const void* data, std::size_t count);
long Recv(SocketHandle s, void* data, std::size_t count);
// recv() of one datagram that also tells its sender's IPv4 address (network
// byte order; 0 when the sender is not an IPv4 peer). A datagram longer than
// `count` gives its first `count` bytes and the rest is lost.
long RecvFrom(SocketHandle s, void* data, std::size_t count, std::uint32_t* sender);

int CloseSocket(SocketHandle s);

}  // namespace quorvel::platform
