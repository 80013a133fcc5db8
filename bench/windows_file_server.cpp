// The ceiling a load through quorvel-cli.exe is held against on Windows:
// the minimal file server of the Linux benchmarks, written again with
// Winsock. It connects to the target, asks it to run a program and answers
// its file requests with blocking calls, one reply in one send, nothing
// else. Under Wine it shows what Wine's own sockets allow, whatever the
// program around them does.
//
//   quorvel_windows_file_server.exe ADDRESS FILE
//
// Prints the requests answered; exits 1 when the load did not end with the
// file closed within 120 s.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "link/packet.h"

namespace {

using namespace quorvel;

constexpr std::uint16_t kRequestPort = 0x4711;
constexpr std::uint16_t kCommandPort = 0x4712;
constexpr DWORD kLimitMs = 120000;
// The largest read answered in one reply, as the link's buffer.
constexpr std::size_t kLargestRead = 64 * 1024;

bool ReadAll(SOCKET s, std::uint8_t* data, std::size_t count) {
    while (count > 0) {
        const int n = recv(s, reinterpret_cast<char*>(data), static_cast<int>(count), 0);
        if (n <= 0) {
            return false;
        }
        data += n;
        count -= static_cast<std::size_t>(n);
    }
    return true;
}

bool WriteAll(SOCKET s, const std::uint8_t* data, std::size_t count) {
    while (count > 0) {
        const int n = send(s, reinterpret_cast<const char*>(data), static_cast<int>(count), 0);
        if (n <= 0) {
            return false;
        }
        data += n;
        count -= static_cast<std::size_t>(n);
    }
    return true;
}

bool SendResult(SOCKET s, std::uint32_t request, std::int32_t result) {
    std::uint8_t reply[length::kReply];
    PutHeader(reply, code::ReplyTo(request), length::kReply);
    PutBe32(reply + kHeaderSize, static_cast<std::uint32_t>(result));
    return WriteAll(s, reply, sizeof reply);
}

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

SOCKET ConnectTo(const sockaddr_in& address) {
    const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) {
        return s;
    }
    // A blocking call that never returns would outlive the benchmark.
    const DWORD patience = kLimitMs;
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&patience),
               sizeof patience);
    setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&patience),
               sizeof patience);
    // Small replies leave at once, as the link's do.
    const BOOL on = TRUE;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
    if (connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        return s;
    }
    closesocket(s);
    return INVALID_SOCKET;
}

bool SendRun(const sockaddr_in& target, const std::string& path) {
    std::uint8_t packet[length::kExec] = {};
    PutHeader(packet, code::kExecEe, length::kExec);
    PutBe32(packet + kHeaderSize, 1);
    const std::string file = "host:" + path;
    std::memcpy(packet + kHeaderSize + 4, file.data(), std::min(file.size(), kArgBlockSize - 1));
    sockaddr_in to = target;
    to.sin_port = htons(kCommandPort);
    const SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    const bool sent = s != INVALID_SOCKET &&
                      sendto(s, reinterpret_cast<const char*>(packet), sizeof packet, 0,
                             reinterpret_cast<const sockaddr*>(&to), sizeof to) == sizeof packet;
    if (s != INVALID_SOCKET) {
        closesocket(s);
    }
    return sent;
}

// Answers requests until the loaded file is closed: true then.
bool Serve(SOCKET s, std::size_t* requests) {
    std::vector<std::uint8_t> reply(length::kReadReply + kLargestRead);
    std::uint8_t request[kHeaderSize + body::kOpen];
    const ULONGLONG give_up = GetTickCount64() + kLimitMs;
    while (GetTickCount64() < give_up) {
        if (!ReadAll(s, request, kHeaderSize)) {
            return false;
        }
        const std::uint32_t asked = GetHeader(request).code;
        const std::size_t body_size = BodyOf(asked);
        if (body_size == 0 || !ReadAll(s, request + kHeaderSize, body_size)) {
            return false;
        }
        const std::uint8_t* body = request + kHeaderSize;
        ++*requests;
        bool sent = false;
        if (asked == code::kOpen) {
            const auto* name = reinterpret_cast<const char*>(body + 4);
            const int file =
                _open(std::string(name, strnlen(name, kPathField)).c_str(), _O_RDONLY | _O_BINARY);
            sent = SendResult(s, asked, file);
        } else if (asked == code::kLseek) {
            const long at = _lseek(static_cast<int>(GetBe32(body)),
                                   static_cast<std::int32_t>(GetBe32(body + 4)),
                                   static_cast<int>(GetBe32(body + 8)));
            sent = SendResult(s, asked, static_cast<std::int32_t>(at));
        } else if (asked == code::kRead) {
            const auto wanted =
                static_cast<unsigned>(std::min<std::size_t>(GetBe32(body + 4), kLargestRead));
            const int n =
                _read(static_cast<int>(GetBe32(body)), reply.data() + length::kReadReply, wanted);
            PutHeader(reply.data(), code::ReplyTo(asked), length::kReadReply);
            PutBe32(reply.data() + kHeaderSize, static_cast<std::uint32_t>(n));
            PutBe32(reply.data() + kHeaderSize + 4, static_cast<std::uint32_t>(n));
            sent = WriteAll(s, reply.data(), length::kReadReply + (n > 0 ? n : 0));
        } else {
            return SendResult(s, asked, _close(static_cast<int>(GetBe32(body))));
        }
        if (!sent) {
            return false;
        }
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: quorvel_windows_file_server.exe ADDRESS FILE\n");
        return 2;
    }
    WSADATA wsa;
    if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) {
        return 1;
    }
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(kRequestPort);
    if (inet_pton(AF_INET, argv[1], &target.sin_addr) != 1) {
        return 2;
    }
    const SOCKET s = ConnectTo(target);
    if (s == INVALID_SOCKET) {
        std::fprintf(stderr, "cannot connect to %s\n", argv[1]);
        return 1;
    }
    std::size_t requests = 0;
    const bool done = SendRun(target, argv[2]) && Serve(s, &requests);
    closesocket(s);
    if (!done) {
        return 1;
    }
    std::printf("%zu\n", requests);
    return 0;
}
