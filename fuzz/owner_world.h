// What every conversation of a process shares, made once: the folder the
// owner listens in and the files the commands name, and the target's side of
// the channels on loopback (its request listener, the port its commands
// arrive at, and the link's log port, held here so no other process takes
// it between conversations).
#pragma once

#include <cstdint>
#include <string>

namespace quorvel::fuzz {

class World {
  public:
    // Aborts when something cannot be made: nothing could be fuzzed.
    World();
    ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    // The owner's folder, made private by the owner itself.
    const std::string& runtime() const { return runtime_; }
    // The folder of the files the commands and the target name.
    const std::string& files() const { return files_; }
    std::string File(const std::string& name) const { return files_ + "/" + name; }

    int listener() const { return listener_; }
    std::uint16_t request_port() const { return request_port_; }
    int sink() const { return sink_; }
    std::uint16_t command_port() const { return command_port_; }
    int log() const { return log_; }
    std::uint16_t log_port() const { return log_port_; }
    // Sockets the target's text is sent from: the target's own address, and
    // another machine's.
    int from_target() const { return from_target_; }
    int from_stranger() const { return from_stranger_; }

    // Puts the files back as they were: what the target created is
    // removed, and the seeded files it cut short are written again.
    void RestoreFiles();
    // Throws away what a conversation left unread on the shared sockets.
    void Drain();

  private:
    std::string root_;
    std::string runtime_;
    std::string files_;
    int listener_ = -1;
    std::uint16_t request_port_ = 0;
    int sink_ = -1;
    std::uint16_t command_port_ = 0;
    int log_ = -1;
    std::uint16_t log_port_ = 0;
    int from_target_ = -1;
    int from_stranger_ = -1;
};

World& TheWorld();

// The seeded files' names and sizes.
inline constexpr const char* kProgram = "boot.elf";
inline constexpr const char* kModule = "module.irx";
inline constexpr const char* kExisting = "exists.bin";
inline constexpr std::size_t kProgramBytes = 3000;
inline constexpr std::size_t kModuleBytes = 1500;

}  // namespace quorvel::fuzz
