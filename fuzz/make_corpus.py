#!/usr/bin/env python3
"""Writes the request fuzzer's seed corpus: one valid request stream per kind
of request, and a few sequences, each as the target's loader would send them,
some of them in pieces, with pauses, or with replies left unread a while.

An input is a setup byte (see setup below), a pace table (see paces below)
and the stream. Run it from anywhere: the files go to the corpus folder
beside it.
"""

import pathlib
import struct

CORPUS = pathlib.Path(__file__).resolve().parent / "corpus"

OPEN, CLOSE, READ, WRITE = 0xBABE0111, 0xBABE0121, 0xBABE0131, 0xBABE0141
LSEEK, DOPEN, DCLOSE, DREAD = 0xBABE0151, 0xBABE0161, 0xBABE0171, 0xBABE0181

# The target's open flags.
RDONLY, WRONLY, RDWR = 0x0001, 0x0002, 0x0003
APPEND, CREATE, TRUNCATE = 0x0100, 0x0200, 0x0400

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


# Pace table entries: 0 the rest of the stream, 1-239 a piece of that many
# bytes, 0xF0-0xF7 a pause of PAUSES_MS[n], 0xF8-0xFB the target stops taking
# replies, 0xFC-0xFF it takes them again.
REST = 0
PAUSES_MS = [1, 250, 1000, 2500, 4999, 5000, 5001, 60000]
STOP_READING, START_READING = 0xF8, 0xFC


def pause(ms):
    return 0xF0 + PAUSES_MS.index(ms)


def paces(*entries):
    """The table's length, then its entries; none sends the stream whole."""
    return bytes([len(entries), *entries])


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
    "open": setup() + paces() + open_("boot.elf"),
    "close": setup() + paces() + open_("readme.txt") + close(),
    "read": setup() + paces() + open_("boot.elf") + read(4096),
    "write": setup() + paces() + open_("data/new.bin", NEW_FILE) + write(b"written by the target\n"),
    "lseek": setup() + paces() + open_("big.bin") + lseek(-100, 2),
    "lseek_far": setup() + paces() + open_("big.bin") + lseek(0x7FFFFFFF, 0) + lseek(1, 1) + read(8),
    "dopen": setup() + paces() + dopen("data/"),
    "dread": setup() + paces() + dopen("") + dread(),
    "dclose": setup() + paces() + dopen("data/") + dclose(),
    "file_sequence": setup() + paces() + open_("data/one.bin") + read(64) + lseek(10, 0) + read(32)
    + close() + open_("data/log.txt", NEW_FILE) + write(b"first line\n") + lseek(0, 2)
    + write(b"second line\n") + close() + open_("data/log.txt") + read(100) + close(),
    "listing": setup() + paces() + dopen("data/") + dread() + dread() + dread() + dclose()
    + dopen("b") + dread() + dread() + dclose(),
    "big_read": setup() + paces() + open_("big.bin") + read(70000) + read(70000) + close(),
    "mem_dump": setup(MEM_DUMP, answer=True) + paces() + open_("boot.elf", WRONLY | CREATE)
    + write(bytes(range(256))) + close(),
    "reg_dump": setup(REG_DUMP) + paces() + open_("regs.bin", WRONLY) + write(b"\x01" * 64) + close(),
    "deaf": setup(deaf=True) + paces() + open_("boot.elf") + read(100) + close(),
    "escape": setup() + paces() + open_("../../etc/hostname") + open_("outside") + open_("inside")
    + read(16) + close() + packet(0, b""),
    # Each descriptor used against the way it was opened: a write on one
    # opened for reading, a read of one opened for reading and writing (the
    # link opens that for writing only).
    "open_modes": setup() + paces() + open_("readme.txt", RDONLY) + write(b"not here")
    + open_("data/one.bin", RDWR) + read(10, fd=FIRST_FD + 1) + write(b"here", fd=FIRST_FD + 1)
    + close(FIRST_FD + 1) + close(),
    # A header, a body and write data cut at every byte, a step between each.
    "bytewise": setup() + paces(1) + open_("data/new.bin", NEW_FILE) + write(b"one byte at a time")
    + lseek(0, 0) + close(),
    # Pieces that end inside the header, the path and the write data.
    "split": setup() + paces(3, 200, 70, 9, 5, REST) + open_("data/one.bin", WRONLY | APPEND)
    + write(b"appended " * 8) + read(16) + close(),
    # A header, then nothing: the request is dropped at its deadline.
    "stalled_header": setup() + paces(6, pause(5000)) + open_("boot.elf"),
    # Write data that drips in over more than the deadline.
    "dripping_write": setup() + paces(239, 47, pause(2500), 30, pause(2500), 30)
    + open_("data/drip.bin", NEW_FILE) + write(bytes(200)),
    # Just inside the deadline, then just past it.
    "just_in_time": setup() + paces(3, pause(4999), 11, pause(2500), 3, pause(2500), REST)
    + read(8, fd=-1) + lseek(0, 0, fd=-1),
    # A large reply the target leaves unread past the deadline.
    "unread_reply": setup() + paces(STOP_READING, REST, pause(5000)) + open_("big.bin")
    + read(65536) + close(),
    # Replies left unread a while, then taken: they go out in order.
    "late_reader": setup() + paces(STOP_READING, REST, pause(2500), START_READING)
    + open_("readme.txt") + read(5) + read(5) + read(100) + lseek(0, 0) + read(65536)
    + dopen("data/") + dread() + dread() + dclose() + close(),
}


def main():
    CORPUS.mkdir(exist_ok=True)
    for name, data in SEEDS.items():
        (CORPUS / name).write_bytes(data)


if __name__ == "__main__":
    main()
