/*
 * Builds a private temporary folder with seeded files and five loopback sockets, which live as
 * long as the process. RestoreFiles and Drain bring the files and the datagram sockets back to a
 * known state without making them anew. A setup step that fails ends in HarnessBroke.
 */
#include "owner_world.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "owner_fault.h"

namespace quorvel::fuzz {
namespace {

// The link asks as much of its own log socket.
constexpr int kLogBuffer = 4 * 1024 * 1024;

sockaddr_in Address(const char* ip, std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    inet_pton(AF_INET, ip, &address.sin_addr);
    return address;
}

// A non-blocking socket bound to `ip` on a port of the kernel's choice.
int Bound(int type, const char* ip, std::uint16_t* port) {
    const int s = socket(AF_INET, type | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in address = Address(ip, 0);
    socklen_t size = sizeof address;
    // Port 0 was asked for, so getsockname must read the kernel's choice back into `address`.
    if (s < 0 || bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        HarnessBroke(std::string("a socket on ") + ip);
    }
    if (port != nullptr) {
        *port = ntohs(address.sin_port);
    }
    return s;
}

// On a datagram socket this sends nothing: it only fixes the peer, so later sends need no address.
void Connect(int s, std::uint16_t port) {
    const sockaddr_in address = Address("127.0.0.1", port);
    if (connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        HarnessBroke("connecting the target's text sender");
    }
}

void Enlarge(int s) {
    // The forced form may pass the system's limit but needs privilege; the plain one is capped
    // there, and a smaller buffer is accepted.
    if (setsockopt(s, SOL_SOCKET, SO_RCVBUFFORCE, &kLogBuffer, sizeof kLogBuffer) != 0) {
        setsockopt(s, SOL_SOCKET, SO_RCVBUF, &kLogBuffer, sizeof kLogBuffer);
    }
}

// Repeats 53 characters, 'A' to 'u', so byte 53 is 'A' again; equal sizes give equal content.
std::string Pattern(std::size_t size) {
    std::string text(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        text[i] = static_cast<char>('A' + i % 53);
    }
    return text;
}

void Write(const std::string& path, const std::string& content) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // A short write counts as a failure; for empty content, 0 bytes written equals size 0 and
    // passes.
    if (fd < 0 ||
        write(fd, content.data(), content.size()) != static_cast<ssize_t>(content.size())) {
        HarnessBroke("writing " + path);
    }
    close(fd);
}

}  // namespace

World::World() {
    const char* base = std::getenv("TMPDIR");
    std::string folder = std::string(base != nullptr && *base != '\0' ? base : "/tmp") +
                         "/quorvel-owner-fuzz-XXXXXX";
    // mkdtemp writes the final name over the X's in place, so `folder` is copied to root_ only
    // afterwards.
    if (mkdtemp(folder.data()) == nullptr) {
        HarnessBroke("mkdtemp " + folder);
    }
    root_ = folder;
    runtime_ = root_ + "/runtime";
    files_ = root_ + "/files";
    if (mkdir(files_.c_str(), 0700) != 0) {
        HarnessBroke("mkdir " + files_);
    }
    // Also does the first seeding: in the new folder no seed is found, so all three are written.
    RestoreFiles();

    listener_ = Bound(SOCK_STREAM, "127.0.0.1", &request_port_);
    if (listen(listener_, 16) != 0) {
        HarnessBroke("listen");
    }
    sink_ = Bound(SOCK_DGRAM, "127.0.0.1", &command_port_);
    Enlarge(sink_);
    log_ = Bound(SOCK_DGRAM, "127.0.0.1", &log_port_);
    Enlarge(log_);
    from_target_ = Bound(SOCK_DGRAM, "127.0.0.1", nullptr);
    // log_ must be bound by now, as log_port_ is 0 until then.
    Connect(from_target_, log_port_);
    // Another loopback address, so the receiver can tell this sender from the target by its source
    // address.
    from_stranger_ = Bound(SOCK_DGRAM, "127.0.0.2", nullptr);
    Connect(from_stranger_, log_port_);
}

World::~World() {
    for (const int s : {listener_, sink_, log_, from_target_, from_stranger_}) {
        close(s);
    }
    // The error_code form reports a failed removal without throwing, which a destructor must not
    // do.
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
}

void World::RestoreFiles() {
    const struct {
        const char* name;
        std::size_t size;
    } seeds[] = {{kProgram, kProgramBytes}, {kModule, kModuleBytes}, {kExisting, 0}};
    DIR* folder = opendir(files_.c_str());
    if (folder == nullptr) {
        HarnessBroke("opendir " + files_);
    }
    while (const dirent* entry = readdir(folder)) {
        const std::string name = entry->d_name;
        // readdir also lists these two, which name the folder itself and its parent and must not
        // reach remove_all.
        bool seeded = name == "." || name == "..";
        for (const auto& seed : seeds) {
            seeded = seeded || name == seed.name;
        }
        if (!seeded) {
            std::error_code ignored;
            std::filesystem::remove_all(File(name), ignored);
        }
    }
    closedir(folder);
    for (const auto& seed : seeds) {
        struct stat info {};
        const bool there = stat(File(seed.name).c_str(), &info) == 0;
        // A seed cut to 0 bytes differs from its 3000 and is written again; one of the right size
        // is left alone.
        if (!there || info.st_size != static_cast<off_t>(seed.size)) {
            if (there && std::getenv("QUORVEL_OWNER_FUZZ_TRACE") != nullptr) {
                std::fprintf(stderr, "owner fuzzer: %s was %lld bytes, put back\n", seed.name,
                             static_cast<long long>(info.st_size));
            }
            Write(File(seed.name), Pattern(seed.size));
        }
    }
}

void World::Drain() {
    char chunk[65536];
    for (const int s : {sink_, log_}) {
        // An empty datagram gives 0, so only a negative result, as when nothing waits, ends the
        // loop.
        while (recv(s, chunk, sizeof chunk, MSG_DONTWAIT) >= 0) {
        }
    }
}

World& TheWorld() {
    // Made on the first call and destroyed at a normal exit; an abort skips the destructor and
    // leaves the folder behind.
    static World world;
    return world;
}

}  // namespace quorvel::fuzz
