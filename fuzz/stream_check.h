// What the request service owes the target for each request it serves: how
// much of the stream it takes, whether it keeps the connection, and the one
// reply it sends, with results the request can have. The harness checks every
// served request against it, so a handler that reads too little or too much,
// answers twice or touches a descriptor the target never opened is caught
// even when no sanitizer fires.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace quorvel::fuzz {

struct Served {
    std::size_t at = 0;     // where the request began in the stream
    std::size_t taken = 0;  // bytes it took; unknown once the link dropped
    bool dropped = false;   // the link closed the connection
    // The descriptor the request names was the target's before it was served.
    bool target_fd = false;
    // The target had stopped taking replies.
    bool deaf = false;
    std::vector<std::uint8_t> replies;
};

// The descriptor named by a close, read, write or lseek starting at `at`,
// when the stream holds it.
std::optional<std::int32_t> RequestFd(std::span<const std::uint8_t> stream, std::size_t at);

// Empty when the request was served as it must be; otherwise the fault.
// `target_fds` are the target's descriptors after the request.
std::string CheckServed(std::span<const std::uint8_t> stream, const Served& served,
                        const std::set<int>& target_fds);

}  // namespace quorvel::fuzz
