// The messages between the owner of a link and the front ends attached to
// it. Each is one message of the local channel (platform/local_channel): a
// kind byte, then its fields, numbers little-endian, texts as a 32-bit
// length and bytes.
// Every message an attached front end sends after its hello names nothing of
// the target: the hello chose the target, so one owner can hold links to
// several targets without another protocol.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "link/surface.h"

namespace quorvel {

// Raised when either side changes what a message holds.
inline constexpr std::uint32_t kOwnerProtocol = 2;

enum class OwnerKind : std::uint8_t {
    // From an attached front end.
    kHello = 1,
    kRun,
    kReset,
    kPowerOff,
    kVu,
    kDumpMem,
    kDumpRegs,
    // Bring the owner's window to the front: a second start of the window
    // with nothing to run. An owner without one refuses it.
    kShow,
    // From the owner.
    kWelcome = 64,
    kRefused,
    kOutput,  // a datagram's text as it came, before the console's rule
    kLine,    // one of the program's own lines
    kBox,     // a message box, shown by the owner
    kOnline,
    kProgress,
    kShowSpeed,
    kAccepted,  // a command was taken, or why not
    kResult,    // a command left for the target: the link's result
    kLoaded,    // the target loaded the file a run named
    kDumpEnded,
    kDropped,    // the attached front end fell too far behind, or misbehaved
    kWaiting,    // a command waits: for what
    kDisplaced,  // another front end's command took the target from a run
    // The link dropped the connection of a console that stopped answering.
    // Front ends that do not know it pass it over, as every kind they do
    // not know: nothing else changed, so the protocol's number did not.
    kStoppedAnswering,
};

// Builds one message.
class MessageWriter {
  public:
    explicit MessageWriter(OwnerKind kind) { bytes_.push_back(static_cast<char>(kind)); }
    MessageWriter& U8(std::uint8_t value);
    MessageWriter& U32(std::uint32_t value);
    MessageWriter& I32(std::int32_t value) { return U32(static_cast<std::uint32_t>(value)); }
    MessageWriter& I64(std::int64_t value);
    MessageWriter& Text(std::string_view text);
    std::string Take() { return std::move(bytes_); }

  private:
    std::string bytes_;
};

// Reads one message's fields in order; once a field runs past the end, every
// read gives zero and ok() is false, so a short or lying message is refused
// as a whole.
class MessageReader {
  public:
    explicit MessageReader(std::string_view message);
    std::optional<OwnerKind> kind() const { return kind_; }
    std::uint8_t U8();
    std::uint32_t U32();
    std::int32_t I32() { return static_cast<std::int32_t>(U32()); }
    std::int64_t I64();
    std::string Text();
    // Every field was there, and nothing is left over.
    bool ok() const { return ok_ && at_ == message_.size(); }
    // A field ran past the end.
    bool failed() const { return !ok_; }

  private:
    bool Take(std::size_t count);

    std::string_view message_;
    std::size_t at_ = 1;
    bool ok_ = true;
    std::optional<OwnerKind> kind_;
};

// The commands an attached front end may ask of the owner.
struct OwnerCommand {
    OwnerKind kind = OwnerKind::kReset;
    std::uint32_t id = 0;            // chosen by the asker, given back in the answers
    std::string file;                // run and dumps: an absolute path on this PC
    std::vector<std::string> words;  // run: the program's arguments
    std::optional<bool> iop;         // run: an IOP module, else told by the name
    std::string root;                // run: the only folder it may be served, or all
    std::optional<bool> reset;       // run: reset the target first, else as the owner does
    bool stays = false;              // run: carried out even if the asker leaves first
    bool start = false;              // vu
    std::int32_t unit = 0;           // vu
    std::uint32_t address = 0;       // dump-mem
    std::int32_t bytes = 0;          // dump-mem
    std::int32_t set = 0;            // dump-regs
    std::optional<bool> replace;     // dumps: an existing file replaced, or added to
};

std::string EncodeCommand(const OwnerCommand& command);
std::optional<OwnerCommand> DecodeCommand(std::string_view message);

// What the owner says of itself in its welcome or refusal.
struct OwnerIdentity {
    std::uint32_t pid = 0;
    std::string target;  // the address its link deals with
    std::string name;    // "quorvel", "quorvel-cli run", ...
};

std::string EncodeLoadProgress(const LoadProgress& progress);
LoadProgress DecodeLoadProgress(MessageReader& reader);

}  // namespace quorvel
