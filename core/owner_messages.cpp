#include "owner_messages.h"

namespace quorvel {
namespace {

// A run has at most as many words as fit in its 256-byte block.
constexpr std::uint32_t kMostWords = 256;

bool KnownKind(std::uint8_t byte) {
    return (byte >= static_cast<std::uint8_t>(OwnerKind::kHello) &&
            byte <= static_cast<std::uint8_t>(OwnerKind::kShow)) ||
           (byte >= static_cast<std::uint8_t>(OwnerKind::kWelcome) &&
            byte <= static_cast<std::uint8_t>(OwnerKind::kStoppedAnswering));
}

// Two bytes whatever the flag holds: 0 0 for not given, 1 0 for false, 1 1 for true.
void PutFlag(MessageWriter& writer, const std::optional<bool>& flag) {
    writer.U8(flag ? 1 : 0).U8(flag && *flag ? 1 : 0);
}

// Both bytes are read even when the flag was not given, or the next field would start one byte
// early.
std::optional<bool> TakeFlag(MessageReader& reader) {
    const bool given = reader.U8() != 0;
    const bool set = reader.U8() != 0;
    return given ? std::optional(set) : std::nullopt;
}

}  // namespace

MessageWriter& MessageWriter::U8(std::uint8_t value) {
    bytes_.push_back(static_cast<char>(value));
    return *this;
}

// Lowest byte first, whatever the machine's own order: 0x0102 goes out as 02 01 00 00.
MessageWriter& MessageWriter::U32(std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) {
        bytes_.push_back(static_cast<char>((value >> shift) & 0xFF));
    }
    return *this;
}

MessageWriter& MessageWriter::I64(std::int64_t value) {
    const auto bits = static_cast<std::uint64_t>(value);
    U32(static_cast<std::uint32_t>(bits));
    return U32(static_cast<std::uint32_t>(bits >> 32));
}

MessageWriter& MessageWriter::Text(std::string_view text) {
    U32(static_cast<std::uint32_t>(text.size()));
    bytes_.append(text);
    return *this;
}

// The reader keeps a view, so the message's bytes must outlive it. A refused message leaves kind()
// empty.
MessageReader::MessageReader(std::string_view message) : message_(message) {
    if (message.empty() || !KnownKind(static_cast<std::uint8_t>(message[0]))) {
        ok_ = false;
        at_ = message.size();
        return;
    }
    kind_ = static_cast<OwnerKind>(message[0]);
}

bool MessageReader::Take(std::size_t count) {
    // Compares with what is left instead of adding to at_, so a length near 4294967295 cannot
    // overflow the sum. at_ never passes the end, so the subtraction does not wrap.
    if (!ok_ || message_.size() - at_ < count) {
        ok_ = false;
        return false;
    }
    return true;
}

std::uint8_t MessageReader::U8() {
    if (!Take(1)) {
        return 0;
    }
    return static_cast<std::uint8_t>(message_[at_++]);
}

std::uint32_t MessageReader::U32() {
    if (!Take(4)) {
        return 0;
    }
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
        // Through an unsigned byte first: where char is signed, 0xFF would otherwise widen to all
        // ones and overwrite the higher bytes.
        value |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(message_[at_++])) << (8 * i);
    }
    return value;
}

std::int64_t MessageReader::I64() {
    // Two statements, because the order of the reads matters: inside one expression the compiler
    // could take the high half first.
    const std::uint64_t low = U32();
    const std::uint64_t high = U32();
    return static_cast<std::int64_t>(low | (high << 32));
}

std::string MessageReader::Text() {
    const std::uint32_t size = U32();
    // The length is checked against the bytes that are there before any are copied, so a false one
    // allocates nothing.
    if (!Take(size)) {
        return {};
    }
    std::string text(message_.substr(at_, size));
    at_ += size;
    return text;
}

std::string EncodeCommand(const OwnerCommand& command) {
    MessageWriter writer(command.kind);
    writer.U32(command.id);
    switch (command.kind) {
        case OwnerKind::kRun:
            writer.Text(command.file).U32(static_cast<std::uint32_t>(command.words.size()));
            for (const std::string& word : command.words) {
                writer.Text(word);
            }
            PutFlag(writer, command.iop);
            writer.Text(command.root);
            PutFlag(writer, command.reset);
            writer.U8(command.stays ? 1 : 0);
            break;
        case OwnerKind::kVu:
            writer.U8(command.start ? 1 : 0).I32(command.unit);
            break;
        case OwnerKind::kDumpMem:
            writer.Text(command.file).U32(command.address).I32(command.bytes);
            PutFlag(writer, command.replace);
            break;
        case OwnerKind::kDumpRegs:
            writer.Text(command.file).I32(command.set);
            PutFlag(writer, command.replace);
            break;
        // A reset or a power-off is its kind and id alone, five bytes.
        default:
            break;
    }
    return writer.Take();
}

std::optional<OwnerCommand> DecodeCommand(std::string_view message) {
    MessageReader reader(message);
    if (!reader.kind()) {
        return std::nullopt;
    }
    OwnerCommand command;
    command.kind = *reader.kind();
    command.id = reader.U32();
    switch (command.kind) {
        case OwnerKind::kRun: {
            command.file = reader.Text();
            const std::uint32_t count = reader.U32();
            if (count > kMostWords) {
                return std::nullopt;
            }
            for (std::uint32_t i = 0; i < count && !reader.failed(); ++i) {
                command.words.push_back(reader.Text());
            }
            command.iop = TakeFlag(reader);
            command.root = reader.Text();
            command.reset = TakeFlag(reader);
            command.stays = reader.U8() != 0;
            break;
        }
        case OwnerKind::kVu:
            command.start = reader.U8() != 0;
            command.unit = reader.I32();
            break;
        case OwnerKind::kDumpMem:
            command.file = reader.Text();
            command.address = reader.U32();
            command.bytes = reader.I32();
            command.replace = TakeFlag(reader);
            break;
        case OwnerKind::kDumpRegs:
            command.file = reader.Text();
            command.set = reader.I32();
            command.replace = TakeFlag(reader);
            break;
        case OwnerKind::kReset:
        case OwnerKind::kPowerOff:
        case OwnerKind::kShow:
            break;
        default:
            return std::nullopt;
    }
    if (!reader.ok()) {
        return std::nullopt;
    }
    return command;
}

std::string EncodeLoadProgress(const LoadProgress& progress) {
    return MessageWriter(OwnerKind::kProgress)
        .I32(progress.sent_kb)
        .I32(progress.file_kb)
        .I64(progress.sent_bytes)
        .I64(progress.file_bytes)
        .Take();
}

// Checks nothing itself: the caller asks the reader's ok() before it uses the numbers.
LoadProgress DecodeLoadProgress(MessageReader& reader) {
    LoadProgress progress;
    progress.sent_kb = reader.I32();
    progress.file_kb = reader.I32();
    progress.sent_bytes = reader.I64();
    progress.file_bytes = reader.I64();
    return progress;
}

}  // namespace quorvel
