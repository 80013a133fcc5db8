#include "stream_check.h"

#include <algorithm>

#include "link/brevok.h"
#include "link/packet.h"

namespace quorvel::fuzz {
namespace {

struct Shape {
    std::size_t body;   // fixed body bytes after the header
    std::size_t reply;  // the reply's length field
    bool names_fd;      // the body starts with a descriptor of the target's
};

std::optional<Shape> ShapeOf(std::uint32_t request) {
    switch (request) {
        case code::kOpen:
            return Shape{body::kOpen, length::kReply, false};
        case code::kClose:
            return Shape{body::kClose, length::kReply, true};
        case code::kRead:
            return Shape{body::kRead, length::kReadReply, true};
        case code::kWrite:
            return Shape{body::kWrite, length::kReply, true};
        case code::kLseek:
            return Shape{body::kLseek, length::kReply, true};
        case code::kDopen:
            return Shape{body::kDopen, length::kReply, false};
        case code::kDclose:
            return Shape{body::kDclose, length::kReply, false};
        case code::kDread:
            return Shape{body::kDread, length::kDreadReply, false};
        default:
            return std::nullopt;
    }
}

std::int32_t Signed(const std::uint8_t* p) {
    return static_cast<std::int32_t>(GetBe32(p));
}

// The result a reply carries, for the request it answers.
std::string CheckResult(std::uint32_t request, std::int32_t result, const Served& served,
                        std::int32_t fd, std::uint32_t count, const std::set<int>& target_fds) {
    const bool refused = result == -1;
    if (!served.target_fd && ShapeOf(request)->names_fd && request != code::kRead && !refused) {
        return "a request on a descriptor the target does not hold did not fail";
    }
    switch (request) {
        case code::kOpen:
            return refused || target_fds.count(result) != 0
                       ? ""
                       : "open returned a descriptor the link does not track";
        case code::kClose:
            if (result != 0 && !refused) {
                return "close returned neither 0 nor -1";
            }
            return target_fds.count(fd) == 0 ? "" : "a closed descriptor is still tracked";
        case code::kWrite:
            return result >= -1 && result <= static_cast<std::int64_t>(count)
                       ? ""
                       : "write returned below -1 or more than it was given";
        case code::kLseek:
            return result >= -1 ? "" : "lseek returned a position below -1";
        case code::kDopen:
            return result == 0 || result == 16 ? "" : "dopen returned neither 0 nor 16";
        case code::kDclose:
            return result == 1 ? "" : "dclose did not return 1";
        case code::kDread:
            return result == 0 || result == 1 ? "" : "dread returned neither 0 nor 1";
        default:
            return "";
    }
}

// Exactly one reply, well framed, answering `request`.
std::string CheckReply(std::uint32_t request, const Shape& shape, const Served& served,
                       std::int32_t fd, std::uint32_t count, const std::set<int>& target_fds) {
    const std::vector<std::uint8_t>& reply = served.replies;
    if (reply.size() < shape.reply) {
        return "no whole reply";
    }
    if (GetBe32(reply.data()) != code::ReplyTo(request) ||
        GetBe16(reply.data() + 4) != shape.reply) {
        return "the reply's header does not answer the request";
    }
    const std::int32_t result = Signed(reply.data() + 6);
    std::size_t whole = shape.reply;
    if (request == code::kRead) {
        const std::int64_t most = std::min<std::int64_t>(count, kBufSize);
        if (Signed(reply.data() + 10) != result || result < -1 || result > most) {
            return "the read reply's count is out of range or differs between its fields";
        }
        if (!served.target_fd && result != -1) {
            return "a read of a descriptor the target does not hold did not fail";
        }
        whole += static_cast<std::size_t>(std::max(result, 0));
    }
    if (reply.size() != whole) {
        return "the reply is followed by more bytes, or its data is short";
    }
    return CheckResult(request, result, served, fd, count, target_fds);
}

}  // namespace

std::optional<std::int32_t> RequestFd(std::span<const std::uint8_t> stream, std::size_t at) {
    if (at + kHeaderSize + 4 > stream.size()) {
        return std::nullopt;
    }
    const auto shape = ShapeOf(GetBe32(stream.data() + at));
    if (!shape || !shape->names_fd) {
        return std::nullopt;
    }
    return Signed(stream.data() + at + kHeaderSize);
}

std::string CheckServed(std::span<const std::uint8_t> stream, const Served& served,
                        const std::set<int>& target_fds) {
    const std::size_t at = served.at;
    const auto cut_short = [&]() -> std::string {
        if (!served.dropped) {
            return "the link kept a connection whose request was cut short or unknown";
        }
        return served.replies.empty() ? "" : "a request cut short or unknown was answered";
    };
    if (at + kHeaderSize > stream.size()) {
        return cut_short();
    }
    const std::uint32_t request = GetBe32(stream.data() + at);
    if (request == 0) {
        if (served.dropped || served.taken != kHeaderSize || !served.replies.empty()) {
            return "an empty request did more than take its header";
        }
        return "";
    }
    const auto shape = ShapeOf(request);
    if (!shape) {
        return cut_short();
    }
    std::size_t need = kHeaderSize + shape->body;
    std::int32_t fd = -1;
    std::uint32_t count = 0;
    if (at + need <= stream.size() && shape->names_fd) {
        fd = Signed(stream.data() + at + kHeaderSize);
    }
    if (at + need <= stream.size() && (request == code::kRead || request == code::kWrite)) {
        count = GetBe32(stream.data() + at + kHeaderSize + 4);
        need += request == code::kWrite ? count : 0;
    }
    if (at + need > stream.size()) {
        return cut_short();
    }
    // A reply that cannot go out leaves the target out of step: only a new
    // connection brings it back.
    if (served.deaf) {
        return served.dropped ? "" : "the link kept a connection whose reply could not be sent";
    }
    if (served.dropped) {
        return "the link dropped the connection after a whole request";
    }
    if (served.taken != need) {
        return "the request took " + std::to_string(served.taken) + " bytes of the stream, not " +
               std::to_string(need);
    }
    return CheckReply(request, *shape, served, fd, count, target_fds);
}

}  // namespace quorvel::fuzz
