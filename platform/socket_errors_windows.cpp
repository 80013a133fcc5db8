/*
 * Translates socket failures in two steps: a Winsock error number becomes an errno value, and an
 * errno value becomes its message. WSAECONNRESET, for one, turns into ECONNRESET, whose text is
 * "Connection reset by peer". The two switches share no state, and the second knows errno values
 * only: a raw Winsock number given to it yields null. Several Winsock errors can end in one errno
 * value, so the first step cannot be undone.
 */
#include "socket_errors_windows.h"

#include <winsock2.h>

#include <cerrno>

namespace quorvel::platform {

// Meant for a call that has already failed: zero, which is no error, falls to the default and
// comes out as EIO too.
int ErrnoOfSocketError(int wsa_error) {
    switch (wsa_error) {
        case WSAEINTR:
            return EINTR;
        case WSAEBADF:
        // Winsock says this of a socket handle already closed, where POSIX says EBADF, so callers
        // compare with one value for both.
        case WSAENOTSOCK:
            return EBADF;
        case WSAEACCES:
            return EACCES;
        case WSAEFAULT:
            return EFAULT;
        case WSAEINVAL:
            return EINVAL;
        case WSAEMFILE:
            return EMFILE;
        // EAGAIN, which EWOULDBLOCK equals on POSIX systems, is what callers
        // of a non-blocking call compare with.
        case WSAEWOULDBLOCK:
            return EAGAIN;
        case WSAEINPROGRESS:
            return EINPROGRESS;
        case WSAEALREADY:
            return EALREADY;
        case WSAEDESTADDRREQ:
            return EDESTADDRREQ;
        case WSAEMSGSIZE:
            return EMSGSIZE;
        case WSAEPROTOTYPE:
            return EPROTOTYPE;
        case WSAENOPROTOOPT:
            return ENOPROTOOPT;
        case WSAEPROTONOSUPPORT:
        case WSAESOCKTNOSUPPORT:
            return EPROTONOSUPPORT;
        case WSAEOPNOTSUPP:
            return EOPNOTSUPP;
        case WSAEAFNOSUPPORT:
        case WSAEPFNOSUPPORT:
            return EAFNOSUPPORT;
        case WSAEADDRINUSE:
            return EADDRINUSE;
        case WSAEADDRNOTAVAIL:
            return EADDRNOTAVAIL;
        // Without a working socket library the network is as good as down.
        case WSAENETDOWN:
        case WSASYSNOTREADY:
        case WSAVERNOTSUPPORTED:
        case WSANOTINITIALISED:
            return ENETDOWN;
        case WSAENETUNREACH:
            return ENETUNREACH;
        case WSAENETRESET:
            return ENETRESET;
        case WSAECONNABORTED:
            return ECONNABORTED;
        case WSAECONNRESET:
        // The peer ended the connection in an orderly way; callers see the same value as for a
        // reset.
        case WSAEDISCON:
            return ECONNRESET;
        case WSAENOBUFS:
        // Standard <cerrno> has no names for these two limits, so they join the buffer shortage.
        case WSAETOOMANYREFS:
        case WSAEPROCLIM:
            return ENOBUFS;
        case WSA_NOT_ENOUGH_MEMORY:
            return ENOMEM;
        case WSAEISCONN:
            return EISCONN;
        case WSAENOTCONN:
            return ENOTCONN;
        // A send after the connection was shut down for sending.
        case WSAESHUTDOWN:
            return EPIPE;
        case WSAETIMEDOUT:
            return ETIMEDOUT;
        case WSAECONNREFUSED:
            return ECONNREFUSED;
        case WSAELOOP:
            return ELOOP;
        case WSAENAMETOOLONG:
            return ENAMETOOLONG;
        // A host that is down has no value in standard <cerrno> either, so it reads as
        // unreachable.
        case WSAEHOSTDOWN:
        case WSAEHOSTUNREACH:
            return EHOSTUNREACH;
        case WSAENOTEMPTY:
            return ENOTEMPTY;
        default:
            return EIO;
    }
}

// The texts are string literals: they last for the program's life and are not to be freed. Some
// results of ErrnoOfSocketError, such as EBADF and EPIPE, have no case here and give null, so
// check before printing.
const char* SocketErrorText(int error) {
    switch (error) {
        case EADDRINUSE:
            return "Address already in use";
        case EADDRNOTAVAIL:
            return "Cannot assign requested address";
        case EAFNOSUPPORT:
            return "Address family not supported by protocol";
        case EALREADY:
            return "Operation already in progress";
        case ECONNABORTED:
            return "Software caused connection abort";
        case ECONNREFUSED:
            return "Connection refused";
        case ECONNRESET:
            return "Connection reset by peer";
        case EDESTADDRREQ:
            return "Destination address required";
        case EHOSTUNREACH:
            return "No route to host";
        case EINPROGRESS:
            return "Operation now in progress";
        case EISCONN:
            return "Transport endpoint is already connected";
        case ELOOP:
            return "Too many levels of symbolic links";
        case EMSGSIZE:
            return "Message too long";
        case ENETDOWN:
            return "Network is down";
        case ENETRESET:
            return "Network dropped connection on reset";
        case ENETUNREACH:
            return "Network is unreachable";
        case ENOBUFS:
            return "No buffer space available";
        case ENOPROTOOPT:
            return "Protocol not available";
        case ENOTCONN:
            return "Transport endpoint is not connected";
        case EOPNOTSUPP:
            return "Operation not supported";
        case EPROTONOSUPPORT:
            return "Protocol not supported";
        case EPROTOTYPE:
            return "Protocol wrong type for socket";
        case ETIMEDOUT:
            return "Connection timed out";
        // ErrnoOfSocketError reports a call that would block as EAGAIN, a different number from
        // EWOULDBLOCK in this C run-time, so its result does not reach this case.
        case EWOULDBLOCK:
            return "Operation would block";
        default:
            return nullptr;
    }
}

}  // namespace quorvel::platform
