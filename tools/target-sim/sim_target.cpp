/*
 * Runs the simulated target on two threads. NetworkLoop accepts the request stream and takes
 * command datagrams, which HandleCommand records and then either carries out at once, for a reset,
 * or queues in jobs_ for the loader thread. conn_mutex_ guards the stream; state_mutex_ guards the
 * records, the job queue and the epoch, and state_cv_ wakes the Wait methods to test them again.
 * Where locks nest, conn_mutex_ or output_mutex_ is taken before state_mutex_. Event callbacks run
 * after state_mutex_ is released, though some still run under one of the other two.
 */
#include "sim_target.h"

#include <poll.h>
#include <sys/socket.h>

#include <array>
#include <cerrno>
#include <utility>

#include "sim_wire.h"

namespace quorvel::sim {
namespace {

// How often the network thread looks at the stop flag and the idle connection.
constexpr int kNetworkTickMs = 50;

}  // namespace

SimTarget::SimTarget(SimConfig config) : config_(std::move(config)) {}

SimTarget::~SimTarget() {
    // Both threads use the members, and destroying a std::thread that is still joinable ends the
    // process.
    Stop();
}

// The threads read events_ without a lock, so it must not change once they run.
void SimTarget::SetEvents(SimEvents events) {
    events_ = std::move(events);
}

// Opens all three sockets before any thread exists. A failure closes the ones already open and
// leaves running_ false, so Start can be tried again.
bool SimTarget::Start(std::string* error) {
    if (running_) {
        return true;
    }
    std::string why;
    listener_ = ListenTcp(config_.address, config_.request_port, &why);
    if (!listener_.Valid()) {
        if (error != nullptr) {
            *error = "request port: " + why;
        }
        return false;
    }
    command_fd_ = BindUdp(config_.address, config_.command_port, &why);
    if (!command_fd_.Valid()) {
        listener_.Reset();
        if (error != nullptr) {
            *error = "command port: " + why;
        }
        return false;
    }
    log_fd_ = OpenUdp(&why);
    if (!log_fd_.Valid()) {
        listener_.Reset();
        command_fd_.Reset();
        if (error != nullptr) {
            *error = "text output: " + why;
        }
        return false;
    }
    // Asked of the system rather than copied from config_, since a configured port 0 becomes a
    // real one only at bind.
    request_port_ = LocalPort(listener_.Get());
    command_port_ = LocalPort(command_fd_.Get());
    // An earlier Stop leaves this true, and the new threads would end at once.
    stop_ = false;
    running_ = true;
    network_thread_ = std::thread([this] { NetworkLoop(); });
    loader_thread_ = std::thread([this] { LoaderLoop(); });
    return true;
}

void SimTarget::Stop() {
    if (!running_) {
        return;
    }
    {
        // stop_ is atomic, yet it is set under the lock: a thread that has just tested it and is
        // about to sleep on state_cv_ would otherwise miss the wake-up.
        std::lock_guard lock(state_mutex_);
        stop_ = true;
    }
    state_cv_.notify_all();
    // The joins come before the closes, because NetworkLoop polls these descriptors and a closed
    // number can be reused by another socket. It sees stop_ after at most one tick of waiting in
    // poll.
    network_thread_.join();
    loader_thread_.join();
    DropConnection();
    listener_.Reset();
    command_fd_.Reset();
    log_fd_.Reset();
    running_ = false;
}

std::vector<ReceivedCommand> SimTarget::Commands() const {
    std::lock_guard lock(state_mutex_);
    return commands_;
}

// Counts the whole list, not just new arrivals: with two commands on record, a wait for 2 returns
// true at once. False means the time ran out.
bool SimTarget::WaitForCommands(std::size_t count, int timeout_ms) const {
    std::unique_lock lock(state_mutex_);
    return state_cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                              [&] { return commands_.size() >= count; });
}

int SimTarget::Accepts() const {
    std::lock_guard lock(state_mutex_);
    return accepts_;
}

bool SimTarget::Connected() const {
    std::lock_guard lock(state_mutex_);
    return connected_;
}

bool SimTarget::WaitConnected(int timeout_ms) const {
    std::unique_lock lock(state_mutex_);
    return state_cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                              [&] { return connected_; });
}

std::vector<std::string> SimTarget::Lines() const {
    std::lock_guard lock(state_mutex_);
    return lines_;
}

// Lines printed before the call match too. An empty substring matches the first line there is.
bool SimTarget::WaitForLine(const std::string& substring, int timeout_ms) const {
    std::unique_lock lock(state_mutex_);
    return state_cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] {
        for (const std::string& line : lines_) {
            if (line.find(substring) != std::string::npos) {
                return true;
            }
        }
        return false;
    });
}

std::vector<std::string> SimTarget::ProtocolErrors() const {
    std::lock_guard lock(state_mutex_);
    return errors_;
}

// Sends only; text passed here directly does not show up in Lines(), which Emit fills.
bool SimTarget::SendText(const std::string& text) {
    if (!log_fd_.Valid()) {
        return false;
    }
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    return SendDatagram(log_fd_.Get(), config_.host_address, config_.host_log_port,
                        {bytes, text.size()});
}

void SimTarget::DropConnection() {
    ReplaceConnection(UniqueFd{});
}

void SimTarget::ReplaceConnection(UniqueFd fd) {
    // Read before the move below, which leaves fd invalid.
    const bool accepted = fd.Valid();
    // Raised before blocking on the lock: the request in flight holds conn_mutex_ and has to see
    // the count to let go early.
    ++drop_waiters_;
    std::lock_guard lock(conn_mutex_);
    // Still under the stream's lock: a request that takes the lock next must
    // not see a stale call to give way and abandon the new connection.
    --drop_waiters_;
    conn_ = std::move(fd);
    // Under the stream's lock, so Connected() never reports a closed stream.
    SetConnected(accepted, accepted);
}

void SimTarget::SetConnected(bool connected, bool accepted) {
    bool changed = false;
    {
        std::lock_guard lock(state_mutex_);
        // A replaced stream counts as a change although connected_ stays true, so the callback
        // hears of each accept. Dropping a stream that is already gone changes nothing and stays
        // silent.
        changed = connected_ != connected || accepted;
        connected_ = connected;
        if (accepted) {
            ++accepts_;
        }
    }
    state_cv_.notify_all();
    if (changed && events_.connection) {
        events_.connection(connected);
    }
}

void SimTarget::Print(const std::string& line) {
    Emit(line, line + "\n");
}

void SimTarget::PrintRaw(const std::string& text) {
    Emit(text, text);
}

void SimTarget::Emit(const std::string& recorded, const std::string& sent) {
    // Held over the send, the record and the callback, so that two printing threads cannot swap
    // their order between them. The line is recorded whether or not the datagram could be sent.
    std::lock_guard output(output_mutex_);
    SendText(sent);
    {
        std::lock_guard lock(state_mutex_);
        lines_.push_back(recorded);
    }
    state_cv_.notify_all();
    if (events_.line) {
        events_.line(recorded);
    }
}

void SimTarget::NoteProblems(const std::vector<std::string>& problems) {
    // Outside strict mode the problems go no further than the command that carries them.
    if (!config_.strict || problems.empty()) {
        return;
    }
    {
        std::lock_guard lock(state_mutex_);
        errors_.insert(errors_.end(), problems.begin(), problems.end());
    }
    state_cv_.notify_all();
    if (events_.protocol_error) {
        for (const std::string& problem : problems) {
            events_.protocol_error(problem);
        }
    }
}

void SimTarget::NetworkLoop() {
    while (!stop_) {
        // The request stream is left out of this poll, since a running request may be reading it;
        // WatchIdleConnection looks at it on every pass, timed out or not.
        std::array<pollfd, 2> fds{{{listener_.Get(), POLLIN, 0}, {command_fd_.Get(), POLLIN, 0}}};
        const int ready = poll(fds.data(), fds.size(), kNetworkTickMs);
        // The listener is served first, so when both are ready the new connection is in place
        // before the command is handled.
        if (ready > 0 && (fds[0].revents & POLLIN) != 0) {
            AcceptConnection();
        }
        if (ready > 0 && (fds[1].revents & POLLIN) != 0) {
            ReceiveCommand();
        }
        WatchIdleConnection();
    }
}

void SimTarget::AcceptConnection() {
    // Non-blocking, because SendAll and RecvExact do their waiting in poll, where deadline and
    // abort are checked. A failed accept gives an invalid descriptor and is passed over.
    UniqueFd fd(accept4(listener_.Get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (fd.Valid()) {
        // The host keeps one request connection; a new one means it reconnected.
        ReplaceConnection(std::move(fd));
    }
}

void SimTarget::ReceiveCommand() {
    // Larger than any UDP payload over IPv4, so an overlong datagram is not cut and is decoded at
    // its true length.
    std::vector<std::uint8_t> buffer(65536);
    const ssize_t n = recv(command_fd_.Get(), buffer.data(), buffer.size(), 0);
    // Zero is an empty datagram, which is decoded like any other; only a failed receive is
    // skipped.
    if (n >= 0) {
        HandleCommand(DecodeCommand(buffer.data(), static_cast<std::size_t>(n)));
    }
}

void SimTarget::HandleCommand(ReceivedCommand command) {
    // A command's problems are on record before the command is seen to have
    // come: whoever waits for it then finds them, ahead of any later ones.
    NoteProblems(command.problems);
    {
        std::lock_guard lock(state_mutex_);
        // Copied, as the callback and the job below still need the command.
        commands_.push_back(command);
    }
    state_cv_.notify_all();
    if (events_.command) {
        events_.command(command);
    }
    if (!config_.act_as_loader || !command.complete) {
        return;
    }
    if (command.code == wire::kReset) {
        // A reset interrupts whatever the loader is doing, so it is handled here
        // rather than queued behind a load that may be waiting for replies.
        {
            std::lock_guard lock(state_mutex_);
            // Raising the epoch and clearing the queue under one lock leaves no old job behind:
            // queued ones are gone, and one already running holds a lower number, say 4 against 5.
            // This precedes the drop, so a job whose request is cut off is already out of date.
            ++epoch_;
            jobs_.clear();
        }
        DropConnection();
        Print("Brevok: reset requested");
        return;
    }
    {
        std::lock_guard lock(state_mutex_);
        jobs_.push_back({std::move(command), epoch_});
    }
    state_cv_.notify_all();
}

void SimTarget::WatchIdleConnection() {
    // Tries the lock instead of waiting, so a long request cannot keep this thread from taking
    // commands, a reset among them.
    std::unique_lock lock(conn_mutex_, std::try_to_lock);
    if (!lock.owns_lock() || !conn_.Valid()) {
        return;  // a request is in flight and reads the stream itself
    }
    pollfd p{conn_.Get(), POLLIN, 0};
    if (poll(&p, 1, 0) <= 0) {
        return;
    }
    std::array<std::uint8_t, 4096> buffer{};
    const ssize_t n = recv(conn_.Get(), buffer.data(), buffer.size(), 0);
    // Reading the bytes also clears them out of the stream, where the next request would take them
    // for its reply. One pass reads at most 4096, so 5000 waiting bytes make two reports.
    if (n > 0) {
        // Late replies to a timed-out request end up here too.
        NoteProblems({"host sent " + std::to_string(n) + " byte(s) outside any request"});
        return;
    }
    // Zero is the host closing the stream, and errno means something only for a negative result,
    // so zero is tested first.
    if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
        conn_.Reset();
        SetConnected(false, false);
    }
}

}  // namespace quorvel::sim
