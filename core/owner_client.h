// A front end's side of the owner's socket: finds the owner of the link,
// says hello for a target, asks for commands and takes what the owner
// sends, one message at a time.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "core/owner_messages.h"
#include "platform/local_channel.h"

namespace quorvel {

class OwnerClient {
  public:
    enum class Found {
        kNone,      // no owner listens
        kAttached,  // the owner took us for our target
        kRefused,   // the owner holds another target, or too many are attached
        kSilent,    // something listens but did not answer in time
    };

    OwnerClient();
    ~OwnerClient();
    OwnerClient(const OwnerClient&) = delete;
    OwnerClient& operator=(const OwnerClient&) = delete;

    // Connects to the owner in `folder` and says hello for `target`, as
    // `name` (what the owner calls this front end to others), waiting at
    // most `patience` for the answer. An empty `target` takes whichever the
    // owner holds: a file handed on from a file manager.
    Found Attach(const std::string& folder, const std::string& target, const std::string& name,
                 std::chrono::milliseconds patience);
    // What the owner said of itself, and why it refused.
    const OwnerIdentity& owner() const { return owner_; }
    const std::string& refusal() const { return refusal_; }

    // Sends a command, giving it the next id; false when the owner is gone
    // or did not take it within a second.
    bool Ask(OwnerCommand& command);
    // The next message the owner sent, without waiting; nothing when none
    // waits. ended() says when the owner went away.
    std::optional<std::string> Next();
    bool ended() const { return !channel_.open(); }
    // Readable exactly while the owner has sent more than Next gave.
    platform::SocketHandle socket() const { return channel_.socket(); }
    void Close();

  private:
    // What it asks goes one message at a time: only the one under way waits.
    platform::LocalChannel channel_;
    OwnerIdentity owner_;
    std::string refusal_;
    std::uint32_t next_id_ = 1;
};

// What an owner that does not answer left in `folder` about itself: its
// process and target, if it said.
std::optional<OwnerIdentity> OwnerLeftWord(const std::string& folder);

}  // namespace quorvel
