// The link controller: the one object through which the program deals with
// the target. Its operations live in files by job: the poll loop, the send
// loops, the commands, the file requests and the directory requests. What
// the target holds through its requests is kept by a FileService of its own,
// and what the commands leave for the rest by a CommandState.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "command_state.h"
#include "file_service.h"
#include "link_mode.h"
#include "link_status.h"
#include "packet.h"
#include "platform/hostfs.h"
#include "poll_wait.h"
#include "ps2network.h"
#include "request_stream.h"
#include "surface.h"

namespace quorvel {

inline constexpr std::size_t kBufSize = 65536;
// A console program rarely holds more than a few dozen files; a target that
// opens this many without closing them is looping or hostile.
inline constexpr std::size_t kMaxTargetFiles = 256;
// Descriptors kept free for the program itself: its sockets, its display
// connection, its dialogs and message boxes.
inline constexpr int kDescriptorReserve = 64;
// How long one request may take, from its header to its reply, and how long
// a command may wait to leave. Every wait of the link is bounded by one.
inline constexpr std::int32_t kRequestPatienceMs = 5000;
// A command's wait for its socket is cut into slices this long, so each
// slice looks at the link's clock again, which tests may run faster than
// real time.
inline constexpr std::int32_t kWaitSliceMs = 50;
// Write data one step takes at most, so a target that streams a large write
// cannot keep the front end from its turn.
inline constexpr std::size_t kWriteDataPerStep = 256 * 1024;
// The back-off between connect attempts, and between attempts to bind the
// log port while another program holds it.
inline constexpr std::int32_t kBackoffMs = 5000;
// A connection that ends sooner than this after it came up is followed by
// the back-off rather than by a new connect at once.
inline constexpr std::int32_t kShortConnectionMs = 1000;

// The console line when the request connection's watch found the target
// gone: its network stack no longer answers, whatever its program does.
inline constexpr char kStoppedAnsweringLine[] = "The console stopped answering; reconnecting...";

// The text of the box that says a target's open failed; its caption holds
// the error. A front end without boxes words it its own way.
inline constexpr char kOpenFailedText[] = "ERRRRRROR";

// Settings handed to the link; what is left out stays as it was.
struct LinkSettings {
    std::optional<std::string> target_ip = std::nullopt;
    std::optional<bool> reset_for_elf_irx = std::nullopt;
    std::optional<bool> clear_log = std::nullopt;
    // Switches the poll loop on and ends a back-off, so the next step goes
    // straight to connecting.
    bool resume = false;
};

class BrevokInterface {
  public:
    BrevokInterface(MainSurface& surface, PS2Network& network);

    // Controller and poll loop.
    void SetTargetIp(const std::string& text);
    // The one way settings reach the link, from the preferences window or
    // the command line's options.
    void ApplySettings(const LinkSettings& settings);
    void AppendLog(const std::string& text);
    // The poll loop's switch: off, the link does nothing until it is on.
    void EnablePoll(bool on);
    bool PollEnabled() const { return poll_on_; }
    // When the back-off under way runs out, on the link's clock.
    std::optional<std::int32_t> BackoffEnds() const;
    int ReceiveLog();
    // Other machines' datagrams counted since the last line about them are
    // told when the quiet interval ends: when that is, on the link's clock,
    // and the line itself once it is due. A front end that only receives
    // the log wakes for it.
    std::optional<std::int32_t> ForeignNoteDue() const;
    void NoteForeignTextIfDue();
    int Poll();
    // The last step may have left more on its sockets than it took: the log
    // gave a datagram each time it was read, or a write's data was cut at
    // the step's share. After any other step the sockets hold nothing yet.
    bool StepLeftMore() const { return write_cut_ || !log_empty_; }
    // What the steps did since the link was made, for benchmarks to tell a
    // slow load's cause: steps, requests served, and how often a reply the
    // socket did not take whole was sent on once it drained.
    struct StepCounts {
        std::uint64_t steps = 0;
        std::uint64_t requests = 0;
        std::uint64_t replies_resumed = 0;
    };
    const StepCounts& Counts() const { return counts_; }
    // A driver that found the log socket not ready says so: the next step
    // leaves it be. A datagram that comes meanwhile wakes a step of its own.
    void NoteLogQuiet() { log_quiet_ = true; }

    // The command send loop; replies go out through ServeRequest.
    int SendCommand(const void* data, int count);

    // Commands.
    void Reset();
    void PowerOff();
    int ExecEe(const std::uint8_t* block, std::int32_t argc);
    int ExecIop(const std::uint8_t* block, std::int32_t argc);
    // `replace` answers, for this order alone, whether the dump replaces an
    // existing file or is added to it. Without it a memory dump asks the
    // surface, and a register dump follows AppendRegisterDump().
    int DumpMem(const std::string& path, std::uint32_t start, std::int32_t bytes,
                std::optional<bool> replace = std::nullopt);
    int DumpRegs(const std::string& path, std::int32_t regs,
                 std::optional<bool> replace = std::nullopt);
    int SetVu(bool start, std::int32_t unit);
    // Forgets a run parked behind its reset: the front end that asked for
    // it has given up, and nothing it asked for is sent afterwards.
    void WithdrawParkedRun();

    // File requests. ServeRequest takes what the request socket has and
    // serves a request once it is whole; 1 when it served one or the
    // connection ended, 0 while there is nothing whole to serve. Each
    // handler gets the request's body.
    int ServeRequest();
    int RequestOpen(const std::uint8_t* body);
    int RequestClose(const std::uint8_t* body);
    int RequestRead(const std::uint8_t* body);
    int RequestWrite(const std::uint8_t* body);
    int RequestLseek(const std::uint8_t* body);
    int OpenFlags(int target_flags, bool exists, const std::string& path);
    bool PathExists(const std::string& path) const;
    int TransferSpeed();
    // Closes every file and listing the target still holds: after a reset its
    // program is gone, and nothing else would ever close them.
    void CloseTargetFiles();

    // What the link is doing, for the user to see.
    LinkStatus Status() const;
    // Status().address alone, without making the rest: asked after every run.
    const char* StatusAddress() const;
    // How often a connection was dropped because the target stopped
    // answering: a run whose target went away ends on it.
    std::uint32_t StoppedAnsweringCount() const { return stopped_answering_; }
    // What the next poll step waits for, so a driver sleeps until then.
    PollWait NextPollWait() const;

    // What a front end sets and reads of the link, beside the commands.
    // Where the target's "host:" paths lead.
    void SetHostFs(platform::HostFs fs) { files_.host_fs = std::move(fs); }
    void SetRawOutput(bool on) { raw_output = on; }
    void SetTrackEveryRun(bool on) { track_every_run = on; }
    bool TrackEveryRun() const { return track_every_run; }
    void SetAppendRegisterDump(bool on) { append_register_dump = on; }
    bool AppendRegisterDump() const { return append_register_dump; }
    bool RunPending() const { return commands_.RunPending(); }
    std::int32_t LastCommandResult() const { return commands_.last_command_result; }
    int DumpsWritten() const { return commands_.dumps_written; }
    int DumpsFailed() const { return commands_.dumps_failed; }
    std::uint32_t TargetTaken() const { return commands_.target_taken; }
    std::uint32_t DumpsOrdered() const { return commands_.dumps_ordered; }
    const std::array<CommandState::DumpEnd, 8>& DumpEnds() const { return commands_.dump_ends; }
    // The dump order whose file the target holds open, or 0.
    std::uint32_t OpenDumpOrder() const { return files_.dump_fd >= 0 ? files_.dump_order : 0; }
    std::int32_t Mode() const { return commands_.mode; }
    // The address the next connect uses, as saved.
    const char* TargetIp() const { return target_ip; }
    bool ResetForElfIrx() const { return reset_for_elf_irx != 0; }
    bool ClearLogOnRun() const { return clear_log != 0; }
    bool DumpFileOpen() const { return files_.dump_fd >= 0; }
    const std::string& OpenPath() const { return files_.open_path; }
    // The box shown now says that the target's open of OpenPath() failed.
    bool ShowingOpenFailure() const { return showing_open_failure_; }
    // The file a tracked load reads while the target still holds it, or -1.
    std::int32_t LoadFd() const {
        return files_.file_fd >= 0 && IsTargetFd(files_.file_fd) ? files_.file_fd : -1;
    }
    bool IsTargetFd(std::int32_t fd) const { return files_.IsTargetFd(fd); }
    // The target's files and listings, for tests to look into.
    FileService& Files() { return files_; }
    const FileService& Files() const { return files_; }
    // What the commands left, for tests and benchmarks to look into or set up.
    CommandState& Commands() { return commands_; }
    const CommandState& Commands() const { return commands_; }

    // Directory requests.
    int RequestDopen(const std::uint8_t* body);
    int RequestDread(const std::uint8_t* body);
    int RequestDclose(const std::uint8_t* body);

    // Whether the link waits out the back-off before it connects again; a
    // front end's saved settings end the wait (ApplySettings with `resume`).
    bool BackingOff() const { return waiting_; }

    // Milliseconds since program start; every deadline and the transfer
    // speed read it, and tests step it by hand.
    std::function<std::int32_t()> clock;

    // Milliseconds from now until `deadline` on the link's clock; negative
    // once it has passed. Safe across the clock's wrap.
    std::int32_t Until(std::int32_t deadline) const;
    // `ms` after `time` on the link's clock, wrapping as the clock does.
    static std::int32_t Plus(std::int32_t time, std::int32_t ms);
    // Milliseconds from `earlier` to `later` on the link's clock; negative
    // when `later` comes first. Safe across the clock's wrap.
    static std::int32_t Between(std::int32_t earlier, std::int32_t later);

  private:
    std::string msg;
    std::array<std::uint8_t, kBufSize> buf{};
    char target_ip[16] = {};
    std::uint8_t reset_for_elf_irx = 1;
    std::uint8_t clear_log = 0;
    // A register dump adds to an existing file instead of replacing it,
    // unless its order said otherwise: the window's own setting.
    bool append_register_dump = false;
    // Loads are tracked after every run, not only after the runs that reset
    // the target first: the command line shows progress either way.
    bool track_every_run = false;
    // The target's text is handed on whole, as each datagram arrived,
    // instead of by the console's rule for its last character.
    bool raw_output = false;

    // The back-off: it counts from the step that first finds the link
    // waiting, and the step after it has run out connects again.
    bool waiting_ = false;
    void StartDelay();
    bool DelayRunOut() const;
    // Ends the wait and its clock together, whether the back-off ran out or
    // saved settings cut it short: a clock left running would have the next
    // back-off count from the old start and end at once.
    void EndDelay();
    // The target the link deals with now: the address the channels were
    // last opened to, or the saved one before the first connect.
    const char* TargetInUse() const;
    // What the channels are doing, without the addresses.
    LinkStatus ChannelStatus() const;
    void NoteForeignText(std::uint32_t sender);
    // One datagram off the log; false when there was none.
    bool TakeLogDatagram();
    // The step's reads of the log: once one found it empty, the others of
    // the same step leave it be, as nothing they could take would be lost.
    void StepReceiveLog();
    // What the channels wait for, without the notes of the log channel.
    PollWait ChannelWait() const;
    bool FromTarget(std::uint32_t sender) const;
    // The target's open, within the limits on what it may hold; -1 and one
    // console line per run of refusals when over them.
    int OpenForTarget(const std::string& path, int flags);
    // The window's question for a memory dump whose order gave no answer.
    bool AskOverwrite(const std::string& path);
    void CancelDumpOrder();
    void NoteRefusedOpen(const char* why);
    int Exec(std::uint32_t code, std::uint8_t& pending, const char* line, const std::uint8_t* block,
             std::int32_t argc);
    int SendLoop(platform::SocketHandle socket, const std::uint8_t* data, int count,
                 std::int32_t deadline);
    int Dispatch(std::uint32_t request, const std::uint8_t* body);
    // Queues a reply's part; it goes out as the request socket takes it, so
    // a step never waits for the target to read.
    void SendReply(const void* data, int count, ReplyFailure failure = {});
    // Takes the write data that has come; once all of it is in, replies.
    int TakeWriteData();
    int FinishWrite();
    void SendPendingReply();
    void ReplyFailed(long result);
    bool InRequest() const;
    void DropConnection(const std::string& line);
    // `timed_out`: the request did not arrive whole by its deadline; else
    // the target closed the connection or it failed with `error`.
    void ConnectionLost(bool timed_out, int error = 0);
    int SendResult(std::uint32_t code, std::int32_t result, ReplyFailure failure = {});
    void Progress(long bytes_read);
    // What a read that was answered shows the user: progress and speed,
    // told once its reply has left, so the target never waits for them.
    void ShowRead(long bytes_read);

    MainSurface& surface_;
    PS2Network& network_;
    FileService files_;
    CommandState commands_;

    // The request being read: its header, then its body, then (for a
    // write) its data. From its first byte to the last of its reply it has
    // one deadline.
    enum class RequestStage { kHeader, kBody, kWriteData };
    RequestStage stage_ = RequestStage::kHeader;
    std::uint32_t request_code_ = 0;
    std::int32_t request_deadline_ = 0;
    // A write whose data is still coming in.
    struct WriteData {
        std::int32_t fd = -1;
        std::uint32_t count = 0;
        std::uint32_t left = 0;
        long written = 0;
        bool stopped = false;  // the file takes no more
        bool failed = false;   // a write of it failed
    };
    WriteData write_;
    bool poll_on_ = false;
    // The step under way found the log empty, or cut a write's data short.
    bool log_empty_ = false;
    bool write_cut_ = false;
    bool log_quiet_ = false;
    StepCounts counts_;
    // A read was answered in this request: what it read, for ShowRead.
    std::optional<long> read_shown_;
    // The back-off under way, and since when.
    bool delay_on_ = false;
    std::int32_t delay_since_ = 0;
    // When to try binding the log port again after it was taken.
    std::int32_t log_retry_at_ = 0;
    // When a request connect under way is given up.
    std::int32_t connect_deadline_ = 0;
    // When the request channel last came up.
    std::int32_t connected_at_ = 0;
    // The address the channels were last opened to. A newly saved address
    // is used from the next connect on; until then the channels, and the
    // text the console takes, stay with this one.
    std::string channel_ip_;
    // The last step with both channels up showed the window online, and
    // nothing has taken it offline since.
    bool online_shown_ = false;
    // Datagrams from other senders, noted now and then rather than each.
    int foreign_datagrams_ = 0;
    std::uint32_t foreign_sender_ = 0;
    bool foreign_noted_ = false;
    std::int32_t foreign_noted_at_ = 0;
    bool open_refusal_noted_ = false;
    std::uint32_t stopped_answering_ = 0;
    bool showing_open_failure_ = false;
    // The bytes the target sent for the dump file and those that reached it.
    std::int64_t dump_sent_ = 0;
    std::int64_t dump_stored_ = 0;
    // The bytes of a tracked load, beside the whole KiB the bar counts.
    std::int64_t file_bytes_ = 0;
    std::int64_t sent_bytes_ = 0;
};

// Stand-alone message boxes of the file service.
void ShowError(MainSurface& surface, const std::string& caption, const std::string& text);
bool AskYesNo(MainSurface& surface, const std::string& caption, const std::string& text);

}  // namespace quorvel
