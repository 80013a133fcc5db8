#!/usr/bin/env python3
"""End to end on Windows: quorvel-cli.exe under Wine, in a network namespace
of its own, against the Linux simulated target in its namespace.

Wine's sockets are made by the wineserver, so a server started outside the
program's namespace would send from the wrong one: the run has a Wine prefix
of its own, copied from TEMPLATE_PREFIX, and its server is started inside
the program's namespace before the first Windows program runs.

usage: windows_cli_test.py QUORVEL_CLI_EXE TARGET_SIM SCRIPTS_DIR TEMPLATE_PREFIX CTRL_EVENT_EXE
CTRL_EVENT_EXE is quorvel_ctrl_event.exe, which runs the program on a
console of its own and sends that console Ctrl-C.
Exits 0 when every step passed, 77 when the machine cannot host the run
(no root, no namespace, no Wine), 1 on a failure."""
import os
import signal
import sys
import time
import zlib

from cli_fixture import expect_exit, program_bytes
from harness import Network, Target, expect, run_scenario, step, wait_until, work_folder
from windows_served_root import served_root
from windows_wine import WineCli, windows_path

WORDS = ["-v", "two words", "--timeout"]


def runs(cli, target, options, work):
    step("run with arguments: the program's output, its arguments, the bytes served")
    program = program_bytes(300000, 1)
    path = os.path.join(work, "demo.elf")
    with open(path, "wb") as f:
        f.write(program)
    mark = target.mark()
    result = cli.run([*options, "--exit-on", r"^demo\.elf finished$", "--timeout", "30",
                      "run", windows_path(path), *WORDS])
    expect_exit("run", result.returncode, 0, result.stdout, result.stderr)
    host_path = "host:" + windows_path(path)
    target.wait_line(f"[cmd] exec-ee argc={1 + len(WORDS)} {host_path} {' '.join(WORDS)}", 5,
                     mark)
    shown = result.stdout.splitlines()
    checksum = f"{zlib.crc32(program):08x}"
    expected = [f"argv[{i + 1}] = {word}" for i, word in enumerate(WORDS)]
    expect("the target's lines reach stdout in order, with LF alone",
           all(line in shown for line in expected) and "\r" not in result.stdout
           and shown[-1] == "demo.elf finished", result.stdout)
    expect("the target read the file's own bytes",
           any(line.endswith(f"300000 bytes, checksum {checksum}") for line in shown),
           result.stdout)
    expect("Wine makes no local channel, and the run says so and goes on with its own link",
           "other front ends cannot attach" in result.stderr, result.stderr)

    step("exit statuses: --fail-on, --timeout")
    for words, status in ((["--fail-on", r"^argv\[1\] = x$", "--timeout", "30"], 1),
                          (["--timeout", "3"], 124)):
        result = cli.run([*options, *words, "run", windows_path(path), "x"])
        expect_exit(str(words), result.returncode, status, result.stdout, result.stderr)
        expect(f"{words}: ended in {result.elapsed:.1f} s", result.elapsed < 20)


def dumps(cli, target, options, work):
    step("dump-mem into a PC file: a new file, --append, --replace, refused without a console")
    # More than the target's 64 KiB a write, and every byte value, line
    # feeds too, which a file opened in text mode would change.
    address, size = 0x100000, 0x24000
    dumped = bytes((address + i) & 0xFF for i in range(size))
    cases = (
        # what, options, the file before (None: there is none), status, the file after
        ("into a new file", [], None, 0, dumped),
        ("--append to an existing file", ["--append"], b"KEEP", 0, b"KEEP" + dumped),
        ("--replace of a longer file", ["--replace"], b"KEEP" * 5000, 0, dumped),
        ("an existing file, no option, no console", [], b"KEEP", 2, b"KEEP"),
    )
    for number, (what, words, before, status, after) in enumerate(cases):
        path = os.path.join(work, f"memory{number}.bin")
        if before is not None:
            with open(path, "wb") as f:
                f.write(before)
        mark = target.mark()
        result = cli.run([*options, *words, "dump-mem", f"{address:#x}", f"{size:x}",
                          windows_path(path)])
        expect_exit(what, result.returncode, status, result.stdout, result.stderr)
        with open(path, "rb") as f:
            content = f.read()
        expect(f"{what}: the file holds {len(content)} bytes, not the {len(after)} expected",
               content == after)
        commands = [line for line in target.since(mark) if line.startswith("[cmd] ")]
        if status == 0:
            expect(f"{what}: the target saw {commands}", commands == [
                f"[cmd] dump-mem address={address:#x} size={size} host:{windows_path(path)}"])
        else:
            expect(f"{what}: sent {commands} to the target", commands == [])
            expect(f"{what}: the refusal does not name the file",
                   windows_path(path) in result.stderr, result.stderr)


def log_only(cli, target, options, network):
    step("log shows the target's text as it sent it, and not another sender's datagrams")
    logging = cli.start([*options, "--timeout", "30", "log"])
    logging.listening()
    mark = target.mark()
    target.say("first from the target")
    intruder = ("import socket; s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); "
                f"s.bind(('{network.program.address}', 0)); "
                f"s.sendto(b'from an intruder\\n', ('{network.program.address}', 0x4712))")
    sent = network.program.run([sys.executable, "-c", intruder], timeout=10)
    expect("the intruder's datagram could not be sent", sent.returncode == 0, sent.stderr)
    target.say("caf\u00e9, \u00fcber, \u65e5\u672c \x1b[1mbold\x1b[0m")
    wait_until("the second line on stdout", lambda: "bold" in logging.stdout(), 10)
    logging.process.send_signal(signal.SIGINT)
    expect_exit("log", logging.wait(10), 130, logging.stdout(), logging.stderr())
    expect("log's stdout is not the target's two lines, byte for byte",
           logging.stdout() == "first from the target\n"
           "caf\u00e9, \u00fcber, \u65e5\u672c \x1b[1mbold\x1b[0m\n", repr(logging.stdout()))
    expect("log took the target's request connection",
           "[conn] request connection accepted" not in target.since(mark))


def interrupted(cli, target, options, console):
    step("Ctrl-C ends serve, log and run with 130, quickly, the output written")
    program = os.path.join(cli.work, "long.elf")
    with open(program, "wb") as f:
        f.write(program_bytes(5000, 5))
    cases = (
        # the command, how Ctrl-C comes: from the helper that shares a
        # console with the program and sends it there, as Windows does; or
        # as SIGINT, which Wine turns into the Ctrl-C event of the process,
        # as a terminal's Ctrl-C under Wine
        ("serve", ["serve"], "console"),
        ("log", ["log"], "console"),
        ("run", ["run", windows_path(program)], "console"),
        ("log", ["log"], "SIGINT"),
    )
    for name, command, way in cases:
        mark = target.mark()
        running = cli.start([*options, "--timeout", "60", *command],
                            console=console if way == "console" else None)
        running.listening()
        if name == "run":
            target.wait_line(f"[out] {os.path.basename(program)} finished", 20, mark)
        said = f"said before Ctrl-C to {name}"
        target.say(said)
        wait_until(f"{name}: the line on stdout", lambda: said in running.stdout(), 10)
        began = time.monotonic()
        if way == "console":
            running.press()
        else:
            running.process.send_signal(signal.SIGINT)
        code = running.wait(15)
        took = time.monotonic() - began
        what = f"{name} after Ctrl-C by {way}"
        expect_exit(what, code, 130, running.stdout(), running.stderr())
        expect(f"{what}: took {took:.2f} s to end", took < 2)
        expect(f"{what}: the line before it was lost", said in running.stdout().splitlines(),
               running.stdout())


def scenario(exe, target_sim, scripts, template, console, cleanup, seen):
    work = work_folder(cleanup)
    network = Network(scripts, cleanup)
    target = seen["target"] = Target(target_sim, network, work, cleanup)
    cli = WineCli(exe, network, work, template, cleanup)
    options = ["--target", network.target.address, "--connect-timeout", "5", "--no-reset"]
    runs(cli, target, options, work)
    dumps(cli, target, options, work)
    log_only(cli, target, options, network)
    interrupted(cli, target, options, console)
    served_root(cli, target, options, work)


def main():
    if len(sys.argv) != 6:
        print(__doc__, file=sys.stderr)
        return 2
    exe, target_sim, scripts, template, console = map(os.path.abspath, sys.argv[1:])
    return run_scenario("windows-cli", scenario, exe, target_sim, scripts, template, console)


if __name__ == "__main__":
    sys.exit(main())
