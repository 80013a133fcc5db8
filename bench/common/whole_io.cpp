#include "whole_io.h"

#include <sys/socket.h>

namespace quorvel::bench {

bool ReadAll(int fd, std::uint8_t* data, std::size_t count) {
    while (count > 0) {
        const ssize_t n = recv(fd, data, count, 0);
        if (n <= 0) {
            return false;
        }
        data += n;
        count -= static_cast<std::size_t>(n);
    }
    return true;
}

bool WriteAll(int fd, const std::uint8_t* data, std::size_t count) {
    while (count > 0) {
        const ssize_t n = send(fd, data, count, MSG_NOSIGNAL);
        if (n <= 0) {
            return false;
        }
        data += n;
        count -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace quorvel::bench
