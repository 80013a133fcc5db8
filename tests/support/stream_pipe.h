// Streams for the console's tests, by their C-library numbers as the
// program names its standard streams: a pipe, and the system's null device.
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
    // The reader sees the end of the input once what was written is read.
    void CloseWriteEnd();

  private:
    int read_end_ = -1;
    int write_end_ = -1;
};

// The null device opened for reading and writing; its name on the system.
int OpenNullDevice();
void CloseStream(int stream);
extern const char* const kNullDevice;

}  // namespace quorvel::test
