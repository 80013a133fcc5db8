/*
 * Builds the test streams on the C library's descriptors, going down to the Windows handle only to
 * ask how much a pipe holds. An end is set to -1 when closed, so the destructor may follow an
 * early close.
 */
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <stdexcept>

#include "stream_pipe.h"

namespace quorvel::test {

const char* const kNullDevice = "NUL";

StreamPipe::StreamPipe() {
    int fds[2];
    // Binary mode keeps newlines untranslated, so the bytes read are those written.
    if (_pipe(fds, 65536, _O_BINARY) != 0) {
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
    if (_write(write_end_, text.data(), static_cast<unsigned>(text.size())) !=
        static_cast<int>(text.size())) {
        throw std::runtime_error("the pipe took less");
    }
}

// An anonymous pipe has no no-wait mode for its reader: what it holds is
// asked first, and no more than that is read.
std::string StreamPipe::ReadAvailable() const {
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(read_end_));
    std::string got;
    DWORD held = 0;
    // The peek fails once the writer has closed and the pipe is drained, which ends the loop like
    // an empty pipe does.
    while (PeekNamedPipe(handle, nullptr, 0, nullptr, &held, nullptr) != 0 && held > 0) {
        const std::size_t had = got.size();
        // Room is made for what the peek reported, then cut to what _read gave: 5 had and 3 held
        // make 8.
        got.resize(had + held);
        const int n = _read(read_end_, got.data() + had, held);
        got.resize(had + static_cast<std::size_t>(n > 0 ? n : 0));
        if (n <= 0) {
            break;
        }
    }
    return got;
}

void StreamPipe::CloseReadEnd() {
    if (read_end_ >= 0) {
        _close(read_end_);
        read_end_ = -1;
    }
}

void StreamPipe::CloseWriteEnd() {
    if (write_end_ >= 0) {
        _close(write_end_);
        write_end_ = -1;
    }
}

// Nothing to set or restore here, as Windows raises no SIGPIPE.
BrokenPipeFails::BrokenPipeFails() = default;

BrokenPipeFails::~BrokenPipeFails() = default;

int OpenNullDevice() {
    return _open(kNullDevice, _O_RDWR | _O_BINARY);
}

void CloseStream(int stream) {
    _close(stream);
}

}  // namespace quorvel::test
