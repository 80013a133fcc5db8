/*
 * Finds a UDP port's holder in two steps: the kernel's socket tables turn the port into an inode,
 * then the processes' open descriptors are searched for a link naming that inode. The udp6 table
 * is read only when udp has no match. The search stops at the first process holding the socket, so
 * one shared by several is reported under a single process.
 */
#include "port_holder_posix.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace quorvel::platform {
namespace {

// The inode of the socket bound to `port` in one of the kernel's tables
// (/proc/net/udp, udp6), whose lines read "sl local:port remote:port st ...
// uid timeout inode".
std::optional<unsigned long> SocketInode(const std::string& table, std::uint16_t port) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);  // the heading
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout;
        unsigned long inode = 0;
        if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
              timeout >> inode)) {
            continue;
        }
        // The port follows the last colon in hexadecimal: 0100007F:0035 gives 0x35, port 53.
        const std::size_t colon = local.rfind(':');
        if (colon != std::string::npos &&
            std::strtoul(local.c_str() + colon + 1, nullptr, 16) == port && inode != 0) {
            return inode;
        }
    }
    return std::nullopt;
}

bool HoldsSocket(const std::string& fd_folder, const std::string& wanted) {
    DIR* folder = opendir(fd_folder.c_str());
    // A folder that cannot be opened counts as no match, so the search moves on to the next
    // process.
    if (folder == nullptr) {
        return false;
    }
    bool found = false;
    while (const dirent* entry = readdir(folder)) {
        char target[64];
        const std::string link = fd_folder + "/" + entry->d_name;
        // readlink adds no terminator, so the returned size bounds the string.
        const ssize_t size = readlink(link.c_str(), target, sizeof target - 1);
        if (size > 0 && std::string(target, static_cast<std::size_t>(size)) == wanted) {
            found = true;
            break;
        }
    }
    closedir(folder);
    return found;
}

}  // namespace

std::optional<PortHolder> UdpPortHolderIn(std::uint16_t port, const std::string& proc) {
    std::optional<unsigned long> inode = SocketInode(proc + "/net/udp", port);
    if (!inode) {
        inode = SocketInode(proc + "/net/udp6", port);
    }
    if (!inode) {
        return std::nullopt;
    }
    const std::string wanted = "socket:[" + std::to_string(*inode) + "]";
    DIR* processes = opendir(proc.c_str());
    if (processes == nullptr) {
        return std::nullopt;
    }
    std::optional<PortHolder> holder;
    while (const dirent* entry = readdir(processes)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        // Only a name that is wholly a positive number is a process: "1234" passes, "net" gives 0,
        // and "12a" leaves end at the a.
        if (pid <= 0 || *end != '\0') {
            continue;
        }
        const std::string base = proc + "/" + entry->d_name;
        if (HoldsSocket(base + "/fd", wanted)) {
            // If comm cannot be read, the holder is still returned, with an empty name.
            std::ifstream comm(base + "/comm");
            PortHolder found;
            found.pid = pid;
            std::getline(comm, found.name);
            holder = found;
            break;
        }
    }
    closedir(processes);
    return holder;
}

std::optional<PortHolder> UdpPortHolder(std::uint16_t port) {
    return UdpPortHolderIn(port, "/proc");
}

}  // namespace quorvel::platform
