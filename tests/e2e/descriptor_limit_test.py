#!/usr/bin/env python3
"""End to end: the real quorvel window under a low descriptor limit, against
a simulated target that opens a file thousands of times and drops its
connection now and then. The window must stay connected, serving and drawn;
the link refuses what it cannot hold with one console line and no box, and
a reset gives every descriptor back.

usage: descriptor_limit_test.py QUORVEL TARGET_SIM SCRIPTS_DIR
Exits 0 when every step passed, 77 when the machine cannot host the run
(no root, no namespace, no X server), 1 on a failure."""
import os
import re
import shutil
import subprocess
import sys
import time
import traceback
import zlib

from e2e_test import BUTTON, MAIN
from harness import (SKIP, Display, Network, Quorvel, Skip, Target, cleanup_stack, expect, step,
                     stop, wait_until, work_folder)

CONNECTED = "[conn] request connection accepted"
# Opens per round; a round ends with the target dropping its connection.
ROUNDS, OPENS_PER_ROUND = 4, 800
# Lines typed into the simulator at once: well inside a pipe's buffer, so
# writing them never blocks on a simulator that has stopped reading.
BATCH = 200
HELD_FILES_CAP = 256
LIMITS = (
    # the descriptor limit, what the console says when it refuses opens, how
    # many files the target gets to hold (None: as many as the limit leaves)
    (256, "running short of file descriptors", None),
    (1024, "holds 256 open files", HELD_FILES_CAP),
)
# A file dialog may keep a few descriptors of its own once it has been used.
DIALOG_DESCRIPTORS = 8
# How long the count may take to come back down after a reset.
SETTLE_SECONDS = 5


class Run:
    """One window under one limit, with the display, the network and the
    target the runs share."""

    def __init__(self, shared, limit, refusal, held, cleanup):
        self.shared, self.limit, self.refusal, self.held = shared, limit, refusal, held
        self.display, self.target, self.work = shared.display, shared.target, shared.work
        mark = self.target.mark()
        self.quorvel = Quorvel(shared.binary, self.display, shared.network, self.work, cleanup,
                               through=["prlimit", f"--nofile={limit}:{limit}"])
        self.main = self.display.find(MAIN, timeout=20)
        self.target.wait_line(CONNECTED, 15, mark)

    def press(self, button):
        self.display.click(self.main, *BUTTON[button])

    def descriptors(self):
        """What a served open or a connection could leave behind: not the
        wake-ups of Qt's threads, whose pool grows with the machine's load,
        nor the system's read-only caches a file dialog maps."""
        folder = f"/proc/{self.quorvel.process.pid}/fd"
        count = 0
        for fd in os.listdir(folder):
            try:
                target = os.readlink(os.path.join(folder, fd))
            except OSError:
                continue  # closed meanwhile
            if target != "anon_inode:[eventfd]" and not target.startswith("/usr/share/"):
                count += 1
        return count

    def descriptor_names(self):
        folder = f"/proc/{self.quorvel.process.pid}/fd"
        names = []
        for fd in sorted(os.listdir(folder), key=int):
            try:
                names.append(f"{fd} -> {os.readlink(os.path.join(folder, fd))}")
            except OSError:
                pass  # closed meanwhile
        return names

    def opens(self, count):
        """The target opens the held file `count` times; the descriptors the
        window gave it, -1 for each refusal."""
        results = []
        for start in range(0, count, BATCH):
            lines = [f"open {self.shared.held} 1"] * min(BATCH, count - start)
            mark = self.target.mark()
            self.target.type(*lines)
            for answer in self.target.wait_answers(len(lines), mark, 60):
                found = re.fullmatch(r"\[reply\] open -> (-?\d+)", answer)
                expect(f"an open went unanswered: {answer}", found)
                results.append(int(found.group(1)))
        return results

    def drop(self):
        mark = self.target.mark()
        expect("the target could not drop its connection",
               self.target.request("drop") == "[dropped]")
        self.target.wait_line(CONNECTED, 15, mark)

    def console(self):
        saved = os.path.join(self.work, f"console-{self.limit}-{time.monotonic_ns()}.txt")
        self.press("savelog")
        self.display.choose_file("Choose a filename for log file...", saved)
        content = wait_until("the saved log",
                             lambda: os.path.exists(saved) and open(saved, "rb").read(), 5)
        return content.decode("utf-8", errors="replace").split("\r\n")

    def boxes(self):
        """Visible windows other than the main window: a message box shown
        by the link would be one."""
        listed = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "."],
                                env=self.display.env, capture_output=True, text=True, timeout=10)
        names = []
        for window in listed.stdout.split():
            if window != self.main:
                names.append(self.display.xdotool("getwindowname", window).strip())
        return names


class Shared:
    """What the two windows' runs share: the display, the network, the
    target, the files and the saved settings."""

    def __init__(self, quorvel, target_sim, scripts, cleanup):
        for tool in ("prlimit", "import", "identify"):
            if not shutil.which(tool):
                raise Skip(f"{tool} is needed (util-linux, imagemagick)")
        self.binary = quorvel
        self.work = work_folder(cleanup)
        self.display = Display(self.work, cleanup)
        self.network = Network(scripts, cleanup)
        self.target = Target(target_sim, self.network, self.work, cleanup)
        self.held = self.file("held.txt", b"held open by the target\n")
        self.program = bytes((i * 97 + (i >> 11)) & 0xFF for i in range(200000))
        self.elf = self.file("after.elf", self.program)
        # Saved as the window saves them: the target's address, reset before a run.
        self.file("config/quorvel/settings.ini",
                  ("[SOFTWARE\\QUORVEL]\nResetForElfIrx=dword:00000001\n"
                   f"ClearLog=dword:00000000\nPS2IP=sz:{self.network.target.address}\n").encode())

    def file(self, name, content):
        path = os.path.join(self.work, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(content)
        return path


def flood(run, rounds):
    """Opens in rounds, the connection dropped after each; the results."""
    results = []
    for _ in range(rounds):
        results += run.opens(OPENS_PER_ROUND)
        run.drop()
    held = [fd for fd in results if fd >= 0]
    print(f"    {len(held)} opens served, {len(results) - len(held)} refused", flush=True)
    first_refusal = results.index(-1) if -1 in results else len(results)
    expect(f"limit {run.limit}: {len(results)} opens and not one refused", held != results)
    expect(f"limit {run.limit}: an open succeeded after a refusal while nothing was closed",
           all(fd < 0 for fd in results[first_refusal:]))
    expect(f"limit {run.limit}: the target holds {len(held)} files at once",
           0 < len(held) <= HELD_FILES_CAP and len(set(held)) == len(held))
    return held


def given_back(run, baseline, what):
    """After a reset: the descriptors are the window's own again, and the
    target's next open is served."""
    # The file dialog's helpers may hold a descriptor for a moment after it
    # closes on a loaded machine; one kept for good is what this looks for.
    deadline = time.monotonic() + SETTLE_SECONDS
    while (left := run.descriptors()) > baseline + DIALOG_DESCRIPTORS and \
            time.monotonic() < deadline:
        time.sleep(0.1)
    expect(f"limit {run.limit}: {left} descriptors open after {what}, {baseline} before the opens",
           left <= baseline + DIALOG_DESCRIPTORS, "\n".join(run.descriptor_names()))
    fd = int(run.target.request(f"open {run.shared.held} 1").rsplit(" ", 1)[1])
    expect(f"limit {run.limit}: the first open after {what} was refused", fd >= 0)
    run.target.request(f"close {fd}")


def run_through_reset(run):
    mark = run.target.mark()
    run.press("run")
    run.display.choose_file("Select Elf/IRX to run...", run.shared.elf)
    after = run.target.wait_line("[cmd] reset", 5, mark)
    after = run.target.wait_line(f"[cmd] exec-ee argc=1 host:{run.shared.elf}", 15, after)
    checksum = "%08x" % zlib.crc32(run.shared.program)
    run.target.wait_line(f"[out] Loaded {run.shared.elf}: {len(run.shared.program)} bytes, "
                         f"checksum {checksum}", 20, after)
    run.target.wait_line("[out] after.elf finished", 10, after)


def expect_refusal_lines(run, count):
    """One console line per run of refusals: a reset starts a new run."""
    lines = [line for line in run.console() if run.refusal in line]
    expect(f'limit {run.limit}: {len(lines)} console lines say "{run.refusal}", not {count}',
           len(lines) == count, "\n".join(lines))
    expect(f"limit {run.limit}: a box came up: {run.boxes()}", run.boxes() == [])


def scenario(run):
    baseline = run.descriptors()
    step(f"limit {run.limit}: {ROUNDS} rounds of {OPENS_PER_ROUND} opens, a drop after each")
    held = flood(run, ROUNDS)
    expect(f"limit {run.limit}: {len(held)} files held, not {run.held}",
           run.held is None or len(held) == run.held)
    expect_refusal_lines(run, 1)

    step(f"limit {run.limit}: a run through the reset loads and gives the descriptors back")
    run_through_reset(run)
    given_back(run, baseline, "the run through the reset")

    step(f"limit {run.limit}: refused again, then the reset button gives them back")
    flood(run, 1)
    expect_refusal_lines(run, 2)
    mark = run.target.mark()
    run.press("reset")
    after = run.target.wait_line("[cmd] reset", 5, mark)
    run.target.wait_line(CONNECTED, 15, after)
    given_back(run, baseline, "the reset button")

    step(f"limit {run.limit}: the window still answers and draws")
    mark = run.target.mark()
    run.press("startvu1")
    run.target.wait_line("[cmd] start-vu 1", 5, mark)
    shot = os.path.join(run.work, f"window-{run.limit}.png")
    subprocess.run(["import", "-window", run.main, shot], env=run.display.env, capture_output=True,
                   timeout=30, check=True)
    colours = int(subprocess.run(["identify", "-format", "%k", shot], capture_output=True,
                                 text=True, timeout=30, check=True).stdout)
    expect(f"limit {run.limit}: the window's picture has {colours} colours: blank", colours >= 16)
    expect(f"limit {run.limit}: a box came up: {run.boxes()}", run.boxes() == [])
    expect(f"limit {run.limit}: the window stopped with status {run.quorvel.process.poll()}",
           run.quorvel.process.poll() is None)


def report_failure(shared, run):
    traceback.print_exc()
    shot = shared.display.screenshot(os.path.join(shared.work, "failure.png"))
    if os.path.exists(shot):
        kept = os.path.abspath("descriptor-limit-failure.png")
        shutil.copyfile(shot, kept)
        print(f"screenshot: {kept}")
    if run:
        status = run.quorvel.process.poll()
        # A window that ended, whoever ended it, explains every later wait.
        print(f"--- the window is {'running' if status is None else f'gone, status {status}'}; "
              "what it said:")
        print(run.quorvel.text()[-3000:])
    print("--- what the target saw and said:")
    print(shared.target.text()[-6000:])


def main():
    quorvel, target_sim, scripts = sys.argv[1:4]
    with cleanup_stack() as cleanup:
        try:
            shared = Shared(quorvel, target_sim, scripts, cleanup)
        except Skip as why:
            print(f"SKIPPED: {why}")
            return SKIP
        run = None
        try:
            for limit, refusal, held in LIMITS:
                run = Run(shared, limit, refusal, held, cleanup)
                scenario(run)
                stop(run.quorvel.process)
        except Exception:
            report_failure(shared, run)
            return 1
        print("descriptor limit e2e: every step passed")
        return 0


if __name__ == "__main__":
    sys.exit(main())
