/*
 * Serves the standard streams through plain POSIX calls, each function standing alone with no
 * state of its own.
 */
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "console.h"

namespace quorvel::platform {

void PrepareStandardStreams() {
    signal(SIGPIPE, SIG_IGN);
    // Ascending order matters: with 0 and 2 closed, 0 is filled first, so the next open lands on
    // 2.
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) < 0 && errno == EBADF) {
            // The lowest free number is this one.
            open("/dev/null", O_RDONLY);
        }
    }
}

bool IsTerminal(int stream) {
    return isatty(stream) != 0;
}

std::optional<int> TerminalColumns(int stream) {
    winsize size{};
    // A terminal that does not know its size reports 0 columns, which counts as no answer.
    if (ioctl(stream, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
        return size.ws_col;
    }
    return std::nullopt;
}

bool TerminalTakesControls(int) {
    const char* term = std::getenv("TERM");
    return term != nullptr && term[0] != '\0' && std::strcmp(term, "dumb") != 0;
}

long ReadStream(int stream, void* data, std::size_t count) {
    return static_cast<long>(read(stream, data, count));
}

}  // namespace quorvel::platform
