#!/usr/bin/env python3
"""Writes the owner fuzzer's seed corpus: conversations of front ends with the
owner of a link, each one a scene the owner must get right: every command
online and offline, a run parked behind its reset, boxes opened by a failed
send, by the own user's question and by a failed open, with front ends asking
and leaving inside them; hellos and commands malformed, cut into pieces or
too large; a reader that falls behind; a queue at its limit.

An input is a setup byte, then ops (see fuzz/README.md). Run it from
anywhere: the files go to the owner_corpus folder beside it.
"""

import pathlib

CORPUS = pathlib.Path(__file__).resolve().parent / "owner_corpus"

# The setup byte.
TARGET_THERE, RESET_FIRST, PROGRAM_STARTED, TRACK_EVERY_RUN = 0x01, 0x02, 0x04, 0x08
SERVED_ROOT, APPEND_REGISTERS, NAMER, WAIT_ONLINE = 0x10, 0x20, 0x40, 0x80
ONLINE = TARGET_THERE | WAIT_ONLINE

# Command kinds (the choice byte's low three bits) and files (its next two).
RUN, RESET, POWEROFF, VU, DUMP_MEM, DUMP_REGS, RUN_WORDS, HELLO_AGAIN = range(8)
PROGRAM, MODULE, EXISTING, ODD = range(4)
# Run fields.
IOP_GIVEN, IOP, RESET_GIVEN, RESET_SET, STAYS = 0x01, 0x02, 0x04, 0x08, 0x10
ROOT_FILES, ROOT_OTHER = 0x20, 0x40
# Dump fields: the answer given, and what it is.
REPLACE_GIVEN, REPLACE = 0x01, 0x02

# Shapes: whole, left in the middle at a byte, cut in two at a byte, pieces
# of a size, a byte short, a byte more.
WHOLE, LEFT_IN, CUT, CHUNKS, SHORT, LONGER = 0, 3, 4, 5, 6, 7

# The own front end's buttons, and the target's doings.
OWN_RESET, OWN_POWEROFF, OWN_DUMP_ASKS, OWN_DUMP, OWN_DUMP_REGS = range(5)
OWN_RUN, OWN_RUN_IRX, OWN_BOX, OWN_QUESTION, OWN_VU, OWN_CLOSE_COMMANDS = range(5, 11)
OWN_TOGGLE_RESET, OWN_TOGGLE_TRACK = 11, 12
T_DROP, T_AWAY, T_BACK, T_OPEN_EXISTING, T_OPEN_EXISTING_WRITE, T_OPEN_MISSING = range(6)
T_OPEN_PROGRAM, T_READ, T_WRITE, T_CLOSE, T_TEXT, T_BIG_TEXT, T_STRANGER = range(6, 13)
T_CREATE, T_LOAD, T_FLOOD = 13, 14, 15
# Pauses, by their place in the table.
PAUSES_MS = [1, 10, 100, 500, 999, 1000, 1001, 2500, 4999, 5000, 5001, 6000, 10000, 30000,
             60000, 120000]
# Leaving: after reading, shutting its sending side, at once.
AFTER_READING, SHUT_SENDING, AT_ONCE = range(3)


def turns(count=1):
    out = []
    while count > 0:
        out.append(min(count, 4) - 1)
        count -= 4
    return bytes(out)


def connect(slot, hello=True, any_target=False):
    return bytes([0x10 | slot | (4 if hello else 0) | (8 if any_target else 0)])


def hello(slot, variant, shape=WHOLE, *extra):
    return bytes([0x20 | slot, variant, shape, *extra])


def command(slot, kind, file=PROGRAM, fields=0, shape=WHOLE, *extra, odd=None):
    out = [0x30 | slot, kind | file << 3, fields]
    if file == ODD and kind in (RUN, RUN_WORDS, DUMP_MEM, DUMP_REGS):
        out.append(odd or 0)
    return bytes(out + [shape, *extra])


def raw(slot, data, kind=None, owner_kind=False):
    mode = 0 if kind is None else 3 if owner_kind else 1
    head = [] if kind is None else [kind]
    return bytes([0x40 | slot | mode << 2, *head, len(data)]) + data


def empty_message(slot):
    return bytes([0x40 | slot | 2 << 2])


def reading(slot, on):
    return bytes([0x50 | slot | (0 if on else 4)])


def leave(slot, how=AFTER_READING):
    return bytes([0x60 | slot | how << 2])


def too_much(slot):
    return bytes([0x60 | slot | 3 << 2])


def own(action):
    return bytes([0x70 | action])


def target(action, *extra):
    return bytes([0x80 | action, *extra])


def pause(ms):
    return bytes([0x90 | PAUSES_MS.index(ms)])


def close_box(answer=False):
    return bytes([0xA0 | answer])


HEAR = bytes([0xB0])
ALL_ATTACH = bytes([0xE0])


SEEDS = {
    # Every command of an attached front end, online.
    "every_command": bytes([ONLINE]) + connect(0) + turns(1)
    + command(0, RUN, PROGRAM) + turns(2)
    + command(0, RUN, MODULE, IOP_GIVEN) + turns(2)
    + command(0, VU, fields=1) + command(0, VU, fields=6) + turns(2)
    + command(0, DUMP_MEM, EXISTING, REPLACE_GIVEN | REPLACE) + turns(2)
    + command(0, DUMP_REGS, EXISTING, REPLACE_GIVEN) + turns(2)
    + command(0, POWEROFF) + turns(2) + command(0, RESET) + turns(3),
    # Asked offline, it waits; carried out once the target is back.
    # A target that resets every connection: the link is online a moment,
    # then backs off.
    "offline_waits": bytes([0]) + connect(0) + connect(1) + turns(3)
    + command(0, RESET) + command(1, DUMP_MEM, EXISTING, REPLACE_GIVEN) + turns(2)
    + target(T_BACK) + pause(5001) + turns(4) + pause(5001) + turns(4),
    # A run parked behind its reset is withdrawn when its front end leaves,
    # unless handed over for good.
    "parked_run": bytes([ONLINE | RESET_FIRST | PROGRAM_STARTED]) + connect(0) + connect(1)
    + turns(1) + command(0, RUN, PROGRAM) + turns(2) + leave(0) + turns(2)
    + command(1, RUN, PROGRAM, STAYS) + turns(2) + command(1, RESET) + leave(1, AT_ONCE)
    + turns(2) + pause(5001) + turns(4),
    # A failed send of an attached dump opens a box between steps; inside it
    # others ask and leave while the box's loop runs the driver.
    "box_failed_send": bytes([ONLINE]) + ALL_ATTACH + turns(1) + own(OWN_CLOSE_COMMANDS)
    + command(0, DUMP_MEM, EXISTING, REPLACE_GIVEN) + turns(1)
    + command(1, RESET) + command(2, DUMP_MEM, EXISTING) + leave(2, AT_ONCE) + turns(3)
    + leave(0, AT_ONCE) + turns(2) + close_box() + turns(4),
    # The own user's question about the own dump, inside a step.
    "box_own_question": bytes([ONLINE]) + connect(0) + connect(1) + turns(1)
    + own(OWN_DUMP_ASKS) + target(T_OPEN_EXISTING_WRITE) + turns(1)
    + command(0, RESET) + command(1, RUN, PROGRAM) + leave(1, AT_ONCE) + turns(2)
    + close_box(True) + target(T_WRITE) + target(T_CLOSE) + turns(4),
    # A failed open of the target's, with a box the attached front ends see.
    "box_failed_open": bytes([ONLINE]) + connect(0) + turns(1) + target(T_OPEN_MISSING)
    + turns(1) + command(0, POWEROFF) + turns(2) + close_box() + turns(3),
    # Boxes inside boxes: the own box, a failed send inside it, a question.
    "boxes_nested": bytes([ONLINE]) + connect(0) + turns(1) + own(OWN_CLOSE_COMMANDS)
    + command(0, DUMP_MEM, EXISTING) + turns(1) + own(OWN_BOX) + target(T_OPEN_MISSING)
    + turns(2) + close_box() + close_box() + turns(2),
    # A dump an attached front end ordered, written by the target.
    "dump_written": bytes([ONLINE]) + connect(0) + turns(1)
    + command(0, DUMP_MEM, EXISTING, REPLACE_GIVEN | REPLACE) + turns(1)
    + target(T_OPEN_EXISTING_WRITE) + turns(1) + target(T_WRITE) + turns(1)
    + target(T_CLOSE) + turns(2),
    # A run's load, followed for the front end that asked for it.
    "run_loaded": bytes([ONLINE | TRACK_EVERY_RUN]) + connect(0) + turns(1)
    + command(0, RUN, PROGRAM) + turns(2) + target(T_LOAD) + turns(6),
    # The target taken from one front end's run by another's command.
    "displaced": bytes([ONLINE]) + connect(0) + connect(1) + turns(1)
    + command(0, RUN, PROGRAM) + turns(2) + command(1, RESET) + turns(2),
    # Hellos the owner must refuse or pass over in silence, a second hello,
    # a hello cut short, no hello at all.
    "hellos": bytes([ONLINE]) + connect(0, False) + hello(0, 2) + connect(1, False)
    + hello(1, 3) + connect(2, False) + hello(2, 4) + connect(3, False) + hello(3, 5)
    + turns(2) + connect(0, False) + hello(0, 6) + connect(1) + hello(1, 0)
    + connect(2, False) + command(2, RESET) + connect(3, False) + hello(3, 0, CUT, 5)
    + turns(3),
    # The stream in pieces: a hello a byte at a time and a command in pieces
    # of two, the owner taking turns between them; front ends that leave in
    # the middle of a command and of a hello; an empty message.
    "framing": bytes([ONLINE]) + connect(0, False) + hello(0, 0, CHUNKS, 0) + turns(1)
    + command(0, RESET, PROGRAM, 0, CHUNKS, 1) + turns(1) + connect(1) + turns(1)
    + command(1, RESET, PROGRAM, 0, LEFT_IN, 3) + turns(2) + connect(2, False)
    + hello(2, 0, LEFT_IN, 5) + turns(2) + connect(3) + empty_message(3) + turns(2),
    # Commands the owner must not take: cut, short, longer, in pieces, of
    # unknown kinds, an owner's kind, junk, too large.
    "malformed": bytes([ONLINE]) + ALL_ATTACH + turns(1)
    + command(0, RUN, PROGRAM, 0, CUT, 9) + command(1, DUMP_MEM, EXISTING, 0, SHORT)
    + command(2, VU, PROGRAM, 3, LONGER, 0x55) + raw(3, b"\x00\x01\x02", 0x30)
    + turns(2) + ALL_ATTACH + turns(1) + raw(0, b"junk", 0x41, True)
    + command(1, RESET, PROGRAM, 0, CHUNKS, 2) + too_much(2) + raw(3, b"\x00") + turns(3),
    # Files the owner refuses: relative, empty, too long for the run's block,
    # outside the folder a namer serves, a root it does not serve.
    "refused_files": bytes([ONLINE | NAMER | SERVED_ROOT]) + connect(0) + turns(1)
    + command(0, RUN, ODD, odd=0) + command(0, RUN, ODD, odd=1)
    + command(0, RUN_WORDS, ODD, odd=5) + command(0, DUMP_MEM, ODD, odd=4)
    + command(0, RUN, PROGRAM, ROOT_OTHER) + command(0, RUN, PROGRAM, ROOT_FILES) + turns(6),
    # Nine commands in a row: eight wait their turn offline, the ninth is refused.
    "queue_full": bytes([0]) + connect(0) + turns(3)
    + b"".join(command(0, VU, fields=i) for i in range(9)) + turns(2)
    + target(T_BACK) + pause(5001) + turns(12),
    # A front end that stops reading while the target floods the owner with
    # text: it is dropped, and reads why once it reads again.
    "falls_behind": bytes([ONLINE]) + connect(0) + connect(1) + turns(1) + reading(0, False)
    + target(T_FLOOD, 7) + target(T_BIG_TEXT) + turns(2) + reading(0, True) + turns(2),
    # Front ends that come and go, shut their sending side, leave unread.
    "churn": bytes([ONLINE]) + connect(0) + connect(1) + connect(2) + turns(1)
    + leave(0, SHUT_SENDING) + command(1, RESET) + leave(1, AT_ONCE) + connect(1)
    + reading(2, False) + target(T_TEXT, 3) + turns(2) + leave(2, AT_ONCE) + connect(2)
    + connect(3) + ALL_ATTACH + turns(2) + leave(3) + turns(2),
    # The target leaves and comes back while front ends ask; text from
    # the target and from a stranger.
    "target_comes_and_goes": bytes([ONLINE]) + connect(0) + turns(1) + target(T_TEXT, 1)
    + target(T_STRANGER) + turns(1) + target(T_DROP) + command(0, RESET) + turns(2)
    + target(T_AWAY) + pause(5001) + turns(2) + target(T_BACK) + pause(5001) + turns(4),
    # The own front end's buttons while front ends ask.
    "own_buttons": bytes([ONLINE | RESET_FIRST]) + connect(0) + turns(1) + own(OWN_RUN)
    + command(0, RUN, MODULE) + turns(2) + own(OWN_RESET) + turns(1) + pause(5001)
    + turns(3) + own(OWN_VU) + own(OWN_DUMP_REGS) + own(OWN_POWEROFF) + turns(3),
}


def main():
    CORPUS.mkdir(exist_ok=True)
    for stale in CORPUS.iterdir():
        stale.unlink()
    for name, data in SEEDS.items():
        (CORPUS / name).write_bytes(data)
    print(f"{len(SEEDS)} conversations in {CORPUS}")


if __name__ == "__main__":
    main()
