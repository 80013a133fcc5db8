// Owner of the three channels to the target: the log channel it binds, the
// command datagram channel and the request connection.
#pragma once

#include <cstdint>
#include <string>

#include "platform/net.h"
#include "surface.h"

namespace quorvel {

struct NetPorts {
    std::uint16_t request = 0x4711;    // target's TCP port for file requests
    std::uint16_t command = 0x4712;    // target's UDP port for commands
    std::uint16_t log = 0x4712;        // local UDP port the target's text output goes to
    std::string log_bind = "0.0.0.0";  // every local address
};

// Bytes the log socket may hold while the program is busy.
inline constexpr int kLogReceiveBuffer = 4 * 1024 * 1024;
// How long opening the request connection may wait within one step.
inline constexpr long kConnectGraceMicroseconds = 10000;
// How long a request connection may take before it is given up.
inline constexpr std::int32_t kConnectPatienceMs = 1000;

// How the request connection is watched while no request is under way. The
// target's network stack answers the probes even while its program is busy,
// so only a console that is gone, off or unplugged fails them: the first
// probe after a second of quiet, then one a second, and the connection ends
// four seconds after the target last answered, so two or three lost probes
// in a row are forgiven. A probe a second is nothing to a LAN.
inline constexpr int kKeepAliveIdleSeconds = 1;
inline constexpr int kKeepAliveIntervalSeconds = 1;
inline constexpr int kKeepAliveProbes = 3;

class PS2Network {
  public:
    explicit PS2Network(MainSurface& surface, NetPorts ports = {});

    int OpenLog();
    int OpenCommand(const std::string& address);
    // Starts the request connection without waiting for it: 1 connected,
    // 0 still under way (FinishRequest takes it from there), -1 failed.
    int OpenRequest(const std::string& address);
    // A connect under way: 1 once it is up, 0 while it is still under way,
    // -1 when it failed or `give_up` ends it.
    int FinishRequest(bool give_up);
    int CloseCommand();
    int CloseRequest();

    std::uint8_t command_open = 0;
    std::uint8_t request_open = 0;
    std::uint8_t log_open = 0;
    // A request connection is being made on sock_request.
    std::uint8_t request_connecting = 0;
    platform::SocketHandle sock_command = platform::kNoSocket;
    platform::SocketHandle sock_request = platform::kNoSocket;
    platform::SocketHandle sock_Log = platform::kNoSocket;
    std::string net_msg;
    // Why the last connect to the target failed, as an error number
    // (ETIMEDOUT when no answer came in time); 0 once one succeeded.
    int connect_error = 0;
    // The log port's bind failure was shown; it is shown again only after
    // the port was bound once, so a taken port does not bring a box back
    // after every OK.
    bool log_failure_shown = false;

    const NetPorts& ports() const { return ports_; }

  private:
    void ShowMessage(const char* caption);
    std::string BindFailureMeaning(int error) const;
    int Abandon(platform::SocketHandle& socket);
    bool Refused(const std::string& address);

    MainSurface& surface_;
    NetPorts ports_;
};

}  // namespace quorvel
