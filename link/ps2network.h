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

class PS2Network {
  public:
    explicit PS2Network(MainSurface& surface, NetPorts ports = {});

    int OpenLog();
    int OpenCommand(const std::string& address);
    int OpenRequest(const std::string& address);
    int CloseCommand();
    int CloseRequest();

    std::uint8_t command_open = 0;
    std::uint8_t request_open = 0;
    std::uint8_t log_open = 0;
    platform::SocketHandle sock_command = platform::kNoSocket;
    platform::SocketHandle sock_request = platform::kNoSocket;
    platform::SocketHandle sock_Log = platform::kNoSocket;
    std::string net_msg;
    // The log port's bind failure was shown; it is shown again only after
    // the port was bound once, so a taken port does not bring a box back
    // after every OK.
    bool log_failure_shown = false;

    const NetPorts& ports() const { return ports_; }

  private:
    void ShowMessage(const char* caption);
    std::string BindFailureMeaning(int error) const;
    int Abandon(platform::SocketHandle& socket);

    MainSurface& surface_;
    NetPorts ports_;
};

}  // namespace quorvel
