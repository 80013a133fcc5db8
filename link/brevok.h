// The link controller: the one object through which the program deals with
// the target. Its operations live in files by job: the poll loop, the send
// loops, the commands, the file requests and the directory requests.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "link_mode.h"
#include "packet.h"
#include "platform/dirsearch.h"
#include "ps2network.h"
#include "surface.h"

namespace quorvel {

inline constexpr std::size_t kBufSize = 65536;

class BrevokInterface {
  public:
    BrevokInterface(MainSurface& surface, PS2Network& network);

    // Controller and poll loop.
    void SetTargetIp(const std::string& text);
    void AppendLog(const std::string& text);
    void AppendTargetText(std::string_view text);
    void EnablePoll(bool on);
    int ReceiveLog();
    int Poll();
    void DelayElapsed();

    // Send loops.
    int SendReply(const void* data, int count);
    int SendCommand(const void* data, int count);

    // Commands.
    void Reset();
    void PowerOff();
    int ExecEe(const std::uint8_t* block, std::int32_t argc);
    int ExecIop(const std::uint8_t* block, std::int32_t argc);
    int DumpMem(const std::string& path, std::uint32_t start, std::int32_t bytes);
    int DumpRegs(const std::string& path, std::int32_t regs);
    int SetVu(bool start, std::int32_t unit);

    // File requests.
    int ServeRequest();
    int RequestOpen();
    int RequestClose();
    int RequestRead();
    int RequestWrite();
    int RequestLseek();
    int OpenFlags(int target_flags, bool exists, const std::string& path);
    static bool PathExists(const std::string& path);
    int TransferSpeed();

    // Directory requests.
    int RequestDopen();
    int RequestDread();
    int RequestDclose();

    std::string msg;
    std::int32_t mode = kIdle;
    std::int32_t tick_last = 0;
    std::int32_t tick_start = 0;
    std::array<std::uint8_t, kBufSize> buf{};
    std::int32_t speed = 0;
    std::int32_t file_fd = -1;
    std::int32_t file_kb = 0;
    std::int32_t sent_kb = 0;
    std::unique_ptr<platform::DirSearch> dir_handle;
    platform::DirEntry dir_entry;
    std::uint8_t dir_more = 0;
    std::uint8_t program_started = 1;
    std::uint8_t pending_elf = 0;
    std::uint8_t pending_irx = 0;
    std::array<std::uint8_t, kArgBlockSize> pending_path{};
    std::int32_t pending_argc = 0;
    std::uint8_t timing = 0;
    char target_ip[16] = {};
    std::uint8_t waiting = 0;
    std::uint8_t reset_for_elf_irx = 1;
    std::uint8_t clear_log = 0;

    // Descriptors that the target's own open requests returned and that are
    // still open: the only ones its other requests may touch.
    std::set<int> target_fds;
    // The file a dump order opened, so its close can say the dump is done.
    std::int32_t dump_fd = -1;
    std::int32_t dump_mode = kIdle;

    // Milliseconds since program start; tests step it by hand.
    std::function<std::int32_t()> clock;

  private:
    int Exec(std::uint32_t code, std::uint8_t& pending, const char* line, const std::uint8_t* block,
             std::int32_t argc);
    int SendLoop(platform::SocketHandle socket, const std::uint8_t* data, int count, bool command);
    // Waits, bounded in time, until all `count` bytes are in; the result is
    // `count`, or the failing receive's result (0 when the target closed).
    long ReceiveBody(void* data, std::size_t count);
    void DropConnection(const std::string& line);
    void ConnectionLost();
    int SendResult(std::uint32_t code, std::int32_t result);
    bool IsTargetFd(std::int32_t fd) const;
    void Progress(long bytes_read);

    MainSurface& surface_;
    PS2Network& network_;
};

// Stand-alone message boxes of the file service.
void ShowError(MainSurface& surface, const std::string& caption, const std::string& text);
bool AskYesNo(MainSurface& surface, const std::string& caption, const std::string& text);

}  // namespace quorvel
