/*
 * Splits the target's bytes into requests, so the link can be judged by where each one ends and
 * what it is owed. RequestsOf walks from one request's end to the next one's start; ShapeOf gives
 * the sizes a code fixes, and ReadFields reads a body once it is known to lie inside the stream.
 * The walk stops at the first entry nothing can follow, so the list is never empty.
 */
#include "requests.h"

#include <cstring>
#include <optional>

#include "link/packet.h"

namespace quorvel::fuzz {
namespace {

struct Shape {
    std::size_t body;   // fixed body bytes after the header
    std::size_t reply;  // the reply's length field
};

std::optional<Shape> ShapeOf(std::uint32_t request) {
    switch (request) {
        case code::kOpen:
            return Shape{body::kOpen, length::kReply};
        case code::kClose:
            return Shape{body::kClose, length::kReply};
        case code::kRead:
            return Shape{body::kRead, length::kReadReply};
        case code::kWrite:
            return Shape{body::kWrite, length::kReply};
        case code::kLseek:
            return Shape{body::kLseek, length::kReply};
        case code::kDopen:
            return Shape{body::kDopen, length::kReply};
        case code::kDclose:
            return Shape{body::kDclose, length::kReply};
        case code::kDread:
            return Shape{body::kDread, length::kDreadReply};
        default:
            return std::nullopt;
    }
}

// A path that fills its field has no ending zero, so the search stops at kPathField. The caller
// must hold that many bytes from `field` on.
std::string PathAt(const std::uint8_t* field) {
    const auto* text = reinterpret_cast<const char*>(field);
    return std::string(text, strnlen(text, kPathField));
}

// The fields of a known request whose body the stream holds.
void ReadFields(const std::uint8_t* body, Request& request) {
    switch (request.code) {
        case code::kOpen:
            request.flags = GetBe32(body);
            request.path = PathAt(body + 4);
            break;
        case code::kDopen:
            request.path = PathAt(body + 4);
            break;
        case code::kRead:
        case code::kWrite:
            request.count = GetBe32(body + 4);
            [[fallthrough]];
        case code::kClose:
        case code::kLseek:
            request.fd = static_cast<std::int32_t>(GetBe32(body));
            break;
        default:
            break;
    }
}

}  // namespace

std::vector<Request> RequestsOf(std::span<const std::uint8_t> stream) {
    std::vector<Request> requests;
    std::size_t at = 0;
    for (;;) {
        Request request;
        request.start = at;
        // Tested before the header, since a stream that stops between two requests is over, not
        // cut short; the kind keeps its default.
        if (at == stream.size()) {
            request.end = at;
            requests.push_back(request);
            return requests;
        }
        if (at + kHeaderSize > stream.size()) {
            request.kind = Request::Kind::kCutShort;
            request.end = at + kHeaderSize;
            requests.push_back(request);
            return requests;
        }
        request.code = GetBe32(stream.data() + at);
        request.end = at + kHeaderSize;
        const auto shape = ShapeOf(request.code);
        // Zero is tested ahead of the shape, so the walk goes on past it instead of ending as it
        // does at an unknown code.
        if (request.code == 0) {
            request.kind = Request::Kind::kEmpty;
        } else if (!shape) {
            request.kind = Request::Kind::kUnknown;
            requests.push_back(request);
            return requests;
        } else {
            request.kind = Request::Kind::kAnswered;
            request.reply = shape->reply;
            request.end += shape->body;
            // Fields are read only from a body that is all there. A write's count lengthens the
            // request, a read's does not. The end has 64 bits: a body ending at 100 with a count
            // of 4294967295 gives 4294967395, past the stream, where 32 bits would wrap to 99.
            if (request.end <= stream.size()) {
                ReadFields(stream.data() + at + kHeaderSize, request);
                request.end += request.code == code::kWrite ? request.count : 0;
            }
            if (request.end > stream.size()) {
                request.kind = Request::Kind::kCutShort;
                requests.push_back(request);
                return requests;
            }
        }
        requests.push_back(request);
        at = static_cast<std::size_t>(request.end);
    }
}

}  // namespace quorvel::fuzz
