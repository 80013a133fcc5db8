// The target's directory listings: one listing at a time, one entry per
// dread.
#include <cstring>

#include "brevok.h"

namespace quorvel {

int BrevokInterface::RequestDopen(const std::uint8_t* body) {
    // The path starts after the body's first four bytes, which this handler does not read; strnlen
    // stops at the field's end when it holds no zero byte.
    const auto* field = reinterpret_cast<const char*>(body + 4);
    const std::string path(field, strnlen(field, kPathField));
    const std::int32_t result = files_.StartListing(path);
    return SendResult(code::ReplyTo(code::kDopen), result,
                      {"", "[ERROR] Send dopen response failed. (-1)\n"});
}

int BrevokInterface::RequestDread(const std::uint8_t* /*body*/) {
    // Zeroed so that whatever ReadListing leaves unset goes out as zeros rather than as stack
    // contents.
    std::uint8_t reply[length::kDreadReply] = {};
    PutHeader(reply, code::ReplyTo(code::kDread), length::kDreadReply);
    const std::int32_t result = files_.ReadListing(reply);
    SendReply(reply, sizeof reply, {"", "[ERROR] Send dread response packet. (-1)\n"});
    return result;
}

int BrevokInterface::RequestDclose(const std::uint8_t* /*body*/) {
    files_.CloseListing();
    // The reply is 1 whether or not a listing was open.
    return SendResult(code::ReplyTo(code::kDclose), 1,
                      {"", "[ERROR] Send dclose response failed. (-1)\n"});
}

}  // namespace quorvel
