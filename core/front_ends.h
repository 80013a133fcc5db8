// The owner's local socket and the front ends attached through it: taking
// them, reading what they send, and sending them what they are owed. Only
// the transport: what the messages mean is the owner's business.
//
// Nothing here ever waits: front ends are read and written when their
// sockets are ready, and one that falls behind is dropped, so a slow reader
// never slows the link. A front end is forgotten only in Sweep, which the
// owner calls between steps, never while a command it asked for is on the
// stack.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/driver.h"
#include "platform/local_channel.h"
#include "platform/process.h"

namespace quorvel {

// What an attached front end may have waiting for it before it is dropped.
inline constexpr std::size_t kAttachedBacklog = 8 * 1024 * 1024;
// How many front ends may attach at once.
inline constexpr std::size_t kMostAttached = 16;

class FrontEnds {
  public:
    using Clock = std::chrono::steady_clock;

    struct FrontEnd {
        std::uint32_t key = 0;  // never reused while the owner lives
        platform::ProcessId pid = 0;
        bool greeted = false;

        FrontEnd() : channel(kAttachedBacklog) {}

      private:
        friend class FrontEnds;
        platform::LocalChannel channel;
        // Refused or dropped: nothing more is read from it or sent to it
        // but its last message, and it is closed once that is out.
        bool leaving = false;
        // When it is closed whatever it still holds: a front end that never
        // says hello, or never takes its last message.
        std::optional<Clock::time_point> close_by;
    };
    // A message read from a front end, hello included.
    using Take = std::function<void(FrontEnd&, std::string_view)>;
    // A front end that broke the framing: a length over the bound, or its
    // end in the middle of a message.
    using Fault = std::function<void(FrontEnd&)>;

    FrontEnds() = default;
    ~FrontEnds();
    FrontEnds(const FrontEnds&) = delete;
    FrontEnds& operator=(const FrontEnds&) = delete;

    // Listens at `path` in a folder of the user's alone, after removing the
    // socket an owner that ended left there (`remove_stale`). False, with
    // the reason, when another owner answers there already or it cannot.
    bool Listen(const std::string& path, const std::function<void()>& remove_stale,
                std::string* error);
    bool listening() const { return listener_ != platform::kNoSocket; }
    void StopListening();

    // Takes front ends that connected, refusing those of other users and,
    // with the message `full` makes, those past the limit; then reads what
    // the others sent, a few messages each, and hands each to `take`, or
    // to `fault` one that cannot be read on. Never waits.
    void Serve(const Take& take, const Fault& fault, const std::function<std::string()>& full);
    // Queues `message` for a front end that is neither leaving nor gone.
    void Send(FrontEnd& front_end, std::string_view message);
    // The same for every greeted front end.
    void SendAll(const std::string& message);
    // Welcomed: its hello deadline is over.
    void Greeted(FrontEnd& front_end) {
        front_end.greeted = true;
        front_end.close_by.reset();
    }
    // Its last message, sent before anything else it was still owed is
    // thrown away; then it is closed.
    void Dismiss(FrontEnd& front_end, std::string last);
    // Sends what is queued, as far as the sockets take it, and closes those
    // whose time has come.
    void Flush();
    // Forgets the front ends that are closed, telling `gone` of each.
    void Sweep(const std::function<void(const FrontEnd&)>& gone);

    std::size_t size() const { return front_ends_.size(); }
    // Adds what to watch until the next Serve to `watches`: the listener,
    // the front ends that are read, and those that have something to send.
    void AddWatches(std::vector<Driver::Watch>* watches) const;
    std::optional<Clock::time_point> NextDeadline() const;
    FrontEnd* Find(std::uint32_t key);

  private:
    void Accept(const std::function<std::string()>& full);
    void Read(FrontEnd& front_end, const Take& take, const Fault& fault);
    void FlushOne(FrontEnd& front_end);
    void Close(FrontEnd& front_end);

    platform::SocketHandle listener_ = platform::kNoSocket;
    std::list<FrontEnd> front_ends_;
    std::uint32_t next_key_ = 1;
};

}  // namespace quorvel
