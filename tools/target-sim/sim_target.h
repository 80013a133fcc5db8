// A simulated PlayStation 2 running the Brevok loader: it listens for the
// host's request connection, takes command datagrams, sends its text output
// to the host's log port and, acting as the loader, loads programs and writes
// dumps through file requests to the host.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "command_decode.h"
#include "request_codec.h"
#include "socket_io.h"

namespace quorvel::sim {

struct SimConfig {
    std::string address = "127.0.0.1";       // where the target listens
    std::uint16_t request_port = 0x4711;     // 0 picks a free port, see RequestPort()
    std::uint16_t command_port = 0x4712;     // 0 picks a free port, see CommandPort()
    std::string host_address = "127.0.0.1";  // where the host's log port is
    std::uint16_t host_log_port = 0x4712;
    std::size_t read_chunk = 4096;  // read size used when loading a program
    bool strict = false;            // any malformed packet is recorded as a protocol error
    bool act_as_loader = true;      // react to commands as a loader would
    int request_timeout_ms = 5000;  // longest wait for one reply while acting as the loader
    int connect_wait_ms = 10000;    // how long a command waits for a request connection
};

// Called on the simulator's threads; they must not call back into the SimTarget.
struct SimEvents {
    std::function<void(const std::string&)> line;  // each printed text, without a final "\n"
    std::function<void(const ReceivedCommand&)> command;
    std::function<void(const std::string&)> protocol_error;
    std::function<void(bool connected)> connection;  // a request connection came or went
    // A request answered: its code, and the time from its first byte sent to
    // its reply's last byte received, as the loader waited for it.
    std::function<void(std::uint32_t code, std::chrono::steady_clock::duration)> answered;
};

class SimTarget {
  public:
    explicit SimTarget(SimConfig config);
    ~SimTarget();
    SimTarget(const SimTarget&) = delete;
    SimTarget& operator=(const SimTarget&) = delete;

    void SetEvents(SimEvents events);  // before Start
    bool Start(std::string* error);
    void Stop();
    std::uint16_t RequestPort() const { return request_port_; }
    std::uint16_t CommandPort() const { return command_port_; }

    // Observations, thread-safe.
    std::vector<ReceivedCommand> Commands() const;
    bool WaitForCommands(std::size_t count, int timeout_ms) const;
    int Accepts() const;
    bool Connected() const;
    bool WaitConnected(int timeout_ms) const;
    std::vector<std::string> Lines() const;  // printed texts, without their final "\n"
    bool WaitForLine(const std::string& substring, int timeout_ms) const;
    std::vector<std::string> ProtocolErrors() const;

    // Actions, thread-safe.
    bool SendText(const std::string& text);
    void DropConnection();
    std::optional<std::vector<std::uint8_t>> Request(const std::vector<std::uint8_t>& packet,
                                                     std::size_t reply_size, int timeout_ms);
    std::future<std::optional<std::vector<std::uint8_t>>> RequestAsync(
        std::vector<std::uint8_t> packet, std::size_t reply_size, int timeout_ms);

    // Requests with decoded replies; std::nullopt when no reply came within
    // request_timeout_ms. Malformed replies are protocol errors in strict mode.
    std::optional<int> Open(const std::string& path, std::uint32_t flags);
    std::optional<int> Close(int fd);
    std::optional<ReadResult> Read(int fd, std::uint32_t count);
    std::optional<int> Write(int fd, std::span<const std::uint8_t> bytes);
    std::optional<int> Lseek(int fd, int offset, int origin);
    std::optional<int> Dopen(const std::string& path);
    std::optional<DirEntry> Dread(std::uint32_t fd = 0);
    std::optional<int> Dclose(std::uint32_t fd = 0);

  private:
    struct Job {
        ReceivedCommand command;
        std::uint64_t epoch;
    };
    // Given the fixed-size part of a reply, how many more bytes follow it.
    using TailSize = std::function<std::size_t(std::span<const std::uint8_t>)>;

    // Network thread: accepts, command datagrams, idle-connection watch.
    void NetworkLoop();
    void AcceptConnection();
    void ReceiveCommand();
    void WatchIdleConnection();
    void HandleCommand(ReceivedCommand command);
    void ReplaceConnection(UniqueFd fd);

    // Loader thread (loader_actions.cpp).
    void LoaderLoop();
    void Act(const ReceivedCommand& command, std::uint64_t epoch);
    void RunExec(const ReceivedCommand& command, std::uint64_t epoch);
    bool LoadProgram(const std::string& path, std::uint64_t epoch);
    void RunDumpMem(const ReceivedCommand& command, std::uint64_t epoch);
    void RunDumpRegs(const ReceivedCommand& command, std::uint64_t epoch);
    using DumpFill = std::function<void(std::uint32_t offset, std::span<std::uint8_t> out)>;
    bool WriteDump(const std::string& path, std::uint32_t size, const DumpFill& fill,
                   std::uint64_t epoch);
    bool AwaitConnection(std::uint64_t epoch);
    bool Current(std::uint64_t epoch) const;
    void ReportLost(const std::string& path, std::uint64_t epoch);

    void Print(const std::string& line);     // sent with a final "\n"
    void PrintRaw(const std::string& text);  // sent exactly, e.g. "Loading x..."
    void Emit(const std::string& recorded, const std::string& sent);
    void NoteProblems(const std::vector<std::string>& problems);
    void SetConnected(bool connected, bool accepted);  // called with conn_mutex_ held

    std::optional<std::vector<std::uint8_t>> Exchange(const std::vector<std::uint8_t>& packet,
                                                      std::size_t reply_size, int timeout_ms,
                                                      const TailSize& tail);
    std::optional<int> ResultRequest(const std::vector<std::uint8_t>& packet, std::uint32_t code);

    SimConfig config_;
    SimEvents events_;
    std::uint16_t request_port_ = 0;
    std::uint16_t command_port_ = 0;
    UniqueFd listener_;
    UniqueFd command_fd_;
    UniqueFd log_fd_;
    std::thread network_thread_;
    std::thread loader_thread_;
    std::atomic<bool> stop_{false};
    bool running_ = false;

    // The request stream; held for a whole request so replies never interleave.
    std::mutex conn_mutex_;
    UniqueFd conn_;
    std::atomic<int> drop_waiters_{0};  // non-zero: the request in flight gives way

    std::mutex output_mutex_;  // keeps Lines() in the order the datagrams left

    mutable std::mutex state_mutex_;
    mutable std::condition_variable state_cv_;
    std::vector<ReceivedCommand> commands_;
    std::vector<std::string> lines_;
    std::vector<std::string> errors_;
    int accepts_ = 0;
    bool connected_ = false;
    std::uint64_t epoch_ = 0;  // raised by every reset; older jobs give up
    std::deque<Job> jobs_;
};

}  // namespace quorvel::sim
