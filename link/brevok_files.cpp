// The target's file requests, served from the PC's file system.
#include <algorithm>
#include <charconv>
#include <climits>
#include <cstring>

#include "brevok.h"
#include "format.h"
#include "platform/hostfile.h"

namespace quorvel {
namespace {

namespace target_flag {
constexpr int kWrite = 0x0002;
constexpr int kAppend = 0x0100;
constexpr int kCreate = 0x0200;
constexpr int kTruncate = 0x0400;
}  // namespace target_flag

// A path field is ended by its first zero byte, or by its end when it has none.
std::string PathField(const std::uint8_t* field) {
    const auto* text = reinterpret_cast<const char*>(field);
    return std::string(text, strnlen(text, kPathField));
}

// The target's file offsets are signed 32-bit: a seek past the largest is
// refused, and so is a write that would carry the file past it, whole and
// before a byte of it is written. The target is told it failed and the file
// and its position stay as they were, where a short write would leave its
// data cut in two at the limit.
bool EndsWithinOffsets(int fd, std::uint32_t count) {
    if (count == 0) {
        return true;
    }
    const std::int64_t start = platform::WritePosition(fd);
    return start >= 0 && start + count <= INT32_MAX;
}

bool Tracked(const BrevokInterface& link) {
    return link.Commands().program_started != 0 && (link.ResetForElfIrx() || link.TrackEveryRun());
}

}  // namespace

bool BrevokInterface::PathExists(const std::string& path) const {
    return files_.PathExists(path);
}

int BrevokInterface::OpenFlags(int target_flags, bool exists, const std::string& path) {
    int flags = platform::kOpenReadOnly;
    if (target_flags & target_flag::kWrite) {
        flags = platform::OpenWriteOnly();
    }
    if (commands_.mode == kMemDumpOrdered) {
        if (target_flags & target_flag::kCreate) {
            flags |= platform::OpenCreate();
        }
        if (exists) {
            const bool overwrite = commands_.replace ? *commands_.replace : AskOverwrite(path);
            flags |= overwrite ? platform::OpenTruncate() : platform::OpenAppend();
        }
    } else if (commands_.mode == kRegDumpOrdered) {
        const bool append = commands_.replace ? !*commands_.replace : append_register_dump;
        flags |=
            platform::OpenCreate() | (append ? platform::OpenAppend() : platform::OpenTruncate());
    } else {
        if (target_flags & target_flag::kAppend) {
            flags |= platform::OpenAppend();
        }
        if (target_flags & target_flag::kTruncate) {
            flags |= platform::OpenTruncate();
        }
        if (target_flags & target_flag::kCreate) {
            flags |= platform::OpenCreate();
        }
    }
    commands_.Order(kIdle);
    return flags;
}

bool BrevokInterface::AskOverwrite(const std::string& path) {
    FormatInto(msg,
               "Do you want to overwrite the exisiting file?\n\n%s\n\nData will be added "
               "to existing file if you click 'No'",
               path.c_str());
    return AskYesNo(surface_, "File Already Exists, Overwrite?", msg);
}

int BrevokInterface::RequestOpen(const std::uint8_t* body) {
    const int target_flags = static_cast<int>(GetBe32(body));
    const std::string path = PathField(body + 4);
    files_.open_path = path;
    const std::int32_t ordered = commands_.mode;
    if (files_.target_fds.size() >= kMaxTargetFiles) {
        // Refused before the overwrite question: there is nothing to ask.
        commands_.Order(kIdle);
        files_.file_fd = -1;
        FormatInto(msg,
                   "[ERROR] The target holds %zu open files, the most Quorvel serves at once; "
                   "its opens are refused until it closes some or is reset.",
                   kMaxTargetFiles);
        NoteRefusedOpen(msg.c_str());
    } else {
        const bool exists = PathExists(path);
        const int flags = OpenFlags(target_flags, exists, path);
        files_.file_fd = OpenForTarget(path, flags);
    }
    const bool dump = ordered == kMemDumpOrdered || ordered == kRegDumpOrdered;
    if (dump && files_.file_fd < 0) {
        commands_.NoteDumpEnd(commands_.dumps_ordered, false);
    }
    if (dump && files_.file_fd >= 0) {
        files_.dump_fd = files_.file_fd;
        files_.dump_mode = ordered;
        files_.dump_order = commands_.dumps_ordered;
        dump_sent_ = 0;
        dump_stored_ = 0;
    }
    if (Tracked(*this)) {
        const std::int64_t size =
            files_.file_fd < 0 ? -1 : platform::SeekFile(files_.file_fd, 0, 2);
        files_.file_kb =
            size < 0 ? 0
                     : static_cast<std::int32_t>(std::min<std::int64_t>(size / 1024, INT32_MAX));
        files_.sent_kb = 0;
        file_bytes_ = std::max<std::int64_t>(size, 0);
        sent_bytes_ = 0;
        if (files_.file_fd >= 0) {
            platform::SeekFile(files_.file_fd, 0, 0);
        }
    }
    return SendResult(code::ReplyTo(code::kOpen), files_.file_fd,
                      {"Socket Error", "[ERROR] Send open response failed. (-1)\n"});
}

int BrevokInterface::OpenForTarget(const std::string& path, int flags) {
    std::string error;
    const int fd = files_.Open(path, flags, &error);
    if (fd < 0) {
        FormatInto(msg, "%s\n", error.c_str());
        showing_open_failure_ = true;
        ShowError(surface_, msg, kOpenFailedText);
        showing_open_failure_ = false;
        return -1;
    }
    // Descriptors come lowest first: one this high means few are left, and
    // the program's own sockets and boxes need some.
    if (fd >= platform::DescriptorLimit() - kDescriptorReserve) {
        platform::CloseFile(fd);
        NoteRefusedOpen(
            "[ERROR] Quorvel is running short of file descriptors; the target's opens are "
            "refused until it closes some files or is reset.");
        return -1;
    }
    files_.target_fds.insert(fd);
    return fd;
}

// One line for a run of refusals, not one per refused open: a looping target
// would otherwise flood the console.
void BrevokInterface::NoteRefusedOpen(const char* why) {
    if (!open_refusal_noted_) {
        open_refusal_noted_ = true;
        AppendLog(why);
    }
}

void BrevokInterface::CloseTargetFiles() {
    files_.CloseAll();
    open_refusal_noted_ = false;
}

void BrevokInterface::Progress(long bytes_read) {
    if (!Tracked(*this)) {
        return;
    }
    if (bytes_read > 0) {
        files_.sent_kb += static_cast<std::int32_t>(bytes_read / 1024);
        sent_bytes_ += bytes_read;
    }
    surface_.SetProgress({files_.sent_kb, files_.file_kb, sent_bytes_, file_bytes_});
}

int BrevokInterface::TransferSpeed() {
    files_.tick_last = clock();
    const std::int32_t elapsed = Between(files_.tick_start, files_.tick_last);
    if (elapsed <= 0) {
        return 0;
    }
    const double kb_per_second = files_.sent_kb / (elapsed * 0.001);
    return static_cast<int>(std::min(kb_per_second, static_cast<double>(INT32_MAX)));
}

int BrevokInterface::RequestRead(const std::uint8_t* body) {
    const auto fd = static_cast<std::int32_t>(GetBe32(body));
    // One reply carries at most what the buffer holds; the reply says how
    // much, and the target asks again for the rest.
    const std::size_t wanted = std::min<std::size_t>(GetBe32(body + 4), buf.size());
    if (!files_.timing) {
        files_.timing = 1;
        files_.tick_start = clock();
    }
    // The file is read straight into the reply, behind its header, so both
    // leave as one segment.
    std::uint8_t* reply = files_.stream.Room(length::kReadReply + wanted);
    long n = -1;
    if (IsTargetFd(fd)) {
        n = platform::ReadFile(fd, reply + length::kReadReply, wanted);
    }
    PutHeader(reply, code::ReplyTo(code::kRead), length::kReadReply);
    PutBe32(reply + 6, static_cast<std::uint32_t>(n));
    PutBe32(reply + 10, static_cast<std::uint32_t>(n));
    files_.stream.Queue(length::kReadReply,
                        {"Socket Error", "[ERROR] Send open response failed. (-1)\n"});
    files_.stream.Queue(n > 0 ? static_cast<std::size_t>(n) : 0,
                        {"Socket Error", "[ERROR] Send open response data failed. (-1)\n"});
    read_shown_ = n;
    return static_cast<int>(n);
}

void BrevokInterface::ShowRead(long bytes_read) {
    Progress(bytes_read);
    files_.speed = TransferSpeed();
    // Made after every read of a load: printf's two passes over the format
    // cost more than the rest of the read's bookkeeping.
    char digits[16];
    char* end = std::to_chars(digits, digits + sizeof digits, files_.speed).ptr;
    msg.assign(digits, end).append(" kb/s");
    surface_.SetSpeedText(msg);
    surface_.ShowSpeed(true);
}

int BrevokInterface::RequestWrite(const std::uint8_t* body) {
    write_.fd = static_cast<std::int32_t>(GetBe32(body));
    write_.count = GetBe32(body + 4);
    write_.left = write_.count;
    write_.written = 0;
    // A write that fails before it wrote anything answers -1, as a single
    // write would: a target that repeats short writes until all is written
    // would take 0 for "try again" and loop for ever.
    write_.failed = !IsTargetFd(write_.fd) || !EndsWithinOffsets(write_.fd, write_.count);
    write_.stopped = write_.failed;
    stage_ = RequestStage::kWriteData;
    return TakeWriteData();
}

// The data may be larger than any buffer: it is taken as it comes, all of
// it, so the next request header is read where this body ends. Once the
// file takes no more (a full disk), the rest is read and dropped, and the
// reply says how much was written, as a single write would.
int BrevokInterface::TakeWriteData() {
    std::size_t taken = 0;
    while (write_.left > 0 && taken < kWriteDataPerStep) {
        const std::size_t piece = std::min<std::size_t>(write_.left, buf.size());
        const long got = platform::Recv(network_.sock_request, buf.data(), piece);
        if (got <= 0) {
            const bool more_to_come = got < 0 && platform::WouldBlock(platform::LastError());
            if (more_to_come && Until(request_deadline_) > 0) {
                return 0;
            }
            ConnectionLost(more_to_come);
            return 1;
        }
        write_.left -= static_cast<std::uint32_t>(got);
        taken += static_cast<std::size_t>(got);
        if (!write_.stopped) {
            const long n = platform::WriteAll(write_.fd, buf.data(), static_cast<std::size_t>(got));
            if (n < 0) {
                write_.stopped = true;
                write_.failed = true;
            } else {
                write_.written += n;
                write_.stopped = n < got;
            }
        }
    }
    if (write_.left > 0) {
        write_cut_ = true;
        return 0;
    }
    stage_ = RequestStage::kHeader;
    FinishWrite();
    if (files_.stream.reply_pending()) {
        SendPendingReply();
    }
    return 1;
}

int BrevokInterface::FinishWrite() {
    const std::int32_t result = write_.failed && write_.written == 0
                                    ? -1
                                    : static_cast<std::int32_t>(std::min<long>(
                                          write_.written, static_cast<long>(INT32_MAX)));
    if (IsTargetFd(write_.fd) && write_.fd == files_.dump_fd) {
        dump_sent_ += write_.count;
        dump_stored_ += write_.written;
    }
    return SendResult(code::ReplyTo(code::kWrite), result);
}

int BrevokInterface::RequestLseek(const std::uint8_t* body) {
    const auto fd = static_cast<std::int32_t>(GetBe32(body));
    const auto offset = static_cast<std::int32_t>(GetBe32(body + 4));
    const auto origin = static_cast<std::int32_t>(GetBe32(body + 8));
    std::int64_t position = -1;
    if (IsTargetFd(fd)) {
        const std::int64_t before = platform::SeekFile(fd, 0, 1);
        position = platform::SeekFile(fd, offset, origin);
        // The reply holds a signed 32-bit position; one beyond that cannot be
        // told, so the seek is refused and the position stays where it was.
        if (position > INT32_MAX) {
            platform::SeekFile(fd, before, 0);
            position = -1;
        }
    }
    return SendResult(code::ReplyTo(code::kLseek), static_cast<std::int32_t>(position));
}

int BrevokInterface::RequestClose(const std::uint8_t* body) {
    const auto fd = static_cast<std::int32_t>(GetBe32(body));
    files_.timing = 0;
    int result = -1;
    std::int32_t closing = commands_.mode;
    bool dump_file = false;
    int close_error = 0;
    const bool held = IsTargetFd(fd);
    if (held) {
        files_.target_fds.erase(fd);
        open_refusal_noted_ = false;
        result = platform::CloseFile(fd) == 0 ? 0 : -1;
        close_error = result == 0 ? 0 : platform::LastError();
        if (fd == files_.dump_fd) {
            closing = files_.dump_mode;
            files_.dump_fd = -1;
            dump_file = true;
        }
    }
    SendResult(code::ReplyTo(code::kClose), result,
               {"", "[ERROR] Send close response failed. (-1)\n"});
    if (dump_file) {
        commands_.NoteDumpEnd(files_.dump_order, result == 0 && dump_stored_ >= dump_sent_);
    }
    if (dump_file && (result != 0 || dump_stored_ < dump_sent_)) {
        ++commands_.dumps_failed;
        const char* what = closing == kMemDumpOrdered ? "Memory" : "Register";
        if (dump_stored_ < dump_sent_) {
            FormatInto(msg,
                       "[ERROR] %s Dump failed: the file took %lld of the %lld bytes the target "
                       "sent.",
                       what, static_cast<long long>(dump_stored_),
                       static_cast<long long>(dump_sent_));
        } else {
            FormatInto(msg, "[ERROR] %s Dump failed: the file could not be closed (%s).", what,
                       platform::ErrorText(close_error).c_str());
        }
        AppendLog(msg);
    } else if (!held) {
        // Nothing was closed, so nothing is said: the target's other requests
        // on a descriptor it does not hold are refused with their -1 alone.
    } else if (closing == kMemDumpOrdered || closing == kRegDumpOrdered) {
        ++commands_.dumps_written;
        AppendLog(closing == kMemDumpOrdered ? "Memory Dump successful..."
                                             : "Register Dump successful...");
    } else {
        AppendLog("File closed successfully...");
    }
    surface_.ShowSpeed(false);
    return result;
}

}  // namespace quorvel
