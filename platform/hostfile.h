// Descriptor-based file I/O on the PC, untranslated bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace quorvel::platform {

// Open flags, combined with |.
inline constexpr int kOpenReadOnly = 0;
int OpenWriteOnly();
int OpenAppend();
int OpenCreate();
int OpenTruncate();
// With OpenCreate: fails when anything, a symbolic link too, is at the path.
int OpenExclusive();

long ReadFile(int fd, void* data, std::size_t count);
long WriteFile(int fd, const void* data, std::size_t count);
// Writes until all is written or the file takes no more: the bytes written,
// or -1 when not one could be.
long WriteAll(int fd, const void* data, std::size_t count);
// Origins 0 (start), 1 (current position), 2 (end); any other fails.
std::int64_t SeekFile(int fd, std::int64_t offset, int origin);
// Where the next write to `fd` begins: the end of the file when it was
// opened to append, else its position. -1 when that cannot be told.
std::int64_t WritePosition(int fd);
int CloseFile(int fd);

// The most descriptors this process may hold at once.
int DescriptorLimit();

// The standard message text of an error number.
std::string ErrorText(int error);

}  // namespace quorvel::platform
