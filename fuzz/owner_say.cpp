/*
 * Turns input bytes into the messages a front end sends. HelloMessage or CommandMessage encodes a
 * whole message first; Pieces may then change its bytes and returns how many go in each piece.
 * Choices are masked or taken modulo a count, so every byte value is usable. The order in which
 * bytes are taken matters: one more or one fewer shifts the meaning of all that follow, and with
 * it what a saved input does.
 */
#include "owner_say.h"

#include <algorithm>

namespace quorvel::fuzz {
namespace {

// Sizes a dump may ask for: none, negative, tiny, large, the largest.
constexpr std::int32_t kDumpBytes[] = {16, 0, -1, 1, 4096, 65536, 0x7FFFFFFF, 256};
constexpr std::size_t kMostPieces = 8;

std::string Hello(std::uint32_t version, const std::string& target, const std::string& name) {
    return MessageWriter(OwnerKind::kHello).U32(version).Text(target).Text(name).Take();
}

// Paths the owner must refuse, and some it must take that the target cannot
// open or the run's block cannot hold.
std::string OddPath(std::uint8_t choice, const World& world) {
    switch (choice % 6) {
        case 0:
            return "";
        case 1:
            return kProgram;  // relative
        case 2:
            return "/" + std::string(300, 'x');
        case 3:
            return world.File("missing.elf");
        case 4:
            return "/";
        default:
            return world.files() + "/" + std::string(240, 'y');
    }
}

std::string FilePath(std::uint8_t choice, Input& input, const World& world) {
    // Only the last choice takes a further byte from the input.
    switch (choice & 3) {
        case 0:
            return world.File(kProgram);
        case 1:
            return world.File(kModule);
        case 2:
            return world.File(kExisting);
        default:
            return OddPath(input.Next(), world);
    }
}

std::optional<bool> Flag(std::uint8_t bits, int given, int value) {
    // Two bits hold three states: with `given` 0 and `value` 1, bits of 1 mean false, 3 means
    // true, and 0 or 2 leave the flag unset.
    return (bits >> given & 1) != 0 ? std::optional<bool>((bits >> value & 1) != 0) : std::nullopt;
}

// Bits 0 to 3 hold the two optional flags, bit 4 stays, bits 5 and 6 the root, bit 7 the words. So
// 0x35 gives iop and reset as false, stays as true and the world's folder as root, with no words
// unless `words` asks for them.
void RunFields(std::uint8_t fields, bool words, const World& world, OwnerCommand& command) {
    command.iop = Flag(fields, 0, 1);
    command.reset = Flag(fields, 2, 3);
    command.stays = (fields & 0x10) != 0;
    switch (fields >> 5 & 3) {
        case 0:
            break;
        case 1:
            command.root = world.files();
            break;
        case 2:
            command.root = "/srv/other";
            break;
        default:
            command.root = world.files() + "/";
            break;
    }
    if (words || (fields & 0x80) != 0) {
        command.words = {"-v", "two words", ""};
    }
}

}  // namespace

std::string HelloMessage(std::uint8_t variant, const std::string& name) {
    switch (variant % 8) {
        case 0:
            return Hello(kOwnerProtocol, "127.0.0.1", name);
        case 1:  // whichever target the owner holds
            return Hello(kOwnerProtocol, "", name);
        case 2:
            return Hello(kOwnerProtocol + 1, "127.0.0.1", name);
        case 3:
            return Hello(kOwnerProtocol, "10.0.0.7", name);
        case 4:
            return Hello(kOwnerProtocol, "127.0.0.1", name) + "!";
        case 5: {
            std::string hello = Hello(kOwnerProtocol, "127.0.0.1", name);
            hello.pop_back();
            return hello;
        }
        case 6:  // a hello whose name says more than a message holds
            return MessageWriter(OwnerKind::kHello)
                       .U32(kOwnerProtocol)
                       .Text("127.0.0.1")
                       .U32(0xFFFFFFF0u)
                       .Take() +
                   name;
        default:
            // Built like the first variant, but 3000 letters replace the caller's name.
            return Hello(kOwnerProtocol, "127.0.0.1", std::string(3000, 'n'));
    }
}

std::string CommandMessage(Input& input, Client& client, const World& world) {
    // Both bytes are taken for every kind, even for a reset, which uses no fields.
    const std::uint8_t choice = input.Next();
    const std::uint8_t fields = input.Next();
    if (choice % 8 == 7) {
        // Returns before next_id moves, so a second hello leaves no gap in the ids.
        return HelloMessage(fields, client.name);
    }
    OwnerCommand command;
    command.id = client.next_id++;
    switch (choice % 8) {
        case 0:
        case 6:
            command.kind = OwnerKind::kRun;
            // The low three bits chose the kind, so the path comes from bits 3 and 4: a choice of
            // 24 is a run with an odd path.
            command.file = FilePath(choice >> 3, input, world);
            RunFields(fields, choice % 8 == 6, world, command);
            break;
        case 1:
            command.kind = OwnerKind::kReset;
            break;
        case 2:
            command.kind = OwnerKind::kPowerOff;
            break;
        case 3:
            command.kind = OwnerKind::kVu;
            command.start = (fields & 1) != 0;
            // Bit 7 gives -1; otherwise the unit runs from 0 to 63.
            command.unit = (fields & 0x80) != 0 ? -1 : fields >> 1;
            break;
        case 4:
            command.kind = OwnerKind::kDumpMem;
            command.file = FilePath(choice >> 3, input, world);
            command.address = static_cast<std::uint32_t>(fields) << 20;
            // The index shares its bits with the address: fields of 0x18 give address 0x1800000
            // and index 6, the largest size.
            command.bytes = kDumpBytes[fields >> 2 & 7];
            command.replace = Flag(fields, 0, 1);
            break;
        default:
            command.kind = OwnerKind::kDumpRegs;
            command.file = FilePath(choice >> 3, input, world);
            // Bit 7 gives -1; otherwise the set runs from 0 to 31.
            command.set = (fields & 0x80) != 0 ? -1 : fields >> 2;
            command.replace = Flag(fields, 0, 1);
            break;
    }
    return EncodeCommand(command);
}

std::vector<std::size_t> Pieces(Input& input, std::string& message) {
    const std::uint8_t shape = input.Next();
    const std::size_t size = message.size();
    switch (shape & 7) {
        case 4: {
            // An empty message must not reach the modulo. Ten bytes and an input byte of 13 give
            // pieces of 3 and 7; a cut of 0 leaves the first piece empty.
            const std::size_t cut = size == 0 ? 0 : input.Next() % size;
            return {cut, size - cut};
        }
        case 5: {
            const std::size_t each = input.Next() % 32 + 1;
            std::vector<std::size_t> pieces;
            std::size_t left = size;
            // Stops at seven equal pieces so that the eighth can take all that is left: 100 bytes
            // in tens become seven of 10 and one of 30.
            while (left > each && pieces.size() + 1 < kMostPieces) {
                pieces.push_back(each);
                left -= each;
            }
            pieces.push_back(left);
            return pieces;
        }
        case 6:
            // The caller's string is changed too, so the size returned still matches it.
            if (!message.empty()) {
                message.pop_back();
            }
            return {message.size()};
        case 7:
            message.push_back(static_cast<char>(input.Next()));
            return {message.size()};
        case 3:
            // The remainder is below the size, so at least one byte of a message that is not empty
            // stays unsent.
            return {size == 0 ? 0 : input.Next() % size};
        default:
            return {size};
    }
}

}  // namespace quorvel::fuzz
