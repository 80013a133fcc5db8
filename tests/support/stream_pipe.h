// Streams for the tests of the console and of the program's output, by
// their C-library numbers as the program names its standard streams: a
// pipe, and the system's null device.
#pragma once

#include <string>

namespace quorvel::test {

class StreamPipe {
  public:
    StreamPipe();
    ~StreamPipe();
    StreamPipe(const StreamPipe&) = delete;
    StreamPipe& operator=(const StreamPipe&) = delete;

    int read_end() const { return read_end_; }
    int write_end() const { return write_end_; }
    // Writes all of `text` into the pipe.
    void Write(const std::string& text) const;
    // What the pipe holds now, read without waiting for more.
    std::string ReadAvailable() const;
    // The reader sees the end of the input once what was written is read.
    void CloseWriteEnd();
    // The writer finds the reader gone.
    void CloseReadEnd();

  private:
    int read_end_ = -1;
    int write_end_ = -1;
};

// While this lives, a write to a pipe whose reader has gone fails with an
// error as it does on Windows, where POSIX would end the process with
// SIGPIPE.
class BrokenPipeFails {
  public:
    BrokenPipeFails();
    ~BrokenPipeFails();
    BrokenPipeFails(const BrokenPipeFails&) = delete;
    BrokenPipeFails& operator=(const BrokenPipeFails&) = delete;

  private:
    void (*saved_)(int) = nullptr;
};

// The null device opened for reading and writing; its name on the system.
int OpenNullDevice();
void CloseStream(int stream);
extern const char* const kNullDevice;

}  // namespace quorvel::test
