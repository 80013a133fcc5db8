/*
 * Follows the link call by call through the list of requests and returns the first fault as text,
 * or an empty string. AfterCall first accounts for the bytes taken, then for the reply bytes sent,
 * and last judges whether the connection was rightly kept or dropped; each stage relies on the
 * state the one before it left. That state covers one request at a time, from its first byte until
 * Finish moves on. AtRest then compares what the link waits for with the same state.
 */
#include "stream_check.h"

#include "link/brevok.h"
#include "link/packet.h"

namespace quorvel::fuzz {
namespace {

std::string Number(std::int64_t value) {
    return std::to_string(value);
}

}  // namespace

StreamCheck::StreamCheck(std::span<const std::uint8_t> stream, bool deaf, const Sandbox& sandbox)
    : requests_(RequestsOf(stream)), deaf_(deaf), sandbox_(sandbox) {}

// The moment the patience runs out already counts as late, matching the deadline AtRest expects.
// With no byte of a request taken, nothing can be late.
bool StreamCheck::Late(std::int64_t now) const {
    return started_ && now - started_at_ >= kRequestPatienceMs;
}

// Runs only for an empty or a fully answered request. Neither ends the list, so there is always a
// next entry to move to.
void StreamCheck::Finish() {
    ++current_;
    started_ = false;
    reply_.reset();
}

std::string StreamCheck::AfterCall(const Call& call) {
    std::string fault;
    // A dropped connection no longer tells how many bytes were taken, so Took is left out and the
    // call must just have returned 1.
    if (call.dropped) {
        fault =
            call.result == 1 ? "" : "ServeRequest returned 0 although it dropped the connection";
    } else {
        fault = Took(call);
    }
    if (fault.empty()) {
        fault = Read(call);
    }
    if (fault.empty()) {
        fault = call.dropped ? Dropped(call) : Kept(call);
    }
    return fault;
}

// The bytes the call took, and what ServeRequest said of them.
std::string StreamCheck::Took(const Call& call) {
    const Request& request = Current();
    if (call.taken < taken_ || call.taken > call.delivered) {
        return "the link's bytes taken went from " + Number(taken_) + " to " + Number(call.taken) +
               " of " + Number(call.delivered) + " sent";
    }
    // The current request changes only once its reply is whole, so reading ahead shows up here:
    // with an end at 40, 44 bytes taken are 4 too many.
    if (call.taken > request.end) {
        return "the link took " + Number(call.taken - request.end) +
               " bytes past the request it had not answered yet";
    }
    // True just for the call that crosses the end. With an end at 40, going from 12 to 40 must
    // return 1; a later call that only sends more of the reply stays at 40 and must return 0.
    const bool whole = taken_ < request.end && call.taken >= request.end;
    if ((call.result == 1) != whole) {
        return whole ? "ServeRequest returned 0 although it took a request whole"
                     : "ServeRequest returned 1 although it took no request whole";
    }
    // Patience runs from the first byte taken, so a pause between requests costs nothing.
    if (call.taken > taken_ && !started_) {
        started_ = true;
        started_at_ = call.now;
    }
    taken_ = call.taken;
    if (!whole) {
        return "";
    }
    switch (request.kind) {
        case Request::Kind::kEmpty:
            Finish();
            return "";
        case Request::Kind::kAnswered:
            // From here a reply is owed, even before its first byte is sent.
            reply_.emplace(request);
            if (request.code == code::kDopen && Sandbox::Lists(request.path) &&
                call.dir_more == 0) {
                return "the listing of the sandbox folder \"" + request.path + "\" found nothing";
            }
            return "";
        // Only an unknown code gets here: a request cut short ends past the stream, and the
        // stream's end has no bytes to take, so neither is ever whole.
        default:
            return "the link kept a connection whose request code is unknown";
    }
}

// The reply bytes the call sent, in order, each to the request it answers.
std::string StreamCheck::Read(const Call& call) {
    std::size_t used = 0;
    while (used < call.replies.size()) {
        const Request& request = Current();
        if (!reply_) {
            // A request taken whole in the call that then gave up may have
            // had part of its reply sent.
            if (!call.dropped || request.kind != Request::Kind::kAnswered ||
                request.end > call.delivered) {
                return "the link sent " + Number(call.replies.size() - used) +
                       " reply bytes that answer no request";
            }
            // Took did not run for a dropped call, so the reader is set up here.
            reply_.emplace(request);
        }
        std::string fault;
        used += reply_->Take(call.replies.subspan(used), &fault);
        // A reply still incomplete is no fault: the reader stays and the next call's bytes go on
        // from there.
        if (!fault.empty() || !reply_->whole()) {
            return fault;
        }
        const std::int32_t result = reply_->result();
        fault = CheckResult(request, result, files_);
        if (!fault.empty()) {
            return fault;
        }
        // The link runs in this process, so the descriptor in its reply can be looked up directly.
        if (request.code == code::kOpen && result >= 0 && !sandbox_.Holds(result)) {
            return "the target opened descriptor " + Number(result) + " outside the sandbox folder";
        }
        Finish();
    }
    return "";
}

// The link kept the connection: it must have had no cause to drop it.
std::string StreamCheck::Kept(const Call& call) const {
    if (deaf_ && reply_) {
        return "the link kept a connection whose reply could not be sent";
    }
    if (Late(call.now)) {
        return "the link kept a request " + Number(call.now - started_at_) +
               " ms after it took its first byte";
    }
    // Compared only when no reply is owed: until an open's or a close's reply is whole, the link
    // may know of a change the target has not been told.
    if (!reply_ && files_.Held() != *call.link_fds) {
        return "the link's record of the target's descriptors differs from what its replies "
               "told the target";
    }
    return "";
}

// Read may have finished a request in this same call, so the one judged here is the one the link
// gave up on. An unknown code excuses a drop once its header has been sent, a stream cut short or
// over once it has ended, and an answered request when the target is deaf; lateness excuses any.
std::string StreamCheck::Dropped(const Call& call) const {
    const Request& request = Current();
    bool cause = Late(call.now);
    switch (request.kind) {
        case Request::Kind::kUnknown:
            cause = cause || call.delivered >= request.start + kHeaderSize;
            break;
        case Request::Kind::kCutShort:
        case Request::Kind::kStreamEnd:
            cause = cause || call.ended;
            break;
        case Request::Kind::kAnswered:
            cause = cause || (deaf_ && request.end <= call.delivered);
            break;
        case Request::Kind::kEmpty:
            break;
    }
    if (!cause) {
        return "the link dropped the connection without cause";
    }
    // Once a reply has begun, only lateness excuses leaving it unfinished.
    if (reply_ && reply_->begun() && !Late(call.now)) {
        return "the link dropped the connection in the middle of a reply";
    }
    return "";
}

std::string StreamCheck::AtRest(const Rest& rest) const {
    if (rest.ended) {
        return "the link keeps the connection after the stream ended";
    }
    // A reply may be left waiting only while the target has stopped reading, and the link must
    // then be waiting for room to send.
    if (reply_) {
        if (rest.reading) {
            return "a reply waits although the target takes replies";
        }
        if (rest.wait.replying == platform::kNoSocket) {
            return "a reply waits, but the link does not wait for the socket to take more";
        }
    } else {
        if (taken_ != rest.delivered) {
            return "the link leaves " + Number(rest.delivered - taken_) +
                   " bytes unread with nothing else to wait for";
        }
        if (rest.wait.request == platform::kNoSocket) {
            return "the link does not wait for the next request";
        }
        if (rest.wait.replying != platform::kNoSocket) {
            return "the link waits to send a reply it does not have";
        }
    }
    // Cut to 32 bits like the clock the link is given, so the two compare equal. Without a started
    // request both must be empty.
    const std::optional<std::int32_t> deadline =
        started_ ? std::optional(static_cast<std::int32_t>(started_at_ + kRequestPatienceMs))
                 : std::nullopt;
    if (rest.wait.deadline != deadline) {
        const auto text = [](std::optional<std::int32_t> time) {
            return time ? Number(*time) : std::string("none");
        };
        return "the link's next deadline is " + text(rest.wait.deadline) + ", not " +
               text(deadline);
    }
    return "";
}

}  // namespace quorvel::fuzz
