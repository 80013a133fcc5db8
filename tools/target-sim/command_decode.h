// Turns one command datagram into the fields a loader acts on, noting every
// way in which it departs from the command table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quorvel::sim {

struct ReceivedCommand {
    std::uint32_t code = 0;
    std::uint16_t length = 0;  // the header's length field, as received
    std::vector<std::uint8_t> bytes;
    std::string name;       // "reset", "exec-ee", ...; "unknown" or "runt" otherwise
    bool complete = false;  // long enough to hold every field of its code
    std::uint32_t argc = 0;
    std::vector<std::string> args;      // exec: the first argc strings, the "host:" path first
    std::uint32_t address = 0;          // dump-mem
    std::uint32_t size = 0;             // dump-mem
    std::string path;                   // dump-mem, dump-regs
    std::uint32_t regs = 0;             // dump-regs: register-set number
    std::uint32_t vu = 0;               // start-vu, stop-vu
    std::vector<std::string> problems;  // what a strict target refuses
};

ReceivedCommand DecodeCommand(const std::uint8_t* data, std::size_t size);

// One line for logs: "exec-ee argc=2 host:/tmp/a.elf -v".
std::string DescribeCommand(const ReceivedCommand& command);

// Strings of an argument block: each ended by a NUL, an empty one ends the list
// (the block is zero-padded behind its last string).
std::vector<std::string> BlockStrings(const std::uint8_t* block, std::size_t size);

}  // namespace quorvel::sim
