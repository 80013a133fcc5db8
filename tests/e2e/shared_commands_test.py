#!/usr/bin/env python3
"""End to end: what the owner of the shared link does with the commands other
front ends ask of it, as the user sees it. A window started while
quorvel-cli log holds the port shares the link once log ends; quorvel FILE
hears whether the window sent the run or waits for the console; a run whose
target another front end's run takes ends with 6 and says who took it;
--root is honoured only by an owner that serves that folder; a dump into a
bare file name lands in the folder it was asked from; a run that gave up
while the owner was offline never reaches the target; and quorvel-cli log
carries out an attached command by serving the target.

usage: shared_commands_test.py QUORVEL QUORVEL_CLI TARGET_SIM SCRIPTS_DIR
Exits 0 when every step passed, 77 when the machine cannot host the run
(no root, no namespace, no X server), 1 on a failure."""
import os
import signal
import subprocess
import sys
import time
import zlib

from cli_fixture import Run, expect_exit, program_bytes
from cli_served_root import number
from e2e_test import MAIN
from harness import (Display, Quorvel, expect, run_scenario, runtime_folder, step, stop,
                     udp_bound, wait_until)

LOG_PORT = 0x4712
REQUEST_PORT = 0x4711
# The title of the window's message boxes.
BOX = "Quorvel - Beta 1"


class Shared:
    """The run's pieces, and the window that owns the link when there is one."""

    def __init__(self, quorvel, run, display, cleanup, seen):
        self.quorvel, self.run, self.display = quorvel, run, display
        self.cleanup, self.seen = cleanup, seen
        self.target, self.address = run.target, run.network.target.address
        self.socket = os.path.join(runtime_folder(run.work), "quorvel", "owner")
        self.window = None
        self.window_env = dict(display.env, XDG_RUNTIME_DIR=runtime_folder(run.work),
                               XDG_CONFIG_HOME=os.path.join(run.work, "config"))
        config = os.path.join(run.work, "config", "quorvel")
        os.makedirs(config, exist_ok=True)
        # Runs go out without a reset, so no case waits out its back-off.
        with open(os.path.join(config, "settings.ini"), "w") as f:
            f.write("[SOFTWARE\\QUORVEL]\nResetForElfIrx=dword:00000000\n"
                    f"ClearLog=dword:00000000\nPS2IP=sz:{self.address}\n")

    def start_window(self):
        self.window = Quorvel(self.quorvel, self.display, self.run.network, self.run.work,
                              self.cleanup)
        self.seen["quorvel"] = self.window
        self.display.find(MAIN, timeout=20)

    def stop_window(self):
        stop(self.window.process)
        self.window = None

    def window_name(self):
        return f"quorvel (process {self.window.process.pid})"

    def hand_over(self, words):
        """quorvel FILE ARG... as from a shell: handed to the running window."""
        return self.run.network.program.start([self.quorvel, *words], env=self.window_env,
                                              stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                              text=True)

    def commands_since(self, mark):
        return [line for line in self.target.since(mark) if line.startswith("[cmd] ")]


def connected(shared):
    """Whether the program's namespace still has the request connection."""
    table = shared.run.network.program.run(["cat", "/proc/net/tcp"], timeout=10).stdout
    # Established, or closed by the target and not yet by the program.
    return any(fields[2].endswith(f":{REQUEST_PORT:04X}") and fields[3] in ("01", "08")
               for fields in (line.split() for line in table.splitlines()[1:]))


def boxes(display):
    """The window's message boxes on screen. xdotool's search by name does
    not match their title, so each window's name is read instead."""
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", ".*"],
                           env=display.env, capture_output=True, text=True, timeout=10).stdout
    return [window for window in found.split()
            if display.xdotool("getwindowname", window).rstrip("\n") == BOX]


def window_after_log(shared):
    step("a window started while quorvel-cli log holds the port shares the link once log ends")
    run = shared.run
    log = run.start(["log"])
    log.listening()
    shared.start_window()
    # It says in a box that the port is taken; the user closes the box.
    box = wait_until("the box about the taken port", lambda: boxes(shared.display)[-1:], 15)[0]
    shared.display.xdotool("keydown", "--window", box, "Return")
    wait_until("the box to close", lambda: not boxes(shared.display), 10)
    log.process.send_signal(signal.SIGINT)
    expect_exit("the log that held the port", log.wait(10), 130, log.stdout(), log.stderr())
    wait_until("the window on the log port", lambda: udp_bound(run.network.program, LOG_PORT), 10)
    # It listens for front ends a few seconds after it takes the port.
    ready_by = time.monotonic() + 8
    while not os.path.exists(shared.socket) and time.monotonic() < ready_by:
        time.sleep(0.1)
    mark = shared.target.mark()
    result = run.run(["reset"])
    expect_exit("reset attached to the window that took the port from log", result.returncode, 0,
                result.stdout, result.stderr)
    expect("reset did not attach to the window",
           f"attached to {shared.window_name()}" in result.stderr, result.stderr)
    shared.target.wait_line("[cmd] reset", 10, mark)
    shared.target.wait_line("[conn] request connection accepted", 15, mark)


def hand_over_online(shared):
    step("quorvel FILE: the online window sends the run and says so")
    elf = shared.run.file("handed.elf", program_bytes(30000, 1))
    mark = shared.target.mark()
    handed = shared.hand_over([elf, "handed"])
    out, err = handed.communicate(timeout=30)
    expect_exit("quorvel FILE to the online window", handed.returncode, 0, out, err)
    said = f"quorvel: {elf} handed to {shared.window_name()}, which sent it to the console\n"
    expect(f'quorvel FILE did not say "{said.strip()}"', said in err, err)
    shared.target.wait_line(f"[cmd] exec-ee argc=2 host:{elf} handed", 10, mark)
    shared.target.wait_line("[out] handed.elf finished", 15, mark)


def taken_runs(run, owner, folder):
    """A run of A, then a run of B: A ends with 6, naming B, and never with 0
    on B's text, which its --exit-on would match; B runs to its end. A is
    attached to `owner`, or is the owner when that is "quorvel-cli run"."""
    step(f"a run taken by another front end's run ends with 6, naming who took it ({owner})")
    first = run.file(os.path.join(folder, "first.elf"), program_bytes(20000, 2))
    second = run.file(os.path.join(folder, "second.elf"), program_bytes(20000, 3))
    words = ["--no-reset", "--exit-on", r"^second\.elf finished$", "--timeout", "30", "run"]
    mark = run.target.mark()
    taken = run.start([*words, first])
    if owner == "quorvel-cli run":
        taken.listening()
    after = run.target.wait_line("[out] first.elf finished", 20, mark)
    taker = run.start([*words, second])
    code = taken.wait(15)
    expect_exit(f"{owner}: the run taken from", code, 6, taken.stdout(), taken.stderr())
    taker_name = f"quorvel-cli run (process {taker.process.pid})"
    # An owner whose run was taken says too that it serves the link on.
    said = f"quorvel-cli: {taker_name} took the target from this run"
    expect(f'{owner}: the run taken from did not say "{said.strip()}"', said in taken.stderr(),
           taken.stderr())
    expect_exit(f"{owner}: the run that took the target", taker.wait(20), 0, taker.stdout(),
                taker.stderr())
    run.target.wait_line("[out] second.elf finished", 5, after)
    holder_name = f"quorvel-cli run (process {taken.process.pid})"
    console = f"{taker_name} took the target from the run of {holder_name}\n"
    expect(f'{owner}: the console line "{console.strip()}" did not reach the taker',
           console in taker.stderr(), taker.stderr())


def root_refused(shared):
    step("--root attached to the window, which serves every file: refused before the target")
    prog = shared.run.file("served/bin/prog.elf", program_bytes(20000, 4))
    served = os.path.join(shared.run.work, "served")
    mark = shared.target.mark()
    result = shared.run.run(["--root", served, "--no-reset", "--timeout", "20", "run", prog])
    expect_exit("run --root attached to the window", result.returncode, 2, result.stdout,
                result.stderr)
    said = (f"the owner of the link refused: {shared.window_name()} serves the target the whole "
            f"file system, so it cannot serve this run {served} alone")
    expect(f'run --root did not say "{said}"', said in result.stderr, result.stderr)
    time.sleep(0.5)
    expect("run --root reached the target", not shared.commands_since(mark),
           shared.target.text()[-2000:])


def bare_dump_names(shared, folder):
    step(f"dumps into bare file names land in the folder they were asked from ({folder})")
    where = os.path.join(shared.run.work, folder)
    os.makedirs(where, exist_ok=True)
    registers = "".join(f"REGSET 2 R{k} {(2 << 16) | k:08x}\n" for k in range(32)).encode()
    memory = bytes((0x100000 + i) & 0xFF for i in range(0x100))
    for words, name, content in ((["dump-regs", "dma"], "regs.txt", registers),
                                 (["dump-mem", "0x100000", "100"], "memory.bin", memory)):
        result = shared.run.cli.run([*words, name], cwd=where)
        expect_exit(f"{words[0]} {name} from {where}", result.returncode, 0, result.stdout,
                    result.stderr)
        path = os.path.join(where, name)
        expect(f"{words[0]}: no {path}", os.path.isfile(path), result.stderr)
        with open(path, "rb") as f:
            written = f.read()
        expect(f"{words[0]}: {path} holds {len(written)} bytes, not the dump",
               written == content, written[:200])


def offline(shared):
    step("the console offline: an attached run gives up with 3 and never goes; a handed one waits")
    run, target = shared.run, shared.target
    elf = run.file("offline.elf", program_bytes(20000, 5))
    target.stop()
    wait_until("the window to lose the console", lambda: not connected(shared), 10)
    given_up = run.start(["--connect-timeout", "1", "--no-reset", "run", elf, "given", "up"])
    handed = shared.hand_over([elf, "handed", "offline"])
    code = given_up.wait(15)
    expect_exit("an attached run while the console is offline", code, 3, given_up.stdout(),
                given_up.stderr())
    for said in (f"the command waits for {shared.window_name()} to reach {shared.address}",
                 f"the owner of the link has not reached {shared.address} within"):
        expect(f'the run that gave up did not say "{said}"', said in given_up.stderr(),
               given_up.stderr())
    out, err = handed.communicate(timeout=30)
    expect_exit("quorvel FILE while the console is offline", handed.returncode, 0, out, err)
    said = (f"quorvel: {elf} handed to {shared.window_name()}, which runs it once the console "
            "is online")
    expect(f'quorvel FILE did not say "{said}"', said in err, err)

    mark = target.mark()
    target.start()
    after = target.wait_line("[conn] request connection accepted", 15, mark)
    target.wait_line(f"[cmd] exec-ee argc=3 host:{elf} handed offline", 10, mark)
    target.wait_line("[out] offline.elf finished", 15, after)
    time.sleep(2)
    gone = [line for line in shared.commands_since(mark) if line.endswith(" given up")]
    expect(f"the run that gave up went to the target later: {gone}", not gone)


def served_root(shared, served):
    step("--root attached to quorvel-cli serve --root of the same folder runs, confined to it")
    run, target = shared.run, shared.target
    program = program_bytes(20000, 4)
    prog = run.file("served/bin/prog.elf", program)
    other = run.file("other")
    os.makedirs(other, exist_ok=True)
    secret = run.file("outside/secret.txt", b"OUTSIDE")
    mark = target.mark()
    result = run.run(["--root", served, "--no-reset", "--exit-on", r"^prog\.elf finished$",
                      "--timeout", "20", "run", prog, "x"])
    expect_exit("run --root attached to serve --root", result.returncode, 0, result.stdout,
                result.stderr)
    expect("run --root did not attach to serve",
           "attached to quorvel-cli serve" in result.stderr, result.stderr)
    target.wait_line("[cmd] exec-ee argc=2 host:/bin/prog.elf x", 5, mark)
    target.wait_line(f"[out] Loaded /bin/prog.elf: {len(program)} bytes, checksum "
                     f"{zlib.crc32(program):08x}", 5, mark)
    for path, readable in (("/bin/prog.elf", True), (secret, False),
                           ("../outside/secret.txt", False)):
        reply = target.request(f"open {path} 1")
        fd = number(reply, "open")
        if fd >= 0:
            target.request(f"close {fd}")
        expect(f'serve --root: the target\'s open of "{path}" gave {reply}', (fd >= 0) == readable)

    mark = target.mark()
    result = run.run(["--root", other, "--no-reset", "--timeout", "20", "run", prog])
    expect_exit("run --root of another folder attached to serve --root", result.returncode, 2,
                result.stdout, result.stderr)
    expect("run --root of another folder: the refusal does not name both folders",
           f"serves the target {served} alone, not {other}" in result.stderr, result.stderr)
    expect("run --root of another folder reached the target", not shared.commands_since(mark))


def log_carries_reset(shared):
    step("quorvel-cli log carries out an attached reset by serving the target")
    run = shared.run
    log = run.start(["log"])
    log.listening()
    mark = shared.target.mark()
    result = run.run(["reset"])
    expect_exit("reset attached to log", result.returncode, 0, result.stdout, result.stderr)
    expect("reset did not attach to log",
           f"attached to quorvel-cli log (process {log.process.pid})" in result.stderr,
           result.stderr)
    shared.target.wait_line("[cmd] reset", 5, mark)
    said = (f"quorvel-cli: another front end asked for a command: now serving {shared.address} "
            "(--target)\n")
    wait_until(f'log to say "{said.strip()}"', lambda: said in log.stderr(), 5)
    wait_until("the target's answer to the reset in log's output",
               lambda: "Brevok: reset requested\n" in log.stdout(), 5)
    log.process.send_signal(signal.SIGINT)
    expect_exit("log after serving", log.wait(10), 130, log.stdout(), log.stderr())


def scenario(quorvel, quorvel_cli, target_sim, scripts, cleanup, seen):
    run = Run(quorvel_cli, target_sim, scripts, cleanup)
    seen["target"] = run.target
    shared = Shared(quorvel, run, Display(run.work, cleanup), cleanup, seen)

    window_after_log(shared)
    hand_over_online(shared)
    taken_runs(run, "the window", "window")
    root_refused(shared)
    bare_dump_names(shared, "window-dumps")
    offline(shared)
    shared.stop_window()

    served = os.path.realpath(run.file("served"))
    os.makedirs(served, exist_ok=True)
    mark = run.target.mark()
    serving = run.start(["--no-reset", "--root", served, "serve"])
    run.target.wait_line("[conn] request connection accepted", 15, mark)
    served_root(shared, served)
    taken_runs(run, "quorvel-cli serve --root", os.path.join(served, "taken"))
    bare_dump_names(shared, os.path.join(served, "dumps"))
    serving.process.send_signal(signal.SIGINT)
    expect_exit("serve", serving.wait(10), 130, serving.stdout(), serving.stderr())

    log_carries_reset(shared)


def main():
    quorvel, quorvel_cli, target_sim, scripts = sys.argv[1:5]
    return run_scenario("shared_commands", scenario, quorvel, quorvel_cli, target_sim, scripts)


if __name__ == "__main__":
    sys.exit(main())
