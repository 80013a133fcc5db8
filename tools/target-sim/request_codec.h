// Request packets as the loader sends them, and the host's replies taken apart
// with every departure from the reply layout noted.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace quorvel::sim {

struct ReadResult {
    int result = 0;
    std::vector<std::uint8_t> data;
};

using TimeRecord = std::array<std::uint8_t, 8>;  // 0, sec, min, hour, day, month+1, year&0xFF, 0

struct DirEntry {
    int result = 0;  // 1: carries an entry, 0: listing exhausted
    std::uint32_t mode = 0;
    std::uint32_t attr = 0;
    std::uint32_t size = 0;             // travels little-endian
    std::array<TimeRecord, 3> times{};  // creation, access, write
    std::uint32_t size_high = 0;
    std::string name;
};

template <typename T>
struct Decoded {
    T value{};
    std::vector<std::string> problems;
};

namespace request {
std::vector<std::uint8_t> Open(const std::string& path, std::uint32_t flags);
std::vector<std::uint8_t> Close(int fd);
std::vector<std::uint8_t> Read(int fd, std::uint32_t count);
std::vector<std::uint8_t> Write(int fd, std::span<const std::uint8_t> data);
std::vector<std::uint8_t> Lseek(int fd, int offset, int origin);
std::vector<std::uint8_t> Dopen(const std::string& path);
std::vector<std::uint8_t> Dread(std::uint32_t fd);
std::vector<std::uint8_t> Dclose(std::uint32_t fd);
}  // namespace request

// The 10-byte replies of open, close, write, lseek, dopen and dclose.
Decoded<int> DecodeResultReply(std::uint32_t request_code, std::span<const std::uint8_t> reply);
// The 14 bytes in front of a read reply's data; value is the byte count announced.
Decoded<int> DecodeReadReply(std::span<const std::uint8_t> reply, std::uint32_t asked);
Decoded<DirEntry> DecodeDreadReply(std::span<const std::uint8_t> reply);

const char* RequestName(std::uint32_t request_code);

}  // namespace quorvel::sim
