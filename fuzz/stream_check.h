// What the request service owes the target, checked after every ServeRequest
// call while the stream arrives in pieces: the link takes each request's
// bytes exactly, no byte of the next before it has answered this one; it
// answers each request that needs it with exactly one well-framed reply, in
// order, whose result fits the request and the descriptors the target holds;
// it says it served a request exactly when it did; it drops the connection
// only for a cause (an unknown code, the end of the stream, a reply that
// cannot go out, a request that outlived its deadline) and always for those;
// and between steps it waits for what it needs and nothing else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "link/poll_wait.h"
#include "replies.h"
#include "requests.h"
#include "sandbox.h"

namespace quorvel::fuzz {

// What one ServeRequest call left behind, as the harness sees it.
struct Call {
    int result = 0;
    std::int64_t now = 0;                   // the link's clock, which stands still within a step
    std::size_t delivered = 0;              // stream bytes the target has sent
    bool ended = false;                     // the target has shut its side: no more bytes come
    bool dropped = false;                   // the link closed the connection
    std::size_t taken = 0;                  // stream bytes the link has taken; unknown once dropped
    std::span<const std::uint8_t> replies;  // reply bytes sent since the last call
    const std::set<int>* link_fds = nullptr;  // the link's record of the target's descriptors
    std::uint8_t dir_more = 0;
};

// The link between two poll steps: its last call changed nothing.
struct Rest {
    bool reading = true;  // the target takes replies
    std::size_t delivered = 0;
    bool ended = false;
    PollWait wait;
};

class StreamCheck {
  public:
    // `deaf`: the target takes no replies at all; every reply fails to go out.
    StreamCheck(std::span<const std::uint8_t> stream, bool deaf, const Sandbox& sandbox);

    // Empty when all is as it must be; otherwise the fault.
    std::string AfterCall(const Call& call);
    std::string AtRest(const Rest& rest) const;

    // Where the request in hand begins in the stream.
    std::size_t at() const { return Current().start; }

  private:
    const Request& Current() const { return requests_[current_]; }
    bool Late(std::int64_t now) const;
    std::string Took(const Call& call);
    std::string Read(const Call& call);
    std::string Kept(const Call& call) const;
    std::string Dropped(const Call& call) const;
    void Finish();

    const std::vector<Request> requests_;
    const bool deaf_;
    const Sandbox& sandbox_;
    std::size_t current_ = 0;
    // The link has taken a byte of the current request, at this time.
    bool started_ = false;
    std::int64_t started_at_ = 0;
    // The current request is taken whole and its reply is due.
    std::optional<ReplyReader> reply_;
    std::size_t taken_ = 0;
    TargetFiles files_;
};

}  // namespace quorvel::fuzz
