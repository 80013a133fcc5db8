#include "front_ends.h"

#include <unistd.h>

#include <cerrno>

#include "core/owner_messages.h"
#include "platform/hostfile.h"
#include "platform/local_socket.h"

namespace quorvel {
namespace {

// Messages read from one front end before the others get a turn.
constexpr int kMessagesPerTurn = 64;
// How long a front end that connected may take to say hello, and how long
// a refused or dropped one has to take its last message.
constexpr auto kHelloPatience = std::chrono::seconds(5);
constexpr auto kLastWordPatience = std::chrono::seconds(2);
// Unread messages thrown away before a front end is closed: more than a
// socket's room holds of the smallest.
constexpr int kMostUnreadTaken = 4096;

}  // namespace

FrontEnds::~FrontEnds() {
    for (FrontEnd& front_end : front_ends_) {
        Close(front_end);
    }
    StopListening();
}

bool FrontEnds::Listen(const std::string& path, const std::function<void()>& remove_stale,
                       std::string* error) {
    int failure = 0;
    listener_ = platform::ListenLocal(path, &failure);
    if (listener_ == platform::kNoSocket && failure == EADDRINUSE) {
        // A socket left by an owner that ended without removing it takes
        // no connections; one that takes them belongs to a live owner.
        int refused = 0;
        const platform::SocketHandle live = platform::ConnectLocal(path, &refused);
        if (live != platform::kNoSocket || refused == EAGAIN) {
            if (live != platform::kNoSocket) {
                platform::CloseSocket(live);
            }
            *error = "another Quorvel already answers on " + path;
            return false;
        }
        remove_stale();
        listener_ = platform::ListenLocal(path, &failure);
    }
    if (listener_ == platform::kNoSocket) {
        *error = "cannot listen on " + path + ": " + platform::ErrorText(failure);
        return false;
    }
    return true;
}

void FrontEnds::StopListening() {
    if (listening()) {
        platform::CloseSocket(listener_);
        listener_ = platform::kNoSocket;
    }
}

void FrontEnds::Serve(const Take& take, const std::function<std::string()>& full) {
    if (listening()) {
        Accept(full);
    }
    for (FrontEnd& front_end : front_ends_) {
        if (front_end.socket != platform::kNoSocket && !front_end.leaving) {
            Read(front_end, take);
        }
    }
}

void FrontEnds::Accept(const std::function<std::string()>& full) {
    for (;;) {
        const platform::SocketHandle socket = platform::AcceptLocal(listener_);
        if (socket == platform::kNoSocket) {
            return;
        }
        platform::Peer peer;
        // The folder already keeps other users out; the kernel's word on who
        // connected is checked all the same.
        if (!platform::PeerOf(socket, &peer) || peer.uid != geteuid()) {
            platform::CloseSocket(socket);
            continue;
        }
        FrontEnd& front_end = front_ends_.emplace_back();
        front_end.key = next_key_++;
        front_end.socket = socket;
        front_end.pid = peer.pid;
        front_end.close_by = Clock::now() + kHelloPatience;
        platform::KeepRoomForLastMessage(socket);
        if (front_ends_.size() > kMostAttached) {
            Dismiss(front_end, full());
        }
    }
}

void FrontEnds::Read(FrontEnd& front_end, const Take& take) {
    std::string message;
    for (int taken = 0;
         taken < kMessagesPerTurn && !front_end.leaving && front_end.socket != platform::kNoSocket;
         ++taken) {
        const long got = platform::ReceiveMessage(front_end.socket, &message);
        if (got < 0 && (errno == EAGAIN || errno == EINTR)) {
            return;
        }
        if (got <= 0) {
            Close(front_end);
            return;
        }
        take(front_end, message);
    }
}

void FrontEnds::Send(FrontEnd& front_end, std::string message) {
    if (front_end.socket == platform::kNoSocket || front_end.leaving) {
        return;
    }
    if (front_end.queued + message.size() > kAttachedBacklog) {
        Dismiss(front_end, MessageWriter(OwnerKind::kDropped)
                               .Text("it did not read the target's output fast enough")
                               .Take());
        return;
    }
    front_end.queued += message.size();
    front_end.queue.push_back(std::move(message));
    if (front_end.queue.size() == 1) {
        FlushOne(front_end);
    }
}

void FrontEnds::SendAll(const std::string& message) {
    for (FrontEnd& front_end : front_ends_) {
        if (front_end.greeted) {
            Send(front_end, message);
        }
    }
}

void FrontEnds::Dismiss(FrontEnd& front_end, std::string last) {
    if (front_end.socket == platform::kNoSocket || front_end.leaving) {
        return;
    }
    front_end.leaving = true;
    front_end.queue.clear();
    front_end.queued = 0;
    front_end.close_by = Clock::now() + kLastWordPatience;
    if (!last.empty()) {
        // What it was owed before may fill its socket still: the room kept
        // back at its start takes this one message whatever it holds.
        platform::UseRoomForLastMessage(front_end.socket);
        front_end.queued = last.size();
        front_end.queue.push_back(std::move(last));
    }
    FlushOne(front_end);
}

void FrontEnds::Flush() {
    const Clock::time_point now = Clock::now();
    for (FrontEnd& front_end : front_ends_) {
        FlushOne(front_end);
        if (front_end.socket != platform::kNoSocket && front_end.close_by &&
            now >= *front_end.close_by) {
            Close(front_end);
        }
    }
}

void FrontEnds::FlushOne(FrontEnd& front_end) {
    while (front_end.socket != platform::kNoSocket && !front_end.queue.empty()) {
        const long sent = platform::SendMessage(front_end.socket, front_end.queue.front());
        if (sent < 0 && (errno == EAGAIN || errno == EINTR)) {
            return;
        }
        if (sent < 0) {
            Close(front_end);
            return;
        }
        front_end.queued -= front_end.queue.front().size();
        front_end.queue.pop_front();
    }
    if (front_end.leaving && front_end.queue.empty()) {
        Close(front_end);
    }
}

void FrontEnds::Close(FrontEnd& front_end) {
    if (front_end.socket == platform::kNoSocket) {
        return;
    }
    platform::DiscardUnread(front_end.socket, kMostUnreadTaken);
    platform::CloseSocket(front_end.socket);
    front_end.socket = platform::kNoSocket;
}

void FrontEnds::Sweep(const std::function<void(const FrontEnd&)>& gone) {
    for (auto it = front_ends_.begin(); it != front_ends_.end();) {
        if (it->socket == platform::kNoSocket) {
            gone(*it);
            it = front_ends_.erase(it);
        } else {
            ++it;
        }
    }
}

std::vector<Driver::Watch> FrontEnds::Watches() const {
    std::vector<Driver::Watch> watches;
    if (listening()) {
        watches.push_back({listener_, false});
    }
    for (const FrontEnd& front_end : front_ends_) {
        if (front_end.socket == platform::kNoSocket) {
            continue;
        }
        // One that is leaving is not read: watched for reading, it would
        // wake the owner for what it never takes.
        if (!front_end.leaving) {
            watches.push_back({front_end.socket, false});
        }
        if (!front_end.queue.empty()) {
            watches.push_back({front_end.socket, true});
        }
    }
    return watches;
}

std::optional<FrontEnds::Clock::time_point> FrontEnds::NextDeadline() const {
    std::optional<Clock::time_point> next;
    for (const FrontEnd& front_end : front_ends_) {
        if (front_end.socket != platform::kNoSocket && front_end.close_by &&
            (!next || *front_end.close_by < *next)) {
            next = front_end.close_by;
        }
    }
    return next;
}

FrontEnds::FrontEnd* FrontEnds::Find(std::uint32_t key) {
    for (FrontEnd& front_end : front_ends_) {
        if (front_end.key == key && front_end.socket != platform::kNoSocket) {
            return &front_end;
        }
    }
    return nullptr;
}

}  // namespace quorvel
