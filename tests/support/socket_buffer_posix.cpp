/*
 * Asks the kernel for one buffer's size; Linux doubles the number for its own bookkeeping.
 */
#include <sys/socket.h>

#include "socket_buffer.h"

namespace quorvel::test {

void SetBuffer(std::intptr_t socket, Buffer which, int bytes) {
    setsockopt(static_cast<int>(socket), SOL_SOCKET, which == Buffer::kSend ? SO_SNDBUF : SO_RCVBUF,
               &bytes, sizeof bytes);
}

}  // namespace quorvel::test
