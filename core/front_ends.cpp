#include "front_ends.h"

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
    if (listener_ == platform::kNoSocket && platform::LocalAddressTaken(failure)) {
        // A socket left by an owner that ended without removing it takes
        // no connections; one that takes them belongs to a live owner.
        int refused = 0;
        const platform::SocketHandle live = platform::ConnectLocal(path, &refused);
        if (live != platform::kNoSocket || platform::LocalListenerBusy(refused)) {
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

void FrontEnds::Serve(const Take& take, const Fault& fault,
                      const std::function<std::string()>& full) {
    if (listening()) {
        Accept(full);
    }
    for (FrontEnd& front_end : front_ends_) {
        if (front_end.channel.open() && !front_end.leaving) {
            Read(front_end, take, fault);
        }
    }
}

void FrontEnds::Accept(const std::function<std::string()>& full) {
    for (;;) {
        const platform::SocketHandle socket = platform::AcceptLocal(listener_);
        if (socket == platform::kNoSocket) {
            return;
        }
        // The folder already keeps other users out; the kernel's word on who
        // connected is checked all the same.
        platform::ProcessId pid = 0;
        if (!platform::PeerIsThisUser(socket, &pid)) {
            platform::CloseSocket(socket);
            continue;
        }
        FrontEnd& front_end = front_ends_.emplace_back();
        front_end.key = next_key_++;
        front_end.channel.Adopt(socket);
        front_end.pid = pid;
        front_end.close_by = Clock::now() + kHelloPatience;
        if (front_ends_.size() > kMostAttached) {
            Dismiss(front_end, full());
        }
    }
}

void FrontEnds::Read(FrontEnd& front_end, const Take& take, const Fault& fault) {
    std::string_view message;
    for (int taken = 0; taken < kMessagesPerTurn && !front_end.leaving && front_end.channel.open();
         ++taken) {
        switch (front_end.channel.Receive(&message)) {
            case platform::LocalChannel::Got::kMessage:
                take(front_end, message);
                break;
            case platform::LocalChannel::Got::kNothing:
                return;
            case platform::LocalChannel::Got::kEnded:
                Close(front_end);
                return;
            case platform::LocalChannel::Got::kFault:
                fault(front_end);
                // Whatever it was told, nothing more of it is read.
                if (!front_end.leaving) {
                    Close(front_end);
                }
                return;
        }
    }
}

void FrontEnds::Send(FrontEnd& front_end, std::string_view message) {
    if (!front_end.channel.open() || front_end.leaving) {
        return;
    }
    switch (front_end.channel.Send(message)) {
        case platform::LocalChannel::Sent::kTaken:
            return;
        case platform::LocalChannel::Sent::kFull:
            Dismiss(front_end, MessageWriter(OwnerKind::kDropped)
                                   .Text("it did not read the target's output fast enough")
                                   .Take());
            return;
        case platform::LocalChannel::Sent::kBroken:
            Close(front_end);
            return;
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
    if (!front_end.channel.open() || front_end.leaving) {
        return;
    }
    front_end.leaving = true;
    front_end.close_by = Clock::now() + kLastWordPatience;
    // What it was owed and has not begun to go out is thrown away; the
    // message under way still goes, or the last word would not read.
    if (last.empty()) {
        front_end.channel.Withdraw();
    } else if (front_end.channel.SendLast(last) == platform::LocalChannel::Sent::kBroken) {
        Close(front_end);
        return;
    }
    FlushOne(front_end);
}

void FrontEnds::Flush() {
    const Clock::time_point now = Clock::now();
    for (FrontEnd& front_end : front_ends_) {
        FlushOne(front_end);
        if (front_end.channel.open() && front_end.close_by && now >= *front_end.close_by) {
            Close(front_end);
        }
    }
}

void FrontEnds::FlushOne(FrontEnd& front_end) {
    if (!front_end.channel.open()) {
        return;
    }
    if (!front_end.channel.Flush()) {
        Close(front_end);
        return;
    }
    if (front_end.leaving && front_end.channel.unsent() == 0) {
        Close(front_end);
    }
}

void FrontEnds::Close(FrontEnd& front_end) {
    front_end.channel.Close();
}

void FrontEnds::Sweep(const std::function<void(const FrontEnd&)>& gone) {
    for (auto it = front_ends_.begin(); it != front_ends_.end();) {
        if (!it->channel.open()) {
            gone(*it);
            it = front_ends_.erase(it);
        } else {
            ++it;
        }
    }
}

void FrontEnds::AddWatches(std::vector<Driver::Watch>* watches) const {
    if (listening()) {
        watches->push_back({listener_, false});
    }
    for (const FrontEnd& front_end : front_ends_) {
        if (!front_end.channel.open()) {
            continue;
        }
        // One that is leaving is not read: watched for reading, it would
        // wake the owner for what it never takes.
        if (!front_end.leaving) {
            watches->push_back({front_end.channel.socket(), false});
        }
        if (front_end.channel.unsent() > 0) {
            watches->push_back({front_end.channel.socket(), true});
        }
    }
}

std::optional<FrontEnds::Clock::time_point> FrontEnds::NextDeadline() const {
    std::optional<Clock::time_point> next;
    for (const FrontEnd& front_end : front_ends_) {
        if (front_end.channel.open() && front_end.close_by &&
            (!next || *front_end.close_by < *next)) {
            next = front_end.close_by;
        }
    }
    return next;
}

FrontEnds::FrontEnd* FrontEnds::Find(std::uint32_t key) {
    for (FrontEnd& front_end : front_ends_) {
        if (front_end.key == key && front_end.channel.open()) {
            return &front_end;
        }
    }
    return nullptr;
}

}  // namespace quorvel
