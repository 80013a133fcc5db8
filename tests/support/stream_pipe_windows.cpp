#include <fcntl.h>
#include <io.h>

#include <stdexcept>

#include "stream_pipe.h"

namespace quorvel::test {

const char* const kNullDevice = "NUL";

StreamPipe::StreamPipe() {
    int fds[2];
    if (_pipe(fds, 65536, _O_BINARY) != 0) {
        throw std::runtime_error("no pipe");
    }
    read_end_ = fds[0];
    write_end_ = fds[1];
}

StreamPipe::~StreamPipe() {
    _close(read_end_);
    CloseWriteEnd();
}

void StreamPipe::Write(const std::string& text) const {
    if (_write(write_end_, text.data(), static_cast<unsigned>(text.size())) !=
        static_cast<int>(text.size())) {
        throw std::runtime_error("the pipe took less");
    }
}

void StreamPipe::CloseWriteEnd() {
    if (write_end_ >= 0) {
        _close(write_end_);
        write_end_ = -1;
    }
}

int OpenNullDevice() {
    return _open(kNullDevice, _O_RDWR | _O_BINARY);
}

void CloseStream(int stream) {
    _close(stream);
}

}  // namespace quorvel::test
