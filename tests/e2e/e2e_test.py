#!/usr/bin/env python3
"""End to end: the real quorvel binary on the real ports, driven through its
window with X input, against the simulated target; the program and the target
each run in a network namespace of their own.

usage: e2e_test.py QUORVEL TARGET_SIM SCRIPTS_DIR
Exits 0 when every step passed, 77 when the machine cannot host the run
(no root, no namespace, no X server), 1 on a failure."""
import os
import re
import shutil
import socket
import sys
import time
import traceback
import zlib

from harness import (SKIP, Display, Failure, Network, Quorvel, Skip, Target, cleanup_stack,
                     on_terminal, wait_until, work_folder)

MAIN = "Quorvel"
# Centres of the main window's buttons, in window coordinates.
BUTTON = {
    "run": (44, 86), "reset": (109, 86), "shutdown": (173, 86), "dumpmem": (237, 86),
    "dumpregs": (301, 86), "startvu0": (352, 86), "stopvu0": (394, 86),
    "startvu1": (436, 86), "stopvu1": (478, 86), "clearlog": (397, 561),
    "savelog": (465, 561), "prefs": (437, 25), "args": (480, 25),
}
# The four address boxes and the save button of the preferences window.
ADDRESS_PARTS = ((76, 154), (108, 154), (140, 154), (172, 154))
PREFS_SAVE = (69, 252)
RESET_BACKOFF = 5.0
LOG_PORT = 0x4712


def hold_log_port(cleanup):
    """Holds the program's log port in the root namespace for the whole run,
    as a Quorvel open on the desktop does: the run must not mind. A port that
    someone holds already is the same case."""
    holder = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    cleanup.callback(holder.close)
    try:
        holder.bind(("0.0.0.0", LOG_PORT))
    except OSError:
        pass


class Run:
    def __init__(self, quorvel, target_sim, scripts, cleanup):
        self.binary = quorvel
        self.work = work_folder(cleanup)
        self.display = Display(self.work, cleanup)
        self.network = Network(scripts, cleanup)
        hold_log_port(cleanup)
        self.target = Target(target_sim, self.network, self.work, cleanup)
        self.quorvel = Quorvel(quorvel, self.display, self.network, self.work, cleanup)
        self.main = None

    def file(self, name, content=None):
        path = os.path.join(self.work, name)
        if content is not None:
            with open(path, "wb") as f:
                f.write(content)
        return path

    def press(self, button):
        self.display.click(self.main, *BUTTON[button])

    def choose_file(self, title, path):
        self.display.choose_file(title, path)

    def mark(self):
        return len(self.target.lines())


def step(name):
    print(f"--- {name}", flush=True)


def command_line(run):
    step("the command line and an unusable display, answered without a window")
    no_display = {name: value for name, value in os.environ.items()
                  if name not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
    free = next(n for n in range(run.display.number + 1, 300)
                if not os.path.exists(f"/tmp/.X11-unix/X{n}"))
    cases = (
        # what, arguments, environment, exit code, stdout, stderr (regular expressions)
        ("--version", ["--version"], no_display, 0, r"^quorvel \d+(\.\d+)+\n$", r"^$"),
        ("--help", ["--help"], no_display, 0,
         r"^Usage: quorvel .*quorvel/settings\.ini.*DISPLAY", r"^$"),
        ("an unknown argument", ["--verbose"], run.display.env, 2, r"^$",
         r'^quorvel: unknown argument "--verbose"; try quorvel --help\n$'),
        ("an argument after --help", ["--help", "x"], run.display.env, 2, r"^$",
         r'^quorvel: unknown argument "x"'),
        ("Qt's own options", ["-platform", "offscreen"], run.display.env, 2, r"^$",
         r'^quorvel: unknown argument "-platform"'),
        ("no display at all", [], no_display, 1, r"^$",
         r"DISPLAY and WAYLAND_DISPLAY are both unset"),
        ("a display with no server", [], dict(no_display, DISPLAY=f":{free}"), 1, r"^$",
         rf"the X server named by DISPLAY=:{free} cannot be reached"),
    )
    for what, arguments, env, code, out, err in cases:
        status, written, printed = on_terminal(
            run.network.program.command([run.binary, *arguments]), env=env, timeout=20)
        if (status != code or not re.search(out, printed, re.S)
                or not re.search(err, written, re.S) or "Reinstalling" in written):
            raise Failure(f"{what}: exit code {status} (expected {code})\n"
                          f"stdout:\n{printed}\nstderr:\n{written}")


def scenario(run):
    command_line(run)

    step("first run: the preferences window, then online within a second of save")
    prefs = run.display.find("Quorvel - Preferences", timeout=20)
    run.main = run.display.find(MAIN)
    # The main window is shown after the preferences; they are raised above
    # it, or the clicks below would land in the main window.
    for (x, y), part in zip(ADDRESS_PARTS, run.network.target.address.split(".")):
        run.display.click(prefs, x, y)
        run.display.key("ctrl+a")
        run.display.type(part)
    run.display.click(prefs, *PREFS_SAVE)
    saved = time.monotonic()
    run.display.gone("Quorvel - Preferences")
    run.target.wait_line("[conn] request connection accepted", 5)
    connected_after = time.monotonic() - saved
    if connected_after > 1.0:
        raise Failure(f"connected {connected_after:.2f} s after save")
    with open(run.quorvel.settings) as f:
        stored = f.read()
    for line in ("ResetForElfIrx=dword:00000001", "ClearLog=dword:00000000",
                 f"PS2IP=sz:{run.network.target.address}"):
        if line not in stored.splitlines():
            raise Failure(f'the settings file lacks "{line}":\n{stored}')

    step("target text lines in the console")
    run.target.say("hello from the e2e target")

    step("arguments, then an ELF run through the reset handover")
    program = bytes((i * 131 + (i >> 9)) & 0xFF for i in range(300000))
    elf = run.file("demo.elf", program)
    run.press("args")
    args = run.display.find("ELF / IRX Args")
    run.display.click(args, 176, 96)
    run.display.type(" -v fast")
    run.display.click(args, 173, 132)
    run.display.gone("ELF / IRX Args")
    mark = run.mark()
    run.press("run")
    run.choose_file("Select Elf/IRX to run...", elf)
    after = run.target.wait_line("[cmd] reset", 5, mark)
    reset_at = time.monotonic()
    run.target.wait_line(f"[cmd] exec-ee argc=3 host:{elf} -v fast", 15, after)
    waited = time.monotonic() - reset_at
    if waited < RESET_BACKOFF - 0.5:
        raise Failure(f"the run went out {waited:.1f} s after the reset, inside the back-off")
    checksum = "%08x" % zlib.crc32(program)
    run.target.wait_line(f"[out] Loaded {elf}: {len(program)} bytes, checksum {checksum}", 20, after)
    run.target.wait_line("[out] demo.elf finished", 10, after)

    step("IRX run")
    irx = run.file("module.IRX", bytes(range(256)) * 40)
    mark = run.mark()
    run.press("run")
    run.choose_file("Select Elf/IRX to run...", irx)
    run.target.wait_line(f"[cmd] exec-iop argc=1 host:{irx}", 20, mark)
    run.target.wait_line(f"[out] Loaded {irx}: 10240 bytes, checksum "
                         + "%08x" % zlib.crc32(bytes(range(256)) * 40), 20, mark)

    step("memory dump into an existing file, answered No, then Yes")
    pattern = bytes((0x100000 + i) & 0xFF for i in range(0x1000))
    dump = run.file("memory.bin", b"KEEP")
    for answer, expected in (("n", b"KEEP" + pattern), ("y", pattern)):
        mark = run.mark()
        run.press("dumpmem")
        window = run.display.find("Quorvel - Dump Memory")
        run.display.click(window, 77, 164)
        run.choose_file("Choose filename for memory dump...", dump)
        question = run.display.find("File Already Exists, Overwrite?")
        run.display.key("--window", question, answer)
        run.target.wait_line("[out] Brevok: dumped 4096 bytes from 0x00100000", 10, mark)
        wait_until("the dump's content",
                   lambda: open(dump, "rb").read() == expected, 5)

    step("register dump replaces its file")
    regs = run.file("registers.txt", b"x" * 50000)
    mark = run.mark()
    run.press("dumpregs")
    window = run.display.find("Quorvel - Dump Registers")
    run.display.click(window, 69, 124)
    run.choose_file("Choose filename for register dump...", regs)
    wait_until("the register dump",
               lambda: open(regs, "rb").read().startswith(b"REGSET 10 ") and
               os.path.getsize(regs) < 50000, 10)

    step("VU start and stop")
    for button, line in (("startvu0", "VU0 started"), ("stopvu0", "VU0 stopped"),
                         ("startvu1", "VU1 started"), ("stopvu1", "VU1 stopped")):
        mark = run.mark()
        run.press(button)
        run.target.wait_line(f"[out] Brevok: {line}", 5, mark)

    step("power off")
    mark = run.mark()
    run.press("shutdown")
    run.target.wait_line("[out] Brevok: powering off", 5, mark)
    time.sleep(0.3)

    step("save the log")
    saved = run.file("console.txt")
    run.press("savelog")
    run.choose_file("Choose a filename for log file...", saved)
    content = wait_until("the saved log", lambda: os.path.exists(saved) and open(saved, "rb").read(), 5)
    if b"\n" in content.replace(b"\r\n", b""):
        raise Failure("the saved log has a line break that is not CR LF")
    lines = content.decode("utf-8").split("\r\n")
    for line in ("hello from the e2e target", "Resetting PS2 Console...",
                 f"Executing Elf: host:{elf}...", f"Executing IRX: host:{irx}...",
                 f"Loaded {elf}: {len(program)} bytes, checksum {checksum}",
                 "File closed successfully...", "Memory Dump successful...",
                 "Starting VU0...", "Stopping VU0...", "Starting VU1...", "Stopping VU1...",
                 "Shutting down PS2...", "argv[1] = -v", "argv[2] = fast"):
        if line not in lines:
            raise Failure(f'the saved log lacks the line "{line}"')
    for hidden in ("Working..", f"Loading host:{elf}.."):
        if hidden in lines:
            raise Failure(f'the console showed a text ending in ".": {hidden}')

    step("clear the log")
    run.press("clearlog")
    run.press("savelog")
    run.choose_file("Choose a filename for log file...", saved)
    wait_until("the empty log", lambda: os.path.getsize(saved) == 0, 5)

    step("the target goes away and comes back")
    run.target.stop()
    time.sleep(1.0)
    mark = run.mark()
    run.target.start()
    run.target.wait_line("[conn] request connection accepted", 15, mark)
    time.sleep(0.5)
    mark = run.mark()
    run.press("startvu1")
    run.target.wait_line("[out] Brevok: VU1 started", 5, mark)


def report_failure(run):
    """What a failure leaves to look at: the work folder goes with the run,
    so the screenshot is kept in the current folder and the logs printed."""
    traceback.print_exc()
    shot = run.display.screenshot(os.path.join(run.work, "failure.png"))
    if os.path.exists(shot):
        kept = os.path.abspath("e2e-failure.png")
        shutil.copyfile(shot, kept)
        print(f"screenshot: {kept}")
    print("--- what the program said:")
    print(run.quorvel.text()[-3000:])
    print("--- what the target saw and said:")
    print(run.target.text()[-6000:])


def main():
    quorvel, target_sim, scripts = sys.argv[1:4]
    with cleanup_stack() as cleanup:
        try:
            run = Run(quorvel, target_sim, scripts, cleanup)
        except Skip as why:
            print(f"SKIPPED: {why}")
            return SKIP
        try:
            scenario(run)
        except Exception:
            report_failure(run)
            return 1
        print("e2e: every step passed")
        return 0


if __name__ == "__main__":
    sys.exit(main())
