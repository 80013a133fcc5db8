#!/usr/bin/env python3
"""Writes the request fuzzer's seed corpus: one valid request stream per kind
of request, and a few sequences, each as the target's loader would send them.

An input's first byte sets up the link (see SETUP below); the rest is the
stream. Run it from anywhere: the files go to the corpus folder beside it.
"""

import pathlib
import struct

CORPUS = pathlib.Path(__file__).resolve().parent / "corpus"

OPEN, CLOSE, READ, WRITE = 0xBABE0111, 0xBABE0121, 0xBABE0131, 0xBABE0141
LSEEK, DOPEN, DCLOSE, DREAD = 0xBABE0151, 0xBABE0161, 0xBABE0171, 0xBABE0181

# The target's open flags.
WRONLY, APPEND, CREATE, TRUNCATE = 0x0002, 0x0100, 0x0200, 0x0400

# The harness keeps its own sockets at high numbers, so the target's first
# open gets the lowest descriptor after standard input, output, error and the
# sandbox folder.
FIRST_FD = 4

MEM_DUMP, REG_DUMP = 4, 5


def setup(mode=0, reset_for_elf_irx=True, program_started=True, deaf=False,
          answer=False, alternate=False):
    """The first byte: mode in bits 0-2, then one bit per switch."""
    return bytes([mode | reset_for_elf_irx << 3 | program_started << 4 | deaf << 5
                  | answer << 6 | alternate << 7])


def packet(code, body):
    return struct.pack(">IH", code, (6 + len(body)) & 0xFFFF) + body


def path_field(path):
    raw = path.encode()
    return raw + bytes(256 - len(raw))


def open_(path, flags=0):
    return packet(OPEN, struct.pack(">I", flags) + path_field(path))


def close(fd=FIRST_FD):
    return packet(CLOSE, struct.pack(">i", fd))


def read(count, fd=FIRST_FD):
    return packet(READ, struct.pack(">iI", fd, count))


def write(data, fd=FIRST_FD):
    return packet(WRITE, struct.pack(">iI", fd, len(data)) + data)


def lseek(offset, origin, fd=FIRST_FD):
    return packet(LSEEK, struct.pack(">iii", fd, offset, origin))


def dopen(path):
    return packet(DOPEN, struct.pack(">I", 0) + path_field(path))


def dread():
    return packet(DREAD, struct.pack(">I", 0))


def dclose():
    return packet(DCLOSE, struct.pack(">I", 0))


NEW_FILE = WRONLY | CREATE | TRUNCATE

SEEDS = {
    "open": setup() + open_("boot.elf"),
    "close": setup() + open_("readme.txt") + close(),
    "read": setup() + open_("boot.elf") + read(4096),
    "write": setup() + open_("data/new.bin", NEW_FILE) + write(b"written by the target\n"),
    "lseek": setup() + open_("big.bin") + lseek(-100, 2),
    "lseek_far": setup() + open_("big.bin") + lseek(0x7FFFFFFF, 0) + lseek(1, 1) + read(8),
    "dopen": setup() + dopen("data/"),
    "dread": setup() + dopen("") + dread(),
    "dclose": setup() + dopen("data/") + dclose(),
    "file_sequence": setup() + open_("data/one.bin") + read(64) + lseek(10, 0) + read(32)
    + close() + open_("data/log.txt", NEW_FILE) + write(b"first line\n") + lseek(0, 2)
    + write(b"second line\n") + close() + open_("data/log.txt") + read(100) + close(),
    "listing": setup() + dopen("data/") + dread() + dread() + dread() + dclose()
    + dopen("b") + dread() + dread() + dclose(),
    "big_read": setup() + open_("big.bin") + read(70000) + read(70000) + close(),
    "mem_dump": setup(MEM_DUMP, answer=True) + open_("boot.elf", WRONLY | CREATE)
    + write(bytes(range(256))) + close(),
    "reg_dump": setup(REG_DUMP) + open_("regs.bin", WRONLY) + write(b"\x01" * 64) + close(),
    "deaf": setup(deaf=True) + open_("boot.elf") + read(100) + close(),
    "escape": setup() + open_("../../etc/hostname") + open_("outside") + open_("inside")
    + read(16) + close() + packet(0, b""),
}


def main():
    CORPUS.mkdir(exist_ok=True)
    for name, data in SEEDS.items():
        (CORPUS / name).write_bytes(data)


if __name__ == "__main__":
    main()
