/*
 * Builds the test streams on plain POSIX descriptors. Each end of a pipe can be closed early, and
 * -1 marks it closed, so the destructor's same two calls do not close it twice.
 */
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <stdexcept>

#include "stream_pipe.h"

namespace quorvel::test {

const char* const kNullDevice = "/dev/null";

StreamPipe::StreamPipe() {
    int fds[2];
    if (pipe(fds) != 0) {
        throw std::runtime_error("no pipe");
    }
    read_end_ = fds[0];
    write_end_ = fds[1];
}

StreamPipe::~StreamPipe() {
    CloseReadEnd();
    CloseWriteEnd();
}

void StreamPipe::Write(const std::string& text) const {
    if (write(write_end_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
        throw std::runtime_error("the pipe took less");
    }
}

std::string StreamPipe::ReadAvailable() const {
    std::string got;
    char chunk[65536];
    // Without O_NONBLOCK the last read would wait while a writer is open. An empty pipe then gives
    // -1 and a closed one 0, and either ends the loop. The old flags are put back for later
    // readers.
    const int flags = fcntl(read_end_, F_GETFL);
    fcntl(read_end_, F_SETFL, flags | O_NONBLOCK);
    ssize_t n = 0;
    while ((n = read(read_end_, chunk, sizeof chunk)) > 0) {
        got.append(chunk, static_cast<std::size_t>(n));
    }
    fcntl(read_end_, F_SETFL, flags);
    return got;
}

void StreamPipe::CloseReadEnd() {
    if (read_end_ >= 0) {
        close(read_end_);
        read_end_ = -1;
    }
}

void StreamPipe::CloseWriteEnd() {
    if (write_end_ >= 0) {
        close(write_end_);
        write_end_ = -1;
    }
}

// With SIGPIPE ignored, the write returns -1 with EPIPE; the former handler is kept for the
// destructor.
BrokenPipeFails::BrokenPipeFails() : saved_(signal(SIGPIPE, SIG_IGN)) {}

BrokenPipeFails::~BrokenPipeFails() {
    signal(SIGPIPE, saved_);
}

int OpenNullDevice() {
    return open(kNullDevice, O_RDWR);
}

void CloseStream(int stream) {
    close(stream);
}

}  // namespace quorvel::test
