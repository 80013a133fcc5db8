#include "ps2network.h"

#include <cerrno>

#include "format.h"
#include "platform/hostfile.h"
#include "platform/net.h"

namespace quorvel {

namespace net = platform;

PS2Network::PS2Network(MainSurface& surface, NetPorts ports)
    : surface_(surface), ports_(std::move(ports)) {}

void PS2Network::ShowMessage(const char* caption) {
    surface_.MessageBox(caption, net_msg);
}

// A failed open releases the socket it made, so retries every few seconds
// never pile up descriptors.
int PS2Network::Abandon(platform::SocketHandle& socket) {
    net::CloseSocket(socket);
    socket = net::kNoSocket;
    return -1;
}

std::string PS2Network::BindFailureMeaning(int error) const {
    std::string meaning;
    if (error == EADDRINUSE) {
        FormatInto(meaning,
                   "UDP port %u, where the target's text output arrives, is in use, probably by "
                   "another Quorvel (window or command line).",
                   static_cast<unsigned>(ports_.log));
    } else {
        FormatInto(meaning,
                   "UDP port %u, where the target's text output arrives, cannot be bound: %s.",
                   static_cast<unsigned>(ports_.log), platform::ErrorText(error).c_str());
    }
    return meaning;
}

int PS2Network::OpenLog() {
    sock_Log = net::UdpSocket();
    if (sock_Log < 0) {
        FormatInto(net_msg, "Error at socket(): %ld\n", static_cast<long>(net::LastError()));
        ShowMessage("");
        return -1;
    }
    if (!net::SetNonBlocking(sock_Log)) {
        FormatInto(net_msg, "Error at socket(2): %d\n", net::LastError());
        ShowMessage("");
    }
    if (net::Bind(sock_Log, ports_.log_bind, ports_.log) != 0) {
        const int error = net::LastError();
        if (!log_failure_shown) {
            log_failure_shown = true;
            FormatInto(net_msg, "failed log: %d", error);
            net_msg += "\n\n" + BindFailureMeaning(error);
            ShowMessage("");
        }
        return Abandon(sock_Log);
    }
    // Room for a burst of target text while the window is busy drawing; the
    // system may grant less.
    net::SetReceiveBuffer(sock_Log, kLogReceiveBuffer);
    log_failure_shown = false;
    log_open = 1;
    return 1;
}

// The system's parser would take shorthand forms for some other address;
// a text that is not plainly one address is connected to nowhere.
bool PS2Network::Refused(const std::string& address) {
    std::uint32_t parsed = 0;
    if (net::ParseAddress(address, &parsed)) {
        return false;
    }
    connect_error = EADDRNOTAVAIL;
    return true;
}

int PS2Network::OpenCommand(const std::string& address) {
    if (Refused(address)) {
        return -1;
    }
    sock_command = net::UdpSocket();
    if (sock_command < 0) {
        FormatInto(net_msg, "Error at socket(): %ld\n", static_cast<long>(net::LastError()));
        ShowMessage("");
        return -1;
    }
    if (net::Connect(sock_command, address, ports_.command) != 0) {
        connect_error = net::LastError();
        return Abandon(sock_command);
    }
    if (net::WaitWritable(sock_command, 100) < 1) {
        return Abandon(sock_command);
    }
    command_open = 1;
    return 1;
}

int PS2Network::OpenRequest(const std::string& address) {
    if (Refused(address)) {
        return -1;
    }
    sock_request = net::TcpSocket();
    if (sock_request < 0) {
        FormatInto(net_msg, "Error at socket(1): %d\n", net::LastError());
        ShowMessage("");
        return -1;
    }
    if (!net::SetNonBlocking(sock_request)) {
        FormatInto(net_msg, "Error at socket(2): %d\n", net::LastError());
        ShowMessage("");
    }
    net::SetNoDelay(sock_request);
    // Without it a target that vanished would look connected until the
    // next request, which may never come.
    net::SetKeepAlive(sock_request, kKeepAliveIdleSeconds, kKeepAliveIntervalSeconds,
                      kKeepAliveProbes);
    if (net::Connect(sock_request, address, ports_.request) == 0) {
        connect_error = 0;
        request_open = 1;
        return 1;
    }
    if (!net::ConnectInProgress(net::LastError())) {
        connect_error = net::LastError();
        return Abandon(sock_request);
    }
    request_connecting = 1;
    // A target on the local network answers within a fraction of this, so
    // the connect usually ends in the step that began it; an unreachable one
    // costs no more than this moment, and is given up on later steps.
    if (net::WaitReadOrWrite(sock_request, kConnectGraceMicroseconds) > 0) {
        return FinishRequest(true);
    }
    return 0;
}

int PS2Network::FinishRequest(bool give_up) {
    // A refused connection looks ready too; only the socket's pending error
    // tells a live connection from a dead one.
    const bool ready = net::WaitReadOrWrite(sock_request, 0) > 0;
    const int error = ready ? net::PendingError(sock_request) : ETIMEDOUT;
    if (ready && error == 0) {
        connect_error = 0;
        request_connecting = 0;
        request_open = 1;
        return 1;
    }
    if (ready || give_up) {
        connect_error = error;
        request_connecting = 0;
        return Abandon(sock_request);
    }
    return 0;
}

int PS2Network::CloseCommand() {
    const int result = net::CloseSocket(sock_command);
    // The descriptor is released even when close reports an error; forgetting
    // it keeps a later close from hitting a descriptor that was reused since.
    sock_command = net::kNoSocket;
    if (result < 0) {
        FormatInto(net_msg, "[ERROR] Close socket sock_command failed. (%d)\n", result);
        ShowMessage("Socket Error");
        return -1;
    }
    command_open = 0;
    return 0;
}

int PS2Network::CloseRequest() {
    const int result = net::CloseSocket(sock_request);
    sock_request = net::kNoSocket;
    request_connecting = 0;
    if (result < 0) {
        FormatInto(net_msg, "[ERROR] Close socket sock_request failed. (%d)\n", result);
        ShowMessage("Socket Error");
        return -1;
    }
    request_open = 0;
    surface_.SetOnline(false);
    return 0;
}

}  // namespace quorvel
