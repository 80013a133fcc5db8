#include "local_channel.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "local_socket.h"

namespace quorvel::platform {
namespace {

// Unread bytes taken before a close: more than the system lets a peer have
// in a local socket unread.
constexpr std::size_t kMostDiscarded = 1 << 20;
// A buffer that grew this large for a peer that fell behind is let go once
// it empties, rather than kept for the connection's life.
constexpr std::size_t kKeptRoom = 256 * 1024;
// Messages up to this size go out of the buffer's room, larger ones from
// where they are.
constexpr std::size_t kCopiedMessage = 4096;

void PutLength(std::size_t length, char* out) {
    for (std::size_t i = 0; i < kLocalLengthBytes; ++i) {
        out[i] = static_cast<char>((length >> (8 * i)) & 0xFF);
    }
}

std::size_t LengthAt(const char* in) {
    std::uint32_t length = 0;
    for (std::size_t i = 0; i < kLocalLengthBytes; ++i) {
        length |= static_cast<std::uint32_t>(static_cast<unsigned char>(in[i])) << (8 * i);
    }
    return length;
}

}  // namespace

void LocalChannel::Adopt(SocketHandle s) {
    Close();
    socket_ = s;
    if (s != kNoSocket) {
        KeepRoomForLastMessage(s);
    }
    have_ = 0;
    faulted_ = false;
    out_.clear();
    sent_ = boundary_ = 0;
}

LocalChannel::Got LocalChannel::Receive(std::string_view* message) {
    if (faulted_) {
        return Got::kFault;
    }
    if (socket_ == kNoSocket) {
        return Got::kEnded;
    }
    for (;;) {
        char* into;
        std::size_t want;
        if (have_ < kLocalLengthBytes) {
            into = length_bytes_ + have_;
            want = kLocalLengthBytes - have_;
        } else if (have_ - kLocalLengthBytes < length_) {
            into = body_.data() + (have_ - kLocalLengthBytes);
            want = length_ - (have_ - kLocalLengthBytes);
        } else {
            // Whole: the next Receive begins the next message.
            *message = std::string_view(body_.data(), length_);
            have_ = 0;
            return Got::kMessage;
        }
        // Never past the end of this message: what follows stays in the
        // socket, which stays readable for it.
        const long got = ReadLocal(socket_, into, want);
        if (got == kLocalWouldBlock) {
            return Got::kNothing;
        }
        if (got == 0 && have_ > 0) {
            faulted_ = true;
            return Got::kFault;
        }
        if (got <= 0) {
            return Got::kEnded;
        }
        const bool had_length = have_ >= kLocalLengthBytes;
        have_ += static_cast<std::size_t>(got);
        if (!had_length && have_ == kLocalLengthBytes) {
            length_ = LengthAt(length_bytes_);
            if (length_ > kLargestLocalMessage) {
                faulted_ = true;
                return Got::kFault;
            }
            if (body_.size() < length_) {
                body_.resize(length_);
            }
        }
    }
}

LocalChannel::Sent LocalChannel::Send(std::string_view message) {
    if (unsent() + kLocalLengthBytes + message.size() > most_unsent_) {
        return Sent::kFull;
    }
    return Queue(message);
}

LocalChannel::Sent LocalChannel::SendLast(std::string_view message) {
    Withdraw();
    if (socket_ != kNoSocket) {
        UseRoomForLastMessage(socket_);
    }
    return Queue(message);
}

LocalChannel::Sent LocalChannel::Queue(std::string_view message) {
    if (socket_ == kNoSocket || message.size() > kLargestLocalMessage) {
        return Sent::kBroken;
    }
    char length[kLocalLengthBytes];
    PutLength(message.size(), length);
    if (unsent() > 0) {
        out_.append(length, sizeof length);
        out_.append(message);
        return Flush() ? Sent::kTaken : Sent::kBroken;
    }
    // Nothing waits: a small message is put behind its length in the
    // buffer's room, one plain write being cheaper than one of two parts; a
    // large one goes straight from where it is.
    long sent;
    if (message.size() <= kCopiedMessage) {
        out_.append(length, sizeof length);
        out_.append(message);
        sent = WriteLocal(socket_, out_.data(), out_.size(), nullptr, 0);
        out_.clear();
    } else {
        sent = WriteLocal(socket_, length, sizeof length, message.data(), message.size());
    }
    if (sent == kLocalBroken) {
        return Sent::kBroken;
    }
    const std::size_t gone = sent > 0 ? static_cast<std::size_t>(sent) : 0;
    const std::size_t whole = sizeof length + message.size();
    if (gone == whole) {
        return Sent::kTaken;
    }
    out_.clear();
    sent_ = 0;
    if (gone < sizeof length) {
        out_.append(length + gone, sizeof length - gone);
        out_.append(message);
    } else {
        out_.append(message.substr(gone - sizeof length));
    }
    // Begun, it ends where the buffer does; else it begins the buffer.
    boundary_ = gone > 0 ? out_.size() : 0;
    return Sent::kTaken;
}

bool LocalChannel::Flush() {
    while (socket_ != kNoSocket && unsent() > 0) {
        const long sent = WriteLocal(socket_, out_.data() + sent_, unsent(), nullptr, 0);
        if (sent == kLocalWouldBlock) {
            break;
        }
        if (sent < 0) {
            return false;
        }
        Advance(static_cast<std::size_t>(sent));
    }
    if (unsent() == 0) {
        if (out_.capacity() > kKeptRoom) {
            std::string().swap(out_);
        }
        out_.clear();
        sent_ = boundary_ = 0;
    } else if (sent_ > kKeptRoom && sent_ > out_.size() / 2) {
        // What went out is dropped only once it is most of the buffer, so
        // each byte is moved a few times at most.
        out_.erase(0, sent_);
        boundary_ -= sent_;
        sent_ = 0;
    }
    return socket_ != kNoSocket;
}

void LocalChannel::Advance(std::size_t count) {
    sent_ += count;
    // Messages after the boundary are whole: their lengths lead it on to
    // the end of the one under way.
    while (boundary_ < sent_) {
        boundary_ += kLocalLengthBytes + LengthAt(out_.data() + boundary_);
    }
}

void LocalChannel::Withdraw() {
    out_.resize(boundary_);
    if (unsent() == 0) {
        out_.clear();
        sent_ = boundary_ = 0;
    }
}

void LocalChannel::Close() {
    if (socket_ == kNoSocket) {
        return;
    }
    DiscardUnread(socket_, kMostDiscarded);
    CloseSocket(socket_);
    socket_ = kNoSocket;
    out_.clear();
    sent_ = boundary_ = 0;
}

}  // namespace quorvel::platform
