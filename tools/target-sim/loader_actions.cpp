// What the simulated loader does with each command: run programs it loads
// through file requests, write dumps into host files, report on the VUs.
#include <algorithm>

#include "crc32.h"
#include "dump_content.h"
#include "format_text.h"
#include "sim_target.h"
#include "sim_wire.h"

namespace quorvel::sim {
namespace {

// The EE has 32 MiB of main memory; a larger dump is a host mistake and would
// only fill the disk.
constexpr std::uint32_t kMaxDump = 32u << 20;
// The host moves at most this much in one write request.
constexpr std::uint32_t kDumpPiece = 64u << 10;

// Requests name PC files without the "host:" prefix.
std::string HostPath(const std::string& path) {
    // The prefix is removed once and only at the start, in this exact case: "host:a.elf" becomes
    // "a.elf".
    const std::string prefix = "host:";
    return path.starts_with(prefix) ? path.substr(prefix.size()) : path;
}

std::string BaseName(const std::string& path) {
    // The colon counts as a separator too, so "host:demo.elf" and "dir/demo.elf" both give
    // "demo.elf".
    const std::size_t cut = path.find_last_of("/\\:");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

}  // namespace

// Runs jobs one at a time in queue order. Once stop_ is set the loop ends, and jobs still in the
// queue are not run.
void SimTarget::LoaderLoop() {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(state_mutex_);
            state_cv_.wait(lock, [&] { return stop_ || !jobs_.empty(); });
            if (stop_) {
                return;
            }
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        // The lock is gone by now, and must be: Act calls Current, which takes state_mutex_ itself
        // and would deadlock, and a job can block for long on the network.
        Act(job.command, job.epoch);
    }
}

// The answer is a snapshot. It can be outdated once the lock is released, so long jobs ask again
// before they print about a failure.
bool SimTarget::Current(std::uint64_t epoch) const {
    std::lock_guard lock(state_mutex_);
    return !stop_ && epoch == epoch_;
}

// Waits at most connect_wait_ms, and less if the target stops or the epoch moves on. The wait can
// end for any of these reasons, so all three conditions are tested again before true is returned.
bool SimTarget::AwaitConnection(std::uint64_t epoch) {
    std::unique_lock lock(state_mutex_);
    state_cv_.wait_for(lock, std::chrono::milliseconds(config_.connect_wait_ms),
                       [&] { return stop_ || epoch != epoch_ || connected_; });
    return !stop_ && epoch == epoch_ && connected_;
}

// A reset or Stop() ends a job silently; a connection that vanished on its own
// is worth a line.
void SimTarget::ReportLost(const std::string& path, std::uint64_t epoch) {
    if (Current(epoch)) {
        Print("Brevok: lost the request connection while handling " + path);
    }
}

void SimTarget::Act(const ReceivedCommand& command, std::uint64_t epoch) {
    // A job can outlive its epoch while it sits in the queue, so it is checked before it prints or
    // sends anything.
    if (!Current(epoch)) {
        return;
    }
    switch (command.code) {
        case wire::kExecEe:
        case wire::kExecIop:
            RunExec(command, epoch);
            break;
        case wire::kPowerOff:
            Print("Brevok: powering off");
            break;
        case wire::kDumpMem:
            RunDumpMem(command, epoch);
            break;
        case wire::kDumpRegs:
            RunDumpRegs(command, epoch);
            break;
        case wire::kStartVu:
        case wire::kStopVu:
            // Any other unit number is ignored without a message.
            if (command.vu <= 1) {
                const bool start = command.code == wire::kStartVu;
                Print(FormatText("Brevok: VU%u %s", command.vu, start ? "started" : "stopped"));
            }
            break;
        default:
            break;
    }
}

void SimTarget::RunExec(const ReceivedCommand& command, std::uint64_t epoch) {
    if (command.args.empty()) {
        Print("Brevok: exec names no program");
        return;
    }
    const std::string& program = command.args.front();
    std::string args;
    // Argument 0 is the program itself, so joining starts at 1: "a.elf", "x", "y" gives "x y".
    for (std::size_t i = 1; i < command.args.size(); ++i) {
        args += (i > 1 ? " " : "") + command.args[i];
    }
    const bool ee = command.code == wire::kExecEe;
    Print("Brevok: executing " + program + (ee ? " on the EE" : " on the IOP") +
          ", args: " + (args.empty() ? "(none)" : args));
    if (!AwaitConnection(epoch)) {
        // A false answer may also mean a stop or a newer epoch, and those end the job without a
        // message.
        if (Current(epoch)) {
            Print("Brevok: no request connection, cannot load " + program);
        }
        return;
    }
    PrintRaw("Loading " + program + "...");
    if (!LoadProgram(HostPath(program), epoch)) {
        return;
    }
    const std::string name = BaseName(program);
    Print("Hello from " + name + (ee ? "" : " (IOP)"));
    PrintRaw("Working...");
    for (std::size_t i = 1; i < command.args.size(); ++i) {
        Print(FormatText("argv[%zu] = ", i) + command.args[i]);
    }
    Print(name + " finished");
}

bool SimTarget::LoadProgram(const std::string& path, std::uint64_t epoch) {
    const std::optional<int> fd = Open(path, wire::kOpenRead);
    if (!fd) {
        ReportLost(path, epoch);
        return false;
    }
    // An empty optional means the exchange failed, a negative number means the host answered but
    // did not open the file. They get different messages.
    if (*fd < 0) {
        Print("Brevok: cannot open " + path);
        return false;
    }
    // Seeking to origin 2 returns the file's size. The second seek goes back to the start, without
    // which the reads would begin at the end of the file.
    const std::optional<int> size = Lseek(*fd, 0, 2);
    if (!size || !Lseek(*fd, 0, 0)) {
        ReportLost(path, epoch);
        return false;
    }
    Crc32 crc;
    std::size_t loaded = 0;
    // At least one byte is asked for, because a read of 0 bytes would return 0 and look like the
    // end of the file.
    const auto chunk = static_cast<std::uint32_t>(std::max<std::size_t>(config_.read_chunk, 1));
    // A negative size means the length is unknown, so reading goes on until a reply of 0 or a
    // failure. With a known size no extra read is needed: 10 bytes in chunks of 4 arrive as 4, 4
    // and 2.
    while (*size < 0 || loaded < static_cast<std::size_t>(*size)) {
        const std::optional<ReadResult> piece = Read(*fd, chunk);
        if (!piece) {
            ReportLost(path, epoch);
            return false;
        }
        if (piece->result < 0) {
            // Leaves the loop instead of returning, so that the descriptor is still closed below.
            Print(FormatText("Brevok: read failed after %zu bytes of ", loaded) + path);
            break;
        }
        if (piece->result == 0) {
            break;
        }
        crc.Update(piece->data);
        // Counts the bytes that arrived, not the number the reply announced, so the comparison
        // with the file size shows up missing data.
        loaded += piece->data.size();
    }
    if (!Close(*fd)) {
        ReportLost(path, epoch);
        return false;
    }
    if (*size >= 0 && loaded != static_cast<std::size_t>(*size)) {
        Print(
            FormatText("Brevok: %s is %d bytes long but %zu arrived", path.c_str(), *size, loaded));
    }
    Print(FormatText("Loaded %s: %zu bytes, checksum %08x", path.c_str(), loaded, crc.Value()));
    return true;
}

// Asks `fill` for one piece at a time, so no more than 64 KiB of the dump is held here however
// large it is. It returns true only if each write was complete and the close was answered.
// Messages about failures are printed here, so callers report success only.
bool SimTarget::WriteDump(const std::string& path, std::uint32_t size, const DumpFill& fill,
                          std::uint64_t epoch) {
    if (!AwaitConnection(epoch)) {
        if (Current(epoch)) {
            Print("Brevok: no request connection, cannot dump to " + path);
        }
        return false;
    }
    const std::optional<int> fd = Open(path, wire::kOpenWriteCreateTruncate);
    if (!fd) {
        ReportLost(path, epoch);
        return false;
    }
    if (*fd < 0) {
        Print("Brevok: cannot open " + path);
        return false;
    }
    bool written = true;
    std::vector<std::uint8_t> piece;
    for (std::uint32_t offset = 0; written && offset < size; offset += piece.size()) {
        // The last piece is cut to what remains: 100000 bytes go out as 65536 and 34464. With size
        // 0 the loop does not run and the file is just opened and closed.
        piece.resize(std::min(kDumpPiece, size - offset));
        fill(offset, piece);
        const std::optional<int> result = Write(*fd, piece);
        if (!result) {
            ReportLost(path, epoch);
            return false;
        }
        // A short count is treated like a negative result. Clearing `written` ends the loop but
        // still lets the file be closed.
        if (*result != static_cast<int>(piece.size())) {
            Print(FormatText("Brevok: write to %s failed at offset %u", path.c_str(), offset));
            written = false;
        }
    }
    if (!Close(*fd)) {
        ReportLost(path, epoch);
        return false;
    }
    return written;
}

void SimTarget::RunDumpMem(const ReceivedCommand& command, std::uint64_t epoch) {
    // Exactly 32 MiB is accepted, one byte more is refused before the host file is opened.
    if (command.size > kMaxDump) {
        Print(FormatText("Brevok: dump of %u bytes refused, the EE has 32 MiB", command.size));
        return;
    }
    const auto fill = [&](std::uint32_t offset, std::span<std::uint8_t> out) {
        FillMemory(command.address, offset, out);
    };
    if (WriteDump(HostPath(command.path), command.size, fill, epoch)) {
        Print(FormatText("Brevok: dumped %u bytes from 0x%08X", command.size, command.address));
    }
}

void SimTarget::RunDumpRegs(const ReceivedCommand& command, std::uint64_t epoch) {
    const std::string text = RegisterDump(command.regs);
    const auto fill = [&](std::uint32_t offset, std::span<std::uint8_t> out) {
        // WriteDump keeps offset plus piece length within `size`, which is the text's own length,
        // so the copy cannot run past the end.
        std::copy_n(text.begin() + offset, out.size(), out.begin());
    };
    const auto size = static_cast<std::uint32_t>(text.size());
    if (WriteDump(HostPath(command.path), size, fill, epoch)) {
        Print(FormatText("Brevok: dumped register set %u (%u bytes)", command.regs, size));
    }
}

}  // namespace quorvel::sim
