/*
 * Checks the link's replies against a small model of the target's open files. ReplyReader gathers
 * one reply from pieces of any size, compares its header with the request and counts off the data
 * behind a read. CheckResult judges the result by the kind of request and keeps TargetFiles up to
 * date, because later verdicts depend on which descriptors are held and with what flags. An empty
 * string means no fault; any other text describes one.
 */
#include "replies.h"

#include <algorithm>

#include "link/brevok.h"
#include "link/packet.h"

namespace quorvel::fuzz {
namespace {

constexpr std::uint32_t kTargetWrite = 0x0002;

std::string Number(std::int64_t value) {
    return std::to_string(value);
}

std::string CheckOpen(const Request& request, std::int32_t result, TargetFiles& files) {
    // A result of -1 passes for any open, since a refusal is a valid answer. A descriptor must be
    // new to the target, and its flags are recorded for the read and write checks.
    if (result < -1) {
        return "open returned " + Number(result) + ", neither a descriptor nor -1";
    }
    if (result >= 0) {
        if (files.Holds(result)) {
            return "open returned descriptor " + Number(result) +
                   ", which the target holds already";
        }
        files.Open(result, request.flags);
    }
    return "";
}

std::string CheckRead(const Request& request, std::int32_t result, const TargetFiles& files) {
    if (!files.Holds(request.fd)) {
        return result == -1 ? "" : "a read of a descriptor the target does not hold did not fail";
    }
    // A readable descriptor passes with any result here; the range of the count is tested in
    // ReplyReader::CheckFixedPart.
    if (files.Writable(request.fd) && result != -1) {
        return "a read of a descriptor opened for writing only answered " + Number(result) +
               ", not -1";
    }
    return "";
}

std::string CheckWrite(const Request& request, std::int32_t result, const TargetFiles& files) {
    // The 64-bit cast keeps the comparison signed, so a result of -1 is not taken for a huge
    // count.
    if (result < -1 || result > static_cast<std::int64_t>(request.count)) {
        return "write returned " + Number(result) + " for " + Number(request.count) + " bytes";
    }
    if (!files.Holds(request.fd)) {
        return result == -1 ? "" : "a write on a descriptor the target does not hold did not fail";
    }
    if (!files.Writable(request.fd)) {
        // Nothing to write is written without asking the file.
        const bool answered = result == -1 || (request.count == 0 && result == 0);
        return answered ? ""
                        : "a write on a descriptor opened for reading only answered " +
                              Number(result) + ", not -1";
    }
    // Every file opened for writing is a regular file inside the sandbox,
    // and the inputs are far too small to fill a disk.
    return result == static_cast<std::int64_t>(request.count)
               ? ""
               : "a write of " + Number(request.count) +
                     " bytes on a descriptor opened for writing answered " + Number(result);
}

}  // namespace

bool TargetFiles::Writable(std::int32_t fd) const {
    const auto found = flags_.find(fd);
    return found != flags_.end() && (found->second & kTargetWrite) != 0;
}

std::set<int> TargetFiles::Held() const {
    std::set<int> held;
    for (const auto& [fd, flags] : flags_) {
        held.insert(fd);
    }
    return held;
}

// Uses bytes up to the end of this reply or up to a fault and returns how many, so the caller can
// tell where the next reply begins. Progress is kept in fixed_ and data_left_ between calls.
std::size_t ReplyReader::Take(std::span<const std::uint8_t> bytes, std::string* fault) {
    std::size_t used = 0;
    while (used < bytes.size() && !whole()) {
        const std::size_t left = bytes.size() - used;
        if (fixed_.size() < request_->reply) {
            const std::size_t part = std::min(request_->reply - fixed_.size(), left);
            fixed_.insert(fixed_.end(), bytes.begin() + used, bytes.begin() + used + part);
            used += part;
            // Holds only for the piece that completes the header: without that piece fixed_ was
            // still too short. A wrong header is thus reported before the rest of the fixed part
            // arrives.
            if (fixed_.size() >= kHeaderSize && fixed_.size() - part < kHeaderSize) {
                if (GetBe32(fixed_.data()) != code::ReplyTo(request_->code) ||
                    GetBe16(fixed_.data() + 4) != request_->reply) {
                    *fault = "the reply's header does not answer the request";
                    return used;
                }
            }
            if (fixed_.size() == request_->reply) {
                *fault = CheckFixedPart();
                if (!fault->empty()) {
                    return used;
                }
                // Only a read has data behind its fixed part, as many bytes as its result; a
                // failed read's -1 becomes 0.
                data_left_ = request_->code == code::kRead
                                 ? static_cast<std::size_t>(std::max(result(), 0))
                                 : 0;
            }
        } else {
            // The data is counted, not kept: with 512 bytes due and 200 at hand, 312 remain for
            // the next call.
            const std::size_t part = std::min(data_left_, left);
            data_left_ -= part;
            used += part;
        }
    }
    return used;
}

std::int32_t ReplyReader::result() const {
    // Needs the four bytes behind the header to be present; Take asks for the result only once the
    // fixed part is full.
    return static_cast<std::int32_t>(GetBe32(fixed_.data() + kHeaderSize));
}

std::string ReplyReader::CheckFixedPart() const {
    if (request_->code != code::kRead) {
        return "";
    }
    const std::int32_t count = static_cast<std::int32_t>(GetBe32(fixed_.data() + 10));
    // Both copies of the count must agree, and a read may not return more than kBufSize even if
    // the request asked for more.
    const std::int64_t most = std::min<std::int64_t>(request_->count, kBufSize);
    if (count != result() || result() < -1 || result() > most) {
        return "the read reply's count is out of range or differs between its fields";
    }
    return "";
}

std::string CheckResult(const Request& request, std::int32_t result, TargetFiles& files) {
    switch (request.code) {
        case code::kOpen:
            return CheckOpen(request, result, files);
        case code::kClose: {
            // Looked up before Close changes the record, as the verdict below needs the earlier
            // state. The record is closed whatever the result, and -1 is accepted even for a
            // descriptor that was held.
            const bool held = files.Holds(request.fd);
            files.Close(request.fd);
            if (result != 0 && result != -1) {
                return "close returned " + Number(result) + ", neither 0 nor -1";
            }
            return held || result == -1
                       ? ""
                       : "a close of a descriptor the target does not hold did not fail";
        }
        case code::kRead:
            return CheckRead(request, result, files);
        case code::kWrite:
            return CheckWrite(request, result, files);
        case code::kLseek:
            if (result < -1) {
                return "lseek returned a position below -1";
            }
            return files.Holds(request.fd) || result == -1
                       ? ""
                       : "an lseek of a descriptor the target does not hold did not fail";
        case code::kDopen:
            return result == 0 || result == 16 ? "" : "dopen returned neither 0 nor 16";
        case code::kDclose:
            return result == 1 ? "" : "dclose did not return 1";
        case code::kDread:
            return result == 0 || result == 1 ? "" : "dread returned neither 0 nor 1";
        // Requests without a rule of their own pass with any result.
        default:
            return "";
    }
}

}  // namespace quorvel::fuzz
