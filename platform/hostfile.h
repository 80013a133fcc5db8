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

// Files a request creates are readable and writable by their owner only.
int OpenFile(const std::string& path, int flags);
long ReadFile(int fd, void* data, std::size_t count);
long WriteFile(int fd, const void* data, std::size_t count);
// Origins 0 (start), 1 (current position), 2 (end); any other fails.
std::int64_t SeekFile(int fd, std::int64_t offset, int origin);
int CloseFile(int fd);

// The standard message text of an error number.
std::string ErrorText(int error);

}  // namespace quorvel::platform
