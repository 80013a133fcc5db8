#!/usr/bin/env python3
"""End to end: the real quorvel-cli on the real ports against the simulated
target, each in a network namespace of its own. No window is involved, so
this runs in a build without one too.

usage: cli_test.py QUORVEL_CLI TARGET_SIM SCRIPTS_DIR
Exits 0 when every step passed, 77 when the machine cannot host the run
(no root, no namespace), 1 on a failure."""
import contextlib
import os
import re
import signal
import subprocess
import sys
import time
import traceback
import zlib

from cli_fixture import LOG_PORT, Run, expect_exit, program_bytes, withdrawn
from cli_served_root import served_root
from cli_terminal import terminal
from cli_watch import until_loaded, watched
from harness import (SKIP, Failure, Skip, cleanup_stack, expect, step, stop, udp_bound,
                     wait_until)

RESET_BACKOFF = 5.0
# Words after FILE belong to the program, even those that look like options:
# were --timeout 3 taken as the command line's own, a run through the reset
# would end with 124 before it loaded.
PROGRAM_WORDS = ["-v", "--timeout", "3"]


def shown_output(target, mark):
    """The target's texts since the mark as its console shows them: those
    ending in "." are progress and hidden."""
    return [line[len("[out] "):] for line in target.since(mark)
            if line.startswith("[out] ") and not line.endswith(".")]


def runs(run):
    step("runs through the reset and without it: exact output, arguments, checksum")
    for what, options, resets in (("through the reset", [], True),
                                  ("with --no-reset", ["--no-reset"], False)):
        program = program_bytes(300000, len(options))
        path = run.file("demo.elf", program)
        mark = run.target.mark()
        # The reset's back-off is the program's own wait, not the target's
        # being out of reach: a --connect-timeout shorter than it still runs.
        cli = run.start(["--exit-on", r"^demo\.elf finished$", "--timeout", "40",
                         "--connect-timeout", "2", *options, "run", path, *PROGRAM_WORDS])
        sent = f"[cmd] exec-ee argc={1 + len(PROGRAM_WORDS)} host:{path} {' '.join(PROGRAM_WORDS)}"
        if resets:
            after = run.target.wait_line("[cmd] reset", 10, mark)
            reset_at = time.monotonic()
            run.target.wait_line(sent, 15, after)
            waited = time.monotonic() - reset_at
            expect(f"{what}: the run went out {waited:.1f} s after the reset, inside the back-off",
                   waited >= RESET_BACKOFF - 0.5)
        else:
            run.target.wait_line(sent, 10, mark)
        code = cli.wait(30)
        out, err = cli.stdout(), cli.stderr()
        expect_exit(what, code, 0, out, err)
        expect(f"{what}: the target was reset {'never' if resets else 'anyway'}",
               ("[cmd] reset" in run.target.since(mark)) == resets)
        # Only the target's lines, all of them, in the order it sent them.
        expect(f"{what}: stdout is not the target's output", out.splitlines() ==
               shown_output(run.target, mark), f"stdout:\n{out}\ntarget:\n{run.target.text()}")
        checksum = "%08x" % zlib.crc32(program)
        for line in (f"Loaded {path}: {len(program)} bytes, checksum {checksum}",
                     "argv[1] = -v", "argv[2] = --timeout", "argv[3] = 3"):
            expect(f'{what}: stdout lacks "{line}"', line in out.splitlines(), out)
        for line in [f"Executing Elf: host:{path}..."] + (["Resetting PS2 Console..."] if resets
                                                         else []):
            expect(f'{what}: stderr lacks "{line}"', line in err.splitlines(), err)


def end_conditions(run):
    step("--fail-on, --exit-on and --timeout end with their status, in time")
    elf = run.file("ends.elf", program_bytes(5000, 7))
    target = run.network.target.address
    nowhere = run.network.program.address  # nothing listens there
    cases = (
        # what, words, where the target is, what it says once the command
        # listens, status, seconds it may take at least and at most
        ("--fail-on before --exit-on",
         ["--no-reset", "--fail-on", r"^argv\[1\] = -x$", "--exit-on", "finished$",
          "--timeout", "20", "run", elf, "-x"], target, None, 1, 0, 10),
        ("--exit-on while logging", ["--exit-on", "^ALL PASS$", "--timeout", "20", "log"],
         target, "ALL PASS", 0, 0, 10),
        ("--timeout while serving", ["--timeout", "2", "serve"], target, None, 124, 2, 3),
        ("--timeout while logging", ["--timeout", "2", "log"], target, None, 124, 2, 3),
        ("--timeout before the target is reached",
         ["--timeout", "2", "--connect-timeout", "30", "serve"], nowhere, None, 124, 2, 3),
    )
    for what, words, where, says, status, least, most in cases:
        cli = run.start(words, where)
        if says:
            cli.listening()
            run.target.say(says)
        code = cli.wait(most + 10)
        expect_exit(what, code, status, cli.stdout(), cli.stderr())
        expect(f"{what}: ended after {cli.elapsed:.2f} s, expected {least} to {most}",
               least <= cli.elapsed < most)
        named = {1: "--fail-on matched: argv[1] = -x", 0: "--exit-on matched: ALL PASS"}
        if status in named:
            expect(f"{what}: stderr does not name the line that matched",
                   f"quorvel-cli: {named[status]}\n" in cli.stderr(), cli.stderr())

    step("Ctrl-C ends with 130, SIGTERM with 143, the output written")
    for command, sent, status in (("serve", signal.SIGINT, 130), ("log", signal.SIGINT, 130),
                                  ("serve", signal.SIGTERM, 143)):
        cli = run.start(["--timeout", "30", command])
        cli.listening()
        run.target.say(f"said before the signal to {command}")
        time.sleep(0.3)
        cli.process.send_signal(sent)
        interrupted = time.monotonic()
        code = cli.wait(10)
        expect(f"{command}: took {time.monotonic() - interrupted:.2f} s to end after {sent}",
               time.monotonic() - interrupted < 2)
        expect_exit(f"{command} after {sent}", code, status, cli.stdout(), cli.stderr())
        expect(f"{command}: the line before the signal was lost",
               f"said before the signal to {command}" in cli.stdout().splitlines(), cli.stdout())


def target_commands(run):
    step("reset, poweroff and vu reach the target")
    for words, command, reaction in (
            (["reset"], "[cmd] reset", "[out] Brevok: reset requested"),
            (["poweroff"], "[cmd] power-off", "[out] Brevok: powering off"),
            (["vu", "start", "1"], "[cmd] start-vu 1", "[out] Brevok: VU1 started"),
            (["vu", "stop", "0"], "[cmd] stop-vu 0", "[out] Brevok: VU0 stopped")):
        mark = run.target.mark()
        result = run.run(words)
        expect_exit(" ".join(words), result.returncode, 0, result.stdout, result.stderr)
        run.target.wait_line(command, 5, mark)
        run.target.wait_line(reaction, 5, mark)


def dumps(run):
    step("memory dumps: a new file, --append, --replace, and refused without a terminal")
    address, size = 0x100000, 0x1000
    dumped = bytes((address + i) & 0xFF for i in range(size))
    cases = (
        # what, options, the file before (None: there is none), status, the file after
        ("into a new file", [], None, 0, dumped),
        ("--append to an existing file", ["--append"], b"KEEP", 0, b"KEEP" + dumped),
        ("--replace of a longer file", ["--replace"], b"KEEP" * 5000, 0, dumped),
        ("an existing file, no option, no terminal", [], b"KEEP", 2, b"KEEP"),
    )
    for number, (what, options, before, status, after) in enumerate(cases):
        path = run.file(f"memory{number}.bin", before)
        mark = run.target.mark()
        result = run.run([*options, "dump-mem", f"{address:#x}", f"{size:x}", path])
        expect_exit(what, result.returncode, status, result.stdout, result.stderr)
        with open(path, "rb") as f:
            content = f.read()
        expect(f"{what}: the file holds {len(content)} bytes, not the {len(after)} expected",
               content == after)
        commands = [line for line in run.target.since(mark) if line.startswith("[cmd] ")]
        if status == 0:
            expect(f"{what}: the target saw {commands}",
                   commands == [f"[cmd] dump-mem address={address:#x} size={size} host:{path}"])
        else:
            expect(f"{what}: sent {commands} to the target", commands == [])
            expect(f"{what}: the refusal does not name the file", path in result.stderr,
                   result.stderr)

    step("a dump the disk cannot hold whole ends with 1")
    # 2 MiB onto a file system of 1 MiB: a tmpfs of the cli's own, mounted in
    # the private mount namespace that ip netns exec gives it.
    full = run.file("full")
    os.makedirs(full, exist_ok=True)
    path = os.path.join(full, "memory.bin")
    mark = run.target.mark()
    result = run.network.program.run(
        ["sh", "-c", 'mount -t tmpfs -o size=1m quorvel-full "$0" && exec "$@"', full,
         *run.cli.command(["dump-mem", f"{address:#x}", f"{2 << 20:x}", path])],
        env=run.cli.env, stdin=subprocess.DEVNULL, timeout=60)
    expect_exit("a dump onto a full disk", result.returncode, 1, result.stdout, result.stderr)
    expect("a dump onto a full disk: the failure is not said", "[ERROR] Memory Dump failed: the "
           "file took" in result.stderr and "Memory Dump successful" not in result.stderr,
           result.stderr)
    expect("a dump onto a full disk: the target saw no short write",
           any(f"Brevok: write to {path} failed" in line for line in run.target.since(mark)),
           run.target.text()[-2000:])

    step("a register dump follows the same rule: --replace, --append, or a new file")
    expected = "".join(f"REGSET 5 R{k} {(5 << 16) | k:08x}\n" for k in range(32))
    for what, options, before, after in (
            ("--replace", ["--replace"], "x" * 50000, expected),
            ("--append", ["--append"], "KEEP\n", "KEEP\n" + expected),
            ("a new file", [], None, expected)):
        path = run.file(f"registers-{what.strip('-').replace(' ', '-')}.txt",
                        before.encode() if before else None)
        result = run.run([*options, "dump-regs", "5", path])
        expect_exit(f"dump-regs, {what}", result.returncode, 0, result.stdout, result.stderr)
        with open(path, "rb") as f:
            content = f.read().decode("ascii", errors="replace")
        expect(f"the register dump, {what}", content == after, content[:200])
    # The names that send another set's number say so.
    result = run.run(["--replace", "dump-regs", "ipu", path])
    expect_exit("dump-regs ipu", result.returncode, 0, result.stdout, result.stderr)
    expect("dump-regs ipu does not say it sends what all sends",
           "'ipu' sends register set 0x0A, the same number as 'all'" in result.stderr,
           result.stderr)


def log_only(run):
    step("log prints the target's text only, not another sender's datagrams")
    cli = run.start(["--timeout", "30", "log"])
    cli.listening()
    mark = run.target.mark()
    run.target.say("first from the target")
    intruder = ("import socket; s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); "
                f"s.bind(('{run.network.program.address}', 0)); "
                f"s.sendto(b'from an intruder\\n', ('{run.network.program.address}', {LOG_PORT}))")
    sent = run.network.program.run([sys.executable, "-c", intruder], timeout=10)
    expect("the intruder's datagram could not be sent", sent.returncode == 0, sent.stderr)
    run.target.say("second from the target")
    wait_until("the second line on stdout",
               lambda: "second from the target" in cli.stdout(), 5)
    cli.process.send_signal(signal.SIGINT)
    code = cli.wait(10)
    expect_exit("log", code, 130, cli.stdout(), cli.stderr())
    expect("log's stdout holds more or less than the target's two lines",
           cli.stdout() == "first from the target\nsecond from the target\n", cli.stdout())
    expect("log took the target's request connection",
           "[conn] request connection accepted" not in run.target.since(mark))


def plain_text(run):
    step("--strip-escapes and --timestamps: plain text with arrival times; bytes kept without")
    coloured = "\x1b[1;31mred\x1b[0m and \x1b]0;a title\x07plain"
    for options, expected in (
            ([], coloured),
            (["--strip-escapes", "--timestamps"], "red and plain")):
        # The pattern matches the line as printed: only once the escapes are out.
        cli = run.start(["--timeout", "20", "--exit-on", "^red and plain$", *options, "log"])
        cli.listening()
        said = time.time()
        run.target.say(coloured)
        wait_until("the line on stdout", lambda: "plain" in cli.stdout(), 5)
        if not options:
            cli.process.send_signal(signal.SIGINT)
        code = cli.wait(10)
        out = cli.stdout()
        expect_exit(f"log {options}", code, 0 if options else 130, out, cli.stderr())
        line = out.splitlines()[0]
        if not options:
            expect("the target's bytes were changed", line == expected, repr(out))
            continue
        stamp, _, text = line.partition("] ")
        expect("the text without escapes is not as expected", text == expected, repr(out))
        clock = time.strftime("%H:%M:%S", time.localtime(said))
        expect(f"the stamp {stamp} is not the arrival time near {clock}",
               re.fullmatch(r"\[\d\d:\d\d:\d\d\.\d{3}", stamp) and
               abs(time.mktime(time.strptime(time.strftime("%Y-%m-%d ", time.localtime(said))
                                              + stamp[1:9], "%Y-%m-%d %H:%M:%S")) - said) < 3,
               repr(out))


def log_flood(run):
    step("log takes at most 256 datagrams a wake, so a flood cannot keep --timeout waiting")
    count = 2000
    cli = run.start(["--timeout", "3", "log"])
    cli.listening()
    time.sleep(0.3)  # asleep on the port by now, not between its first steps
    # Stopped, the command line lets the flood pile up in its socket; woken
    # after --timeout has run out, it may take one wake's worth before it
    # looks at the time again.
    cli.process.send_signal(signal.SIGSTOP)
    try:
        flood = ("import socket; s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); "
                 f"s.bind(('{run.network.target.address}', 0)); "
                 f"[s.sendto(b'flood %d\\n' % i, ('{run.network.program.address}', {LOG_PORT})) "
                 f"for i in range({count})]")
        sent = run.network.target.run([sys.executable, "-c", flood], timeout=30)
        expect("the flood could not be sent", sent.returncode == 0, sent.stderr)
        queued = count - log_port_drops(run)
        expect(f"only {queued} datagrams are waiting, too few to tell a limit of 256",
               queued > 2 * 256)
        time.sleep(max(0.0, cli.began + 3.5 - time.monotonic()))
    finally:
        cli.process.send_signal(signal.SIGCONT)
    code = cli.wait(10)
    expect_exit("a flood after --timeout ran out", code, 124, cli.stdout(), cli.stderr())
    taken = len(cli.stdout().splitlines())
    expect(f"log took {taken} of {queued} waiting datagrams before it saw --timeout",
           1 <= taken <= 256)


def log_port_drops(run):
    """Datagrams the log port's socket dropped, its receive buffer full."""
    table = run.network.program.run(["cat", "/proc/net/udp"], timeout=10).stdout
    for line in table.splitlines()[1:]:
        fields = line.split()
        if fields[1].endswith(f":{LOG_PORT:04X}"):
            return int(fields[-1])
    raise Failure(f"no socket on UDP port {LOG_PORT}:\n{table}")


def log_port_taken(run):
    step("a taken log port ends every command with 4")
    holder = run.network.program.start(
        [sys.executable, "-c",
         "import socket, sys; s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); "
         f"s.bind(('0.0.0.0', {LOG_PORT})); sys.stdin.read()"], stdin=subprocess.PIPE)
    run.cleanup.callback(stop, holder)
    wait_until("the other program on the log port",
               lambda: udp_bound(run.network.program, LOG_PORT), 10)
    elf = run.file("unseen.elf", program_bytes(1000, 3))
    for words in (["log"], ["serve"], ["--no-reset", "run", elf]):
        mark = run.target.mark()
        result = run.run(["--timeout", "20", *words])
        what = " ".join(words)
        expect_exit(what, result.returncode, 4, result.stdout, result.stderr)
        expect(f"{what}: the message names neither UDP port 18194 nor another Quorvel",
               "UDP port 18194" in result.stderr and "another Quorvel" in result.stderr,
               result.stderr)
        expect(f"{what}: ended after {result.elapsed:.1f} s", result.elapsed < 5)
        expect(f"{what}: a run went out that no one could watch",
               not any(line.startswith("[cmd] exec") for line in run.target.since(mark)))
    stop(holder)


def unreachable(run):
    step("an address where nothing listens, answers or leads ends with 3 at --connect-timeout, "
         "saying why")
    address = run.network.target.address
    nowhere = "10.99.99.99"  # no route leads there from the program's namespace
    run.target.stop()
    cases = (("nothing listens at the address", False, address, "refused",
              "nothing listens on TCP port 18193 there"),
             ("nothing answers at the address", True, address, "no answer",
              "check the address"),
             ("no route to the address", False, nowhere, "no route",
              "this PC has no route to that address"))
    for what, silent, where, reason, hint in cases:
        with withdrawn(run.network.target, address) if silent else contextlib.nullcontext():
            result = run.run(["--connect-timeout", "1.5", "reset"], target=where)
        expect_exit(what, result.returncode, 3, result.stdout, result.stderr)
        for line in (f"quorvel-cli: connecting to {where} (--target)\n",
                     f"cannot reach the target at {where} (--target) within 1.5 s: {reason}; "
                     f"{hint}"):
            expect(f'{what}: stderr lacks "{line}"', line in result.stderr, result.stderr)
        expect(f"{what}: ended after {result.elapsed:.2f} s, expected 1.5 to 2.5",
               1.5 <= result.elapsed < 2.5)
    run.target.start()


HALF_SENT_TARGET = """
import socket, struct, sys, time
program, port = sys.argv[1], int(sys.argv[2])
listener = socket.socket()
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind(("0.0.0.0", 0x4711))
listener.listen(1)
print("listening", flush=True)
connection, _ = listener.accept()
# A write of 64 KiB whose data stops after 100 bytes.
connection.sendall(struct.pack(">IHII", 0xBABE0141, 14, 3, 65536) + b"w" * 100)
print("half sent", flush=True)
text = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
for tick in range(200):
    text.sendto(f"tick {tick}\\n".encode(), (program, port))
    time.sleep(0.05)
"""


def half_sent_request(run):
    step("a request half sent holds neither the target's text nor Ctrl-C")
    run.target.stop()
    target = run.network.target.start(
        [sys.executable, "-c", HALF_SENT_TARGET, run.network.program.address, str(LOG_PORT)],
        stdout=subprocess.PIPE, text=True)
    run.cleanup.callback(stop, target)
    expect("the raw target did not listen", target.stdout.readline().strip() == "listening")
    cli = run.start(["--timeout", "60", "serve"])
    expect("the raw target's request was not taken",
           target.stdout.readline().strip() == "half sent")
    sent_at = time.monotonic()
    wait_until("the target's text while its request is half sent",
               lambda: "tick 10" in cli.stdout(), 3)
    expect(f"the text stopped while the request was half sent ({time.monotonic() - sent_at:.1f} s)",
           time.monotonic() - sent_at < 3)
    interrupted = time.monotonic()
    cli.process.send_signal(signal.SIGINT)
    code = cli.wait(10)
    took = time.monotonic() - interrupted
    expect_exit("serve with a request half sent", code, 130, cli.stdout(), cli.stderr())
    expect(f"Ctrl-C took {took:.2f} s with a request half sent", took < 1)
    stop(target)
    run.target.start()


def main():
    cli, target_sim, scripts = sys.argv[1:4]
    with cleanup_stack() as cleanup:
        try:
            run = Run(cli, target_sim, scripts, cleanup)
        except Skip as why:
            print(f"SKIPPED: {why}")
            return SKIP
        try:
            for section in (runs, end_conditions, target_commands, dumps, log_only, plain_text,
                            log_flood,
                            served_root, half_sent_request, terminal, until_loaded, watched,
                            log_port_taken, unreachable):
                section(run)
        except Exception:
            traceback.print_exc()
            print("--- what the target saw and said:")
            print(run.target.text()[-6000:])
            return 1
        print("cli e2e: every step passed")
        return 0


if __name__ == "__main__":
    sys.exit(main())
