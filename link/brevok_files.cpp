// The target's file requests, served from the PC's file system.
#include <algorithm>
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

constexpr int kFullBar = 340;

// A path field is ended by its first zero byte, or by its end when it has none.
std::string PathField(const std::uint8_t* field) {
    const auto* text = reinterpret_cast<const char*>(field);
    return std::string(text, strnlen(text, kPathField));
}

bool Tracked(const BrevokInterface& link) {
    return link.program_started != 0 && link.reset_for_elf_irx != 0;
}

}  // namespace

bool BrevokInterface::PathExists(const std::string& path) {
    return platform::PathExists(path);
}

bool BrevokInterface::IsTargetFd(std::int32_t fd) const {
    return target_fds.count(fd) != 0;
}

int BrevokInterface::OpenFlags(int target_flags, bool exists, const std::string& path) {
    int flags = platform::kOpenReadOnly;
    if (target_flags & target_flag::kWrite) {
        flags = platform::OpenWriteOnly();
    }
    if (mode == kMemDumpOrdered) {
        if (target_flags & target_flag::kCreate) {
            flags |= platform::OpenCreate();
        }
        if (exists) {
            FormatInto(msg,
                       "Do you want to overwrite the exisiting file?\n\n%s\n\nData will be added "
                       "to existing file if you click 'No'",
                       path.c_str());
            const bool overwrite = AskYesNo(surface_, "File Already Exists, Overwrite?", msg);
            flags |= overwrite ? platform::OpenTruncate() : platform::OpenAppend();
        }
    } else if (mode == kRegDumpOrdered) {
        flags |= platform::OpenCreate() | platform::OpenTruncate();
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
    mode = kIdle;
    return flags;
}

int BrevokInterface::RequestOpen() {
    std::uint8_t body[body::kOpen];
    if (const long got = ReceiveBody(body, sizeof body); got != static_cast<long>(sizeof body)) {
        FormatInto(msg, "[ERROR] Read open request arguments failed. (%ld)\n", got);
        ShowError(surface_, "Socket Error", msg);
        ConnectionLost();
        return -1;
    }
    const int target_flags = static_cast<int>(GetBe32(body));
    const std::string path = PathField(body + 4);
    const bool exists = PathExists(path);
    const std::int32_t ordered = mode;
    const int flags = OpenFlags(target_flags, exists, path);
    file_fd = platform::OpenFile(path, flags);
    if (file_fd < 0) {
        FormatInto(msg, "%s\n", platform::ErrorText(platform::LastError()).c_str());
        ShowError(surface_, msg, "ERRRRRROR");
    } else {
        target_fds.insert(file_fd);
        if (ordered == kMemDumpOrdered || ordered == kRegDumpOrdered) {
            dump_fd = file_fd;
            dump_mode = ordered;
        }
    }
    if (Tracked(*this)) {
        const std::int64_t size = file_fd < 0 ? -1 : platform::SeekFile(file_fd, 0, 2);
        file_kb = size < 0
                      ? 0
                      : static_cast<std::int32_t>(std::min<std::int64_t>(size / 1024, INT32_MAX));
        sent_kb = 0;
        if (file_fd >= 0) {
            platform::SeekFile(file_fd, 0, 0);
        }
    }
    const int sent = SendResult(code::ReplyTo(code::kOpen), file_fd);
    if (sent < 0) {
        FormatInto(msg, "[ERROR] Send open response failed. (%d)\n", sent);
        ShowError(surface_, "Socket Error", msg);
        return -2;
    }
    return file_fd;
}

void BrevokInterface::Progress(long bytes_read) {
    if (!Tracked(*this)) {
        return;
    }
    if (bytes_read > 0) {
        sent_kb += static_cast<std::int32_t>(bytes_read / 1024);
    }
    if (file_kb == 0) {
        // A file under 1 KiB arrives whole with its first read.
        if (bytes_read > 0) {
            surface_.SetProgressWidth(kFullBar);
        }
        return;
    }
    const double width = static_cast<double>(sent_kb) / file_kb * 100 * static_cast<double>(3.4f);
    surface_.SetProgressWidth(std::clamp(static_cast<int>(std::min(width, 1e6)), 0, kFullBar));
}

int BrevokInterface::TransferSpeed() {
    tick_last = clock();
    const std::int32_t elapsed = tick_last - tick_start;
    if (elapsed <= 0) {
        return 0;
    }
    const double kb_per_second = sent_kb / (elapsed * 0.001);
    return static_cast<int>(std::min(kb_per_second, static_cast<double>(INT32_MAX)));
}

int BrevokInterface::RequestRead() {
    std::uint8_t body[body::kRead];
    if (const long got = ReceiveBody(body, sizeof body); got != static_cast<long>(sizeof body)) {
        FormatInto(msg, "[ERROR] Read read request arguments failed. (%ld)\n", got);
        ShowError(surface_, "Socket Error", msg);
        ConnectionLost();
        return -1;
    }
    const auto fd = static_cast<std::int32_t>(GetBe32(body));
    // One reply carries at most what the buffer holds; the reply says how
    // much, and the target asks again for the rest.
    const std::size_t wanted = std::min<std::size_t>(GetBe32(body + 4), buf.size());
    if (!timing) {
        timing = 1;
        tick_start = clock();
    }
    long n = -1;
    if (IsTargetFd(fd)) {
        n = platform::ReadFile(fd, buf.data(), wanted);
    }
    std::uint8_t reply[length::kReadReply];
    PutHeader(reply, code::ReplyTo(code::kRead), length::kReadReply);
    PutBe32(reply + 6, static_cast<std::uint32_t>(n));
    PutBe32(reply + 10, static_cast<std::uint32_t>(n));
    int sent = SendReply(reply, sizeof reply);
    if (sent < 0) {
        FormatInto(msg, "[ERROR] Send open response failed. (%d)\n", sent);
        ShowError(surface_, "Socket Error", msg);
        return -2;
    }
    if (n > 0) {
        sent = SendReply(buf.data(), static_cast<int>(n));
        if (sent < 0) {
            FormatInto(msg, "[ERROR] Send open response data failed. (%d)\n", sent);
            ShowError(surface_, "Socket Error", msg);
            return -3;
        }
    }
    Progress(n);
    speed = TransferSpeed();
    FormatInto(msg, "%d kb/s", speed);
    surface_.SetSpeedText(msg);
    surface_.ShowSpeed(true);
    return static_cast<int>(n);
}

int BrevokInterface::RequestWrite() {
    std::uint8_t body[body::kWrite];
    if (ReceiveBody(body, sizeof body) != static_cast<long>(sizeof body)) {
        ConnectionLost();
        return -1;
    }
    const auto fd = static_cast<std::int32_t>(GetBe32(body));
    std::uint32_t left = GetBe32(body + 4);
    const bool allowed = IsTargetFd(fd);
    long written = allowed ? 0 : -1;
    // The data may be larger than the buffer: it is taken in pieces, all of
    // it, so the next request header is read where this body ends.
    while (left > 0) {
        const std::size_t piece = std::min<std::size_t>(left, buf.size());
        if (ReceiveBody(buf.data(), piece) != static_cast<long>(piece)) {
            ConnectionLost();
            return -2;
        }
        left -= static_cast<std::uint32_t>(piece);
        if (written >= 0) {
            const long n = platform::WriteFile(fd, buf.data(), piece);
            written = n < 0 ? -1 : written + n;
        }
    }
    const std::int32_t result =
        static_cast<std::int32_t>(std::min<long>(written, static_cast<long>(INT32_MAX)));
    if (SendResult(code::ReplyTo(code::kWrite), result) < 0) {
        return -3;
    }
    return result;
}

int BrevokInterface::RequestLseek() {
    std::uint8_t body[body::kLseek];
    if (ReceiveBody(body, sizeof body) != static_cast<long>(sizeof body)) {
        ConnectionLost();
        return -1;
    }
    const auto fd = static_cast<std::int32_t>(GetBe32(body));
    const auto offset = static_cast<std::int32_t>(GetBe32(body + 4));
    const auto origin = static_cast<std::int32_t>(GetBe32(body + 8));
    std::int64_t position = IsTargetFd(fd) ? platform::SeekFile(fd, offset, origin) : -1;
    // The reply holds a signed 32-bit position; one beyond that cannot be told.
    if (position > INT32_MAX) {
        position = -1;
    }
    const auto result = static_cast<std::int32_t>(position);
    if (SendResult(code::ReplyTo(code::kLseek), result) < 0) {
        return -2;
    }
    return result;
}

int BrevokInterface::RequestClose() {
    std::uint8_t body[body::kClose];
    if (const long got = ReceiveBody(body, sizeof body); got != static_cast<long>(sizeof body)) {
        FormatInto(msg, "[ERROR] Read close request arguments failed. (%ld)\n", got);
        ShowError(surface_, "", msg);
        ConnectionLost();
        return -1;
    }
    const auto fd = static_cast<std::int32_t>(GetBe32(body));
    timing = 0;
    int result = -1;
    std::int32_t closing = mode;
    if (IsTargetFd(fd)) {
        target_fds.erase(fd);
        result = platform::CloseFile(fd) == 0 ? 0 : -1;
        if (fd == dump_fd) {
            closing = dump_mode;
            dump_fd = -1;
        }
    }
    const int sent = SendResult(code::ReplyTo(code::kClose), result);
    if (sent < 0) {
        FormatInto(msg, "[ERROR] Send close response failed. (%d)\n", sent);
        ShowError(surface_, "", msg);
        return -2;
    }
    if (closing == kMemDumpOrdered) {
        AppendLog("Memory Dump successful...");
    } else if (closing == kRegDumpOrdered) {
        AppendLog("Register Dump successful...");
    } else {
        AppendLog("File closed successfully...");
    }
    surface_.ShowSpeed(false);
    return result;
}

}  // namespace quorvel
