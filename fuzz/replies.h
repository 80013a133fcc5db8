// The replies as the target reads them: each arrives in as many pieces as
// the socket makes of it and is checked against the request it answers and
// the descriptors the target holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "requests.h"

namespace quorvel::fuzz {

// The target's descriptors as its own replies told it: the ones it holds and
// the flags it opened each with. The link's own record must match.
class TargetFiles {
  public:
    bool Holds(std::int32_t fd) const { return flags_.count(fd) != 0; }
    // The link opens for writing only, never for both, when the target asks
    // for writing; otherwise for reading only. The dump orders do not change
    // that.
    bool Writable(std::int32_t fd) const;
    void Open(std::int32_t fd, std::uint32_t flags) { flags_[fd] = flags; }
    void Close(std::int32_t fd) { flags_.erase(fd); }
    std::set<int> Held() const;

  private:
    std::map<std::int32_t, std::uint32_t> flags_;
};

class ReplyReader {
  public:
    explicit ReplyReader(const Request& request) : request_(&request) {}

    // Takes the bytes of `bytes` that belong to this reply, and no more;
    // returns how many it took. `fault` is set when the reply is malformed.
    std::size_t Take(std::span<const std::uint8_t> bytes, std::string* fault);
    bool begun() const { return !fixed_.empty(); }
    bool whole() const { return fixed_.size() == request_->reply && data_left_ == 0; }
    std::int32_t result() const;

  private:
    std::string CheckFixedPart() const;

    const Request* request_;
    std::vector<std::uint8_t> fixed_;
    std::size_t data_left_ = 0;
};

// Empty when a whole reply's result fits the request and the descriptors the
// target held; otherwise the fault. Applies an open's or a close's effect to
// `files`.
std::string CheckResult(const Request& request, std::int32_t result, TargetFiles& files);

}  // namespace quorvel::fuzz
