// The requests a stream holds, as the target means them: where each begins
// and ends (header, body and write data), and what the check needs of its
// fields. The list ends with the one that ends the connection: a request cut
// short, one with an unknown code, or the end of the stream itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace quorvel::fuzz {

struct Request {
    enum class Kind {
        kAnswered,   // a known request, owed exactly one reply
        kEmpty,      // code 0: taken and left unanswered
        kUnknown,    // an unknown code: the link must drop the connection
        kCutShort,   // the stream ends inside it
        kStreamEnd,  // no request: the stream is over
    };
    Kind kind = Kind::kStreamEnd;
    std::size_t start = 0;
    // One past its last byte; past the stream's end for one cut short.
    std::uint64_t end = 0;
    std::uint32_t code = 0;
    std::int32_t fd = -1;     // close, read, write, lseek
    std::uint32_t count = 0;  // read: bytes wanted; write: bytes of data
    std::uint32_t flags = 0;  // open: the target's flags
    std::string path;         // open, dopen
    // The reply's fixed part: the header and the fields after it.
    std::size_t reply = 0;
};

std::vector<Request> RequestsOf(std::span<const std::uint8_t> stream);

}  // namespace quorvel::fuzz
