/*
 * Serves one program load from local files over a single blocking TCP connection. ConnectAndRun
 * connects to the target first and then sends the run command as a UDP datagram; from there the
 * target leads, and RequestAnswerer reads one request at a time, carries it out with the matching
 * system call and sends the result back. ServeOneLoad repeats that until the target closes a file,
 * a step fails or time runs out, and measures what the calling thread spent on it. The answerer
 * keeps no table of open files: the descriptor sent in the open reply is what later requests name.
 */
#include "file_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "link/packet.h"
#include "thread_usage.h"
#include "whole_io.h"

namespace quorvel::bench {
namespace {

using Clock = std::chrono::steady_clock;

// The largest read the server answers in one reply, as the link's buffer.
constexpr std::size_t kLargestRead = 64 * 1024;

// Carries a system call's return value unchanged: a -1 goes out as 0xFFFFFFFF, which the target
// reads back as a signed -1.
bool SendResult(int fd, std::uint32_t request, std::int32_t result) {
    std::uint8_t reply[length::kReply];
    PutHeader(reply, code::ReplyTo(request), length::kReply);
    PutBe32(reply + kHeaderSize, static_cast<std::uint32_t>(result));
    return WriteAll(fd, reply, sizeof reply);
}

// Gives the number of bytes that follow the header, which must be known before they can be read; 0
// marks a request the server does not answer.
std::size_t BodyOf(std::uint32_t request) {
    switch (request) {
        case code::kOpen:
            return body::kOpen;
        case code::kClose:
            return body::kClose;
        case code::kRead:
            return body::kRead;
        case code::kLseek:
            return body::kLseek;
        default:
            return 0;
    }
}

int ConnectTo(const sockaddr_in& address, int limit_ms) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // A blocking call that never returns would outlive the benchmark.
    const timeval patience{limit_ms / 1000, (limit_ms % 1000) * 1000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof patience);
    // Small replies leave at once, as the link's do.
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    if (fd >= 0 && connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        return fd;
    }
    if (fd >= 0) {
        close(fd);
    }
    return -1;
}

bool SendRun(const sockaddr_in& target, std::uint16_t command_port, const std::string& path) {
    std::uint8_t packet[length::kExec] = {};
    PutHeader(packet, code::kExecEe, length::kExec);
    PutBe32(packet + kHeaderSize, 1);
    const std::string file = "host:" + path;
    // The packet starts zeroed and at most kArgBlockSize - 1 bytes are copied, so a longer path is
    // cut and the block's last byte stays zero.
    std::memcpy(packet + kHeaderSize + 4, file.data(), std::min(file.size(), kArgBlockSize - 1));
    sockaddr_in to = target;
    to.sin_port = htons(command_port);
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // True means only that the whole datagram was handed to the network; UDP does not tell whether
    // it arrived.
    const bool sent =
        fd >= 0 && sendto(fd, packet, sizeof packet, 0, reinterpret_cast<const sockaddr*>(&to),
                          sizeof to) == static_cast<ssize_t>(sizeof packet);
    if (fd >= 0) {
        close(fd);
    }
    return sent;
}

}  // namespace

// The reply buffer is allocated once, with room for a read's header and the largest piece
// together. The socket is only borrowed: the caller closes it, after its last AnswerOne.
RequestAnswerer::RequestAnswerer(int socket)
    : socket_(socket), reply_(length::kReadReply + kLargestRead) {}

RequestAnswerer::Answered RequestAnswerer::AnswerOne() {
    // Sized for an open request, so a request added to BodyOf must not have a longer body than
    // that.
    std::uint8_t request[kHeaderSize + body::kOpen];
    if (!ReadAll(socket_, request, kHeaderSize)) {
        return Answered::kFailed;
    }
    const std::uint32_t asked = GetHeader(request).code;
    const std::size_t body_size = BodyOf(asked);
    if (body_size == 0 || !ReadAll(socket_, request + kHeaderSize, body_size)) {
        return Answered::kFailed;
    }
    const std::uint8_t* body = request + kHeaderSize;
    // Counted before the reply is sent, and the closing request counts too.
    ++requests_;
    bool sent = false;
    if (asked == code::kOpen) {
        // The name starts 4 bytes into the body; strnlen bounds it, since a name that fills its
        // field has no terminating zero.
        const auto* name = reinterpret_cast<const char*>(body + 4);
        const int file =
            open(std::string(name, strnlen(name, kPathField)).c_str(), O_RDONLY | O_CLOEXEC);
        // A file that cannot be opened is an answer, not a failure of the connection: the target
        // gets -1 and may go on asking.
        sent = SendResult(socket_, asked, file);
    } else if (asked == code::kLseek) {
        const off_t at =
            lseek(static_cast<int>(GetBe32(body)), static_cast<std::int32_t>(GetBe32(body + 4)),
                  static_cast<int>(GetBe32(body + 8)));
        sent = SendResult(socket_, asked, static_cast<std::int32_t>(at));
    } else if (asked == code::kRead) {
        // A request for 100000 bytes is answered with at most 65536; the target learns the real
        // count from the reply.
        const std::size_t wanted = std::min<std::size_t>(GetBe32(body + 4), kLargestRead);
        // The data is read straight in behind the space kept for the header, so header and data
        // leave in one write without a copy.
        const ssize_t n =
            read(static_cast<int>(GetBe32(body)), reply_.data() + length::kReadReply, wanted);
        PutHeader(reply_.data(), code::ReplyTo(asked), length::kReadReply);
        PutBe32(reply_.data() + kHeaderSize, static_cast<std::uint32_t>(n));
        PutBe32(reply_.data() + kHeaderSize + 4, static_cast<std::uint32_t>(n));
        // At the end of the file or on an error n is 0 or -1, and the header goes out with no data
        // after it.
        sent = WriteAll(socket_, reply_.data(), length::kReadReply + (n > 0 ? n : 0));
    } else {
        const int closed = close(static_cast<int>(GetBe32(body)));
        return SendResult(socket_, asked, closed) ? Answered::kFileClosed : Answered::kFailed;
    }
    return sent ? Answered::kOne : Answered::kFailed;
}

int ConnectAndRun(const std::string& address, std::uint16_t request_port,
                  std::uint16_t command_port, const std::string& path, int limit_ms) {
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(request_port);
    if (inet_pton(AF_INET, address.c_str(), &target.sin_addr) != 1) {
        return -1;
    }
    const int fd = ConnectTo(target, limit_ms);
    // The connection comes first so that it is already there when the started program sends its
    // requests.
    if (fd >= 0 && !SendRun(target, command_port, path)) {
        close(fd);
        return -1;
    }
    return fd;
}

ServedLoad ServeOneLoad(const std::string& address, std::uint16_t request_port,
                        std::uint16_t command_port, const std::string& path, int limit_ms) {
    // This deadline is checked only between requests; a call that blocks within one is ended by
    // the socket's own timeouts.
    const auto give_up = Clock::now() + std::chrono::milliseconds(limit_ms);
    ServedLoad served;
    // Both baselines belong to the calling thread, so connecting, serving and the final readings
    // must stay on that one thread.
    const double cpu_before = ThreadCpuSeconds();
    const long wake_ups_before = ThreadWakeUps();
    const int fd = ConnectAndRun(address, request_port, command_port, path, limit_ms);
    if (fd < 0) {
        return {};
    }
    RequestAnswerer answerer(fd);
    RequestAnswerer::Answered answered = RequestAnswerer::Answered::kOne;
    while (answered == RequestAnswerer::Answered::kOne && Clock::now() < give_up) {
        answered = answerer.AnswerOne();
    }
    served.cpu_seconds = ThreadCpuSeconds() - cpu_before;
    served.wake_ups = ThreadWakeUps() - wake_ups_before;
    close(fd);
    // Requests stay 0 unless the load ended with a close, though the two usage figures are filled
    // in either way.
    if (answered == RequestAnswerer::Answered::kFileClosed) {
        served.requests = answerer.requests();
    }
    return served;
}

}  // namespace quorvel::bench
