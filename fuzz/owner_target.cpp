#include "owner_target.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "link/packet.h"
#include "owner_fault.h"

namespace quorvel::fuzz {
namespace {

// A loader asks one request at a time; a few more wait behind it.
constexpr std::size_t kMostQueued = 4;
constexpr std::uint32_t kReadOnly = 0x0001;
constexpr std::uint32_t kWriteCreate = 0x0202;
constexpr std::uint32_t kReadBytes = 2048;
constexpr std::size_t kWriteBytes = 16;

// Closed with a reset, so neither side is left in TIME_WAIT: a long run
// makes millions of connections on one port.
void Reset(int fd) {
    const linger abort_close{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort_close, sizeof abort_close);
    close(fd);
}

std::uint32_t CodeOf(Target::Ask ask) {
    switch (ask) {
        case Target::Ask::kOpenRead:
        case Target::Ask::kOpenWrite:
            return code::kOpen;
        case Target::Ask::kRead:
            return code::kRead;
        case Target::Ask::kWrite:
            return code::kWrite;
        case Target::Ask::kClose:
            return code::kClose;
    }
    return 0;
}

}  // namespace

Commands& Commands::operator+=(const Commands& more) {
    reset += more.reset;
    poweroff += more.poweroff;
    exec += more.exec;
    dump += more.dump;
    vu += more.vu;
    return *this;
}

Target::~Target() {
    if (connection_ >= 0) {
        Reset(connection_);
    }
}

void Target::Serve() {
    for (;;) {
        const int fd = accept4(world_.listener(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            break;
        }
        if (away_) {
            Reset(fd);
            continue;
        }
        // The link makes one connection at a time: a new one means it gave
        // up the old.
        Drop();
        connection_ = fd;
    }
    if (connection_ >= 0) {
        ReadReplies();
    }
    if (connection_ >= 0 && !awaiting_ && !queued_.empty()) {
        const Request request = std::move(queued_.front());
        queued_.pop_front();
        Send(request);
    }
}

void Target::Drop() {
    if (connection_ >= 0) {
        Reset(connection_);
        connection_ = -1;
    }
    Forget();
}

void Target::Forget() {
    queued_.clear();
    awaiting_ = false;
    reply_.clear();
    data_left_ = 0;
    last_fd_ = -1;
}

void Target::SetAway(bool away) {
    away_ = away;
    if (away) {
        Drop();
    }
}

void Target::Queue(Ask ask, const std::string& path) {
    if (queued_.size() < kMostQueued) {
        queued_.push_back({ask, path});
    }
}

void Target::Send(const Request& request) {
    std::vector<std::uint8_t> packet(kHeaderSize);
    const auto word = [&packet](std::uint32_t value) {
        packet.resize(packet.size() + 4);
        PutBe32(packet.data() + packet.size() - 4, value);
    };
    const auto fd = static_cast<std::uint32_t>(last_fd_);
    switch (request.ask) {
        case Ask::kOpenRead:
        case Ask::kOpenWrite:
            word(request.ask == Ask::kOpenRead ? kReadOnly : kWriteCreate);
            packet.resize(packet.size() + kPathField, 0);
            std::memcpy(packet.data() + kHeaderSize + 4, request.path.data(),
                        std::min(request.path.size(), kPathField));
            break;
        case Ask::kRead:
            word(fd);
            word(kReadBytes);
            break;
        case Ask::kWrite:
            word(fd);
            word(kWriteBytes);
            packet.resize(packet.size() + kWriteBytes, 'w');
            break;
        case Ask::kClose:
            word(fd);
            break;
    }
    PutHeader(packet.data(), CodeOf(request.ask),
              static_cast<std::uint16_t>(request.ask == Ask::kWrite ? packet.size() - kWriteBytes
                                                                    : packet.size()));
    // The socket's buffer takes a few hundred bytes at once.
    const ssize_t sent = send(connection_, packet.data(), packet.size(), MSG_NOSIGNAL);
    if (sent != static_cast<ssize_t>(packet.size())) {
        Drop();
        return;
    }
    awaiting_ = true;
    asked_ = request.ask;
    asked_path_ = request.path;
    struct stat info {};
    asked_size_ = stat(asked_path_.c_str(), &info) == 0 ? info.st_size : -1;
    reply_.clear();
    data_left_ = 0;
}

// A file the target only opens to read stays as it was when it asked: only
// a dump order that reached the target makes its next open the dump's file,
// which may be replaced (and stays so for the opens after it).
void Target::Opened(std::int32_t fd) {
    // An order the link sent before it served this open has reached the
    // target by now: a datagram goes at once, a reply only at a later step.
    // One sent after the target asked still counts, as the link cannot tell
    // the two apart.
    Drain();
    last_fd_ = fd;
    if (asked_ == Ask::kOpenRead && !dump_ordered_ && asked_size_ >= 0) {
        struct stat info {};
        if (stat(asked_path_.c_str(), &info) == 0 && info.st_size != asked_size_) {
            OwnerFault("the target's open of " + asked_path_ + " for reading changed it from " +
                       std::to_string(asked_size_) + " to " + std::to_string(info.st_size) +
                       " bytes, though no dump order reached the target since its last open");
        }
    }
    dump_ordered_ = false;
}

void Target::ReadReplies() {
    std::uint8_t chunk[8192];
    for (;;) {
        const ssize_t got = recv(connection_, chunk, sizeof chunk, MSG_DONTWAIT);
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            return;
        }
        if (got <= 0) {
            // The link closed it, or it failed: the reset leaves nothing
            // behind on the link's side.
            Drop();
            return;
        }
        for (ssize_t at = 0; at < got;) {
            if (!awaiting_) {
                OwnerFault("the link sent the target bytes it never asked for");
            }
            if (data_left_ > 0) {
                const std::size_t part = std::min<std::size_t>(data_left_, got - at);
                data_left_ -= part;
                at += static_cast<ssize_t>(part);
                awaiting_ = data_left_ > 0;
                continue;
            }
            const std::size_t fixed = asked_ == Ask::kRead ? length::kReadReply : length::kReply;
            const std::size_t part = std::min<std::size_t>(fixed - reply_.size(), got - at);
            reply_.insert(reply_.end(), chunk + at, chunk + at + part);
            at += static_cast<ssize_t>(part);
            if (reply_.size() < fixed) {
                continue;
            }
            if (GetBe32(reply_.data()) != code::ReplyTo(CodeOf(asked_))) {
                OwnerFault("the link's reply does not answer the target's request");
            }
            const auto result = static_cast<std::int32_t>(GetBe32(reply_.data() + kHeaderSize));
            if (asked_ == Ask::kOpenRead || asked_ == Ask::kOpenWrite) {
                Opened(result);
            }
            data_left_ = asked_ == Ask::kRead ? static_cast<std::size_t>(std::max(result, 0)) : 0;
            awaiting_ = data_left_ > 0;
            reply_.clear();
        }
    }
}

void Target::Text(std::size_t bytes, bool stranger) {
    std::string text = "line " + std::to_string(++texts_) + " of the target's text\n";
    text.resize(std::max<std::size_t>(bytes, 1), '.');
    send(stranger ? world_.from_stranger() : world_.from_target(), text.data(), text.size(),
         MSG_DONTWAIT);
}

Commands Target::Take() {
    Drain();
    const Commands taken = untaken_;
    untaken_ = {};
    return taken;
}

void Target::Drain() {
    Commands& commands = untaken_;
    std::uint8_t datagram[1024];
    for (;;) {
        const ssize_t got = recv(world_.sink(), datagram, sizeof datagram, MSG_DONTWAIT);
        if (got < 0) {
            return;
        }
        const std::uint32_t what = got >= 4 ? GetBe32(datagram) : 0;
        switch (what) {
            case code::kReset:
                ++commands.reset;
                break;
            case code::kPowerOff:
                ++commands.poweroff;
                break;
            case code::kExecEe:
            case code::kExecIop:
                ++commands.exec;
                break;
            case code::kDumpMem:
            case code::kDumpRegs:
                ++commands.dump;
                dump_ordered_ = true;
                break;
            case code::kStartVu:
            case code::kStopVu:
                ++commands.vu;
                break;
            default:
                OwnerFault("a datagram that is no command reached the target's command port");
        }
    }
}

}  // namespace quorvel::fuzz
