// winsock2.h before windows.h, and iphlpapi.h after both.
#include <winsock2.h>

#include <windows.h>

#include <iphlpapi.h>

#include <vector>

#include "port_holder.h"
#include "port_holder_windows.h"
#include "utf16_windows.h"

namespace quorvel::platform {
namespace {

// The process id of the socket bound to `port` in the system's UDP table of
// one address family.
template <typename Table>
std::optional<std::uint32_t> OwnerIn(ULONG family, std::uint16_t port) {
    std::vector<unsigned char> buffer;
    DWORD size = 0;
    DWORD result = ERROR_INSUFFICIENT_BUFFER;
    // The table may grow between asking its size and reading it.
    for (int attempt = 0; attempt < 4 && result == ERROR_INSUFFICIENT_BUFFER; ++attempt) {
        buffer.resize(size);
        result = GetExtendedUdpTable(buffer.data(), &size, FALSE, family, UDP_TABLE_OWNER_PID, 0);
    }
    if (result != NO_ERROR) {
        return std::nullopt;
    }
    const auto* table = reinterpret_cast<const Table*>(buffer.data());
    for (DWORD i = 0; i < table->dwNumEntries; ++i) {
        // The port sits in network byte order in the low 16 bits.
        if (ntohs(static_cast<u_short>(table->table[i].dwLocalPort)) == port) {
            return table->table[i].dwOwningPid;
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::uint32_t> UdpPortOwner(std::uint16_t port) {
    std::optional<std::uint32_t> pid = OwnerIn<MIB_UDPTABLE_OWNER_PID>(AF_INET, port);
    return pid ? pid : OwnerIn<MIB_UDP6TABLE_OWNER_PID>(AF_INET6, port);
}

std::optional<std::string> ProgramName(std::uint32_t pid) {
    const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (process == nullptr) {
        return std::nullopt;
    }
    std::wstring path(32768, L'\0');
    DWORD length = static_cast<DWORD>(path.size());
    const bool known = QueryFullProcessImageNameW(process, 0, path.data(), &length) != 0;
    CloseHandle(process);
    if (!known) {
        return std::nullopt;
    }
    path.resize(length);
    return Utf8(path.substr(path.find_last_of(L"\\/") + 1));
}

// Process id 0 is the system's idle process, which holds no socket: it is
// the table's way of not knowing.
std::optional<PortHolder> UdpPortHolder(std::uint16_t port) {
    const std::optional<std::uint32_t> pid = UdpPortOwner(port);
    if (!pid || *pid == 0) {
        return std::nullopt;
    }
    const std::optional<std::string> name = ProgramName(*pid);
    if (!name) {
        return std::nullopt;
    }
    return PortHolder{*pid, *name};
}

}  // namespace quorvel::platform
