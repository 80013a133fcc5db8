// The commands the user sends to the target, one datagram each.
#include <algorithm>
#include <cstring>

#include "brevok.h"
#include "format.h"

namespace quorvel {
namespace {

// A dump path travels in a 256-byte field: cut at 256, zero-filled after a
// shorter one.
void PutPath(std::uint8_t* field, const std::string& path) {
    // The packets are uninitialised stack arrays, so without this fill a short path would send
    // stale stack bytes after it. A path of kPathField bytes or more fills the field and leaves no
    // terminating zero.
    std::memset(field, 0, kPathField);
    std::memcpy(field, path.data(), std::min(path.size(), kPathField));
}

}  // namespace

// Also the first half of a run that Exec parks. The command must leave before CloseCommand, and
// the rest goes ahead whatever SendCommand returned.
void BrevokInterface::Reset() {
    surface_.SetOnline(false);
    online_shown_ = false;
    if (clear_log) {
        surface_.ClearLog();
    }
    AppendLog("Resetting PS2 Console...");
    ++commands_.target_taken;
    std::uint8_t packet[length::kHeaderOnly];
    PutHeader(packet, code::kReset, length::kHeaderOnly);
    SendCommand(packet, sizeof packet);
    CloseTargetFiles();
    // Holds the link in its back-off, so it does not connect again at once.
    waiting_ = true;
    StartDelay();
    // Exec parks a run while both of these are set; clearing the flag lets the parked run be sent
    // on its next call instead of resetting again.
    if (commands_.program_started && reset_for_elf_irx) {
        commands_.program_started = 0;
    }
    commands_.Order(kResetting);
    network_.CloseCommand();
    network_.CloseRequest();
    surface_.SetProgress({});
    surface_.ShowSpeed(false);
}

// Unlike Reset, this leaves the channels, the target's files and program_started as they are and
// starts no back-off.
void BrevokInterface::PowerOff() {
    AppendLog("Shutting down PS2...");
    ++commands_.target_taken;
    std::uint8_t packet[length::kHeaderOnly];
    PutHeader(packet, code::kPowerOff, length::kHeaderOnly);
    SendCommand(packet, sizeof packet);
    surface_.SetOnline(false);
    online_shown_ = false;
    commands_.Order(kShutDown);
    surface_.SetProgress({});
    surface_.ShowSpeed(false);
}

// Returns -1 when the run was parked, else SendCommand's result. With reset_for_elf_irx set, a
// second run finds program_started at 1, parks itself and resets; called again, it finds 0, sends
// the packet and clears `pending`. Those two calls raise target_taken once, in Reset.
int BrevokInterface::Exec(std::uint32_t packet_code, std::uint8_t& pending, const char* line,
                          const std::uint8_t* block, std::int32_t argc) {
    if (commands_.program_started && reset_for_elf_irx) {
        pending = 1;
        // ELF and IRX runs share this one slot for argc and block; only their flags are separate.
        commands_.pending_argc = argc;
        std::memcpy(commands_.pending_path.data(), block, kArgBlockSize);
        Reset();
        return -1;
    }
    // A parked run took the target with its reset already.
    if (!pending) {
        ++commands_.target_taken;
    }
    if (!commands_.program_started) {
        // The first run after a reset: whatever was opened since belongs to
        // no program that is still there.
        CloseTargetFiles();
    }
    // The log line shows the block's first string; strnlen stops at the block's end if it holds no
    // zero.
    const auto* first = reinterpret_cast<const char*>(block);
    FormatInto(msg, line, std::string(first, strnlen(first, kArgBlockSize)).c_str());
    AppendLog(msg);
    std::uint8_t packet[length::kExec];
    PutHeader(packet, packet_code, length::kExec);
    // An IRX run sends 1 here, whatever argc the caller gave.
    PutBe32(packet + 6, static_cast<std::uint32_t>(packet_code == code::kExecIop ? 1 : argc));
    std::memcpy(packet + 10, block, kArgBlockSize);
    const int sent = SendCommand(packet, sizeof packet);
    commands_.program_started = 1;
    pending = 0;
    commands_.Order(kProgramStarted);
    return sent;
}

void BrevokInterface::WithdrawParkedRun() {
    commands_.pending_elf = 0;
    commands_.pending_irx = 0;
}

int BrevokInterface::ExecEe(const std::uint8_t* block, std::int32_t argc) {
    return Exec(code::kExecEe, commands_.pending_elf, "Executing Elf: %s...", block, argc);
}

int BrevokInterface::ExecIop(const std::uint8_t* block, std::int32_t argc) {
    return Exec(code::kExecIop, commands_.pending_irx, "Executing IRX: %s...", block, argc);
}

int BrevokInterface::DumpMem(const std::string& path, std::uint32_t start, std::int32_t bytes,
                             std::optional<bool> replace) {
    // The order is in force before the command leaves, so it already governs the open the target
    // answers with; a failed send takes it back.
    commands_.Order(kMemDumpOrdered, replace);
    ++commands_.dumps_ordered;
    std::uint8_t packet[length::kDumpMem];
    PutHeader(packet, code::kDumpMem, length::kDumpMem);
    PutBe32(packet + 6, start);
    PutBe32(packet + 10, static_cast<std::uint32_t>(bytes));
    PutPath(packet + 14, path);
    const int sent = SendCommand(packet, sizeof packet);
    if (sent < 0) {
        CancelDumpOrder();
        FormatInto(msg, "[ERROR] Send dumpmem command failed. (%d)\n", sent);
        ShowError(surface_, "", msg);
        return -2;
    }
    AppendLog("Dumping mem...");
    FormatInto(msg, "...dumping %d bytes of memory from address 0x%X to file: %s", bytes, start,
               path.c_str());
    AppendLog(msg);
    return 0;
}

int BrevokInterface::DumpRegs(const std::string& path, std::int32_t regs,
                              std::optional<bool> replace) {
    commands_.Order(kRegDumpOrdered, replace);
    ++commands_.dumps_ordered;
    std::uint8_t packet[length::kDumpRegs];
    PutHeader(packet, code::kDumpRegs, length::kDumpRegs);
    PutBe32(packet + 6, static_cast<std::uint32_t>(regs));
    PutPath(packet + 10, path);
    // The result is 0 either way; a failed send shows in the dump end that CancelDumpOrder notes.
    if (SendCommand(packet, sizeof packet) < 0) {
        CancelDumpOrder();
    }
    return 0;
}

// A dump the target never heard of must not govern its next open: a file
// it opens only to read would be created, replaced or added to as the
// dump's.
void BrevokInterface::CancelDumpOrder() {
    commands_.Order(kIdle);
    // The caller has already raised dumps_ordered, so its value is the number of the dump that
    // failed.
    commands_.NoteDumpEnd(commands_.dumps_ordered, false);
}

int BrevokInterface::SetVu(bool start, std::int32_t unit) {
    std::uint8_t packet[length::kVu];
    PutHeader(packet, start ? code::kStartVu : code::kStopVu, length::kVu);
    PutBe32(packet + 6, static_cast<std::uint32_t>(unit));
    FormatInto(msg, start ? "Starting VU%d..." : "Stopping VU%d...", unit);
    AppendLog(msg);
    // Set before sending and kept if the send fails; the caller learns of that from the result.
    commands_.Order(start ? kVuStarted : kVuStopped);
    return SendCommand(packet, sizeof packet);
}

}  // namespace quorvel
