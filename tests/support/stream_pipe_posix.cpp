#include <fcntl.h>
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
    close(read_end_);
    CloseWriteEnd();
}

void StreamPipe::Write(const std::string& text) const {
    if (write(write_end_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
        throw std::runtime_error("the pipe took less");
    }
}

void StreamPipe::CloseWriteEnd() {
    if (write_end_ >= 0) {
        close(write_end_);
        write_end_ = -1;
    }
}

int OpenNullDevice() {
    return open(kNullDevice, O_RDWR);
}

void CloseStream(int stream) {
    close(stream);
}

}  // namespace quorvel::test
