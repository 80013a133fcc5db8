#!/usr/bin/env python3
"""The window's goals under Wine, beside the Linux window in the same run:
quorvel.exe under Wine and quorvel on Linux, by turns, on one X server of the
run's own, each in the program's network namespace against a target in its
namespace. These machines are shared and noisy, so only figures from one run
compare.

By hand (root, for the network namespaces), after scripts/windows.sh has
built the Windows side and its Wine prefix, and a Linux build with the
window has built quorvel, quorvel-target-sim and quorvel_cli_bench_parts:
    sudo python3 bench/windows_window_bench.py LINUX_BUILD WINDOWS_BUILD
        [--size-mib 32] [--repeat 3] [--chunks 4096,65536] [--idle-seconds 30]
        [--lines 40000] [--rate 20000] [--only loads|idle|text]

Loads: the timing loader (quorvel_cli_bench_parts target) loads a program
in reads of 4 and 64 KiB (--chunks) through each window, started with the
program as its FILE, and through the minimal file server under Wine, the
ceiling of this Wine's sockets; the rate, and the loader's wait for a read
(median, 90th percentile, longest). Goal: Wine at least half the Linux
rate (the medians).

Idle: each window online to the simulated target, nothing arriving, its CPU
over the span, as a share of one core; under Wine also its wineserver's, a
cost Windows itself does not have. Goal: under 1 %.

Text: the target's namespace sends 80-byte lines at the rate asked for,
from the target's address, to the window's log port; the window's console
is then saved through its save button and the file dialog, and the lines
that arrived are counted in the saved log (the console keeps 50,000
lines). Goal: every line, at 20,000 lines a second."""
import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
from cli_bench import watch_idle, write_program  # noqa: E402
from e2e_test import BUTTON, MAIN  # noqa: E402
from harness import (Display, Failure, Network, Skip, Target, cleanup_stack, stop,  # noqa: E402
                     udp_bound, wait_until)
from timed_loads import LoaderTarget, own_folders  # noqa: E402
from windows_window_wine import LOG_PORT, WineWindow  # noqa: E402
from windows_wine import windows_path  # noqa: E402

SIDES = ("Linux", "Wine")
# Beside the loads: what any program could reach under this Wine, the
# minimal file server with nothing around its sockets.
CEILING = "Wine file server"
LOAD_GOAL = 0.5   # Wine's rate at least this part of Linux's
IDLE_GOAL = 1.0   # % of one core
# Sent from the target's namespace: paced in bursts of 64, as a program
# printing in a loop would; says how long the sending took.
SENDER = r"""
import socket, sys, time
source, to, rate, count = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind((source, 0))
began = time.monotonic()
for i in range(count):
    line = b"%08d the console takes this line in, and many more like it" % i
    s.sendto(line.ljust(79, b".") + b"\n", (to, 0x4712))
    if i % 64 == 63:
        pause = began + (i + 1) / rate - time.monotonic()
        if pause > 0:
            time.sleep(pause)
print(time.monotonic() - began)
"""


class Sides:
    """Starts either window, with its settings naming the target and no
    reset before a run; the process is the window's own."""

    def __init__(self, linux_build, windows_build, network, display, folder, cleanup):
        self.network, self.display, self.folder = network, display, folder
        self.linux = os.path.join(linux_build, "ui", "quorvel")
        self.sim = os.path.join(linux_build, "tools", "target-sim", "quorvel-target-sim")
        self.parts = os.path.join(linux_build, "bench", "quorvel_cli_bench_parts")
        for path in (self.linux, self.sim, self.parts):
            if not os.access(path, os.X_OK):
                raise SystemExit(f"{path} is missing: build quorvel, quorvel-target-sim and "
                                 "quorvel_cli_bench_parts in the Linux build first")
        exe = os.path.join(windows_build, "ui", "quorvel.exe")
        launcher = os.path.join(windows_build, "wine-with-qt")
        self.file_server = os.path.join(windows_build, "tests", "quorvel_windows_file_server.exe")
        self.wine = WineWindow(exe, launcher, network, display, folder,
                               os.path.join(windows_build, "wine-prefix"), cleanup)
        self.wine.write_settings(network.target.address, reset=False)
        self.env = own_folders(folder, "window")
        self.env.update(DISPLAY=display.name)
        self.env.pop("QT_QPA_PLATFORM", None)
        with open(os.path.join(self.env["XDG_CONFIG_HOME"], "quorvel", "settings.ini"), "w") as f:
            f.write("[SOFTWARE\\QUORVEL]\nResetForElfIrx=dword:00000000\n"
                    f"ClearLog=dword:00000000\nPS2IP=sz:{network.target.address}\n")
        self.cleanup = cleanup

    def start(self, side, words):
        if side == CEILING:
            process = self.network.program.start(
                ["wine", self.file_server, self.network.target.address, *words],
                env=self.wine.env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                stderr=subprocess.DEVNULL)
            self.cleanup.callback(stop, process)
        elif side == "Linux":
            process = self.network.program.start([self.linux, *words], env=self.env,
                                                 stdin=subprocess.DEVNULL,
                                                 stdout=subprocess.DEVNULL,
                                                 stderr=subprocess.DEVNULL)
            self.cleanup.callback(stop, process)
        else:
            process = self.wine.start(words).process
        return process

    def program_path(self, side, path):
        return path if side == "Linux" else windows_path(path)

    def up(self, process, timeout=60):
        def bound():
            if process.poll() is not None:
                raise Failure(f"{process.args[-3:]} ended with {process.returncode}")
            return udp_bound(self.network.program, LOG_PORT)
        wait_until("the window's log port", bound, timeout)

    def gone(self, process, window=True):
        stop(process)
        if not window:
            return
        wait_until("the window's log port to be free",
                   lambda: not udp_bound(self.network.program, LOG_PORT), 20)
        self.display.gone(MAIN, timeout=20)


def timed_load(sides, side, program, size, checksum, chunk, cleanup):
    target = LoaderTarget(sides, sides.network, chunk, cleanup)
    process = sides.start(side, [sides.program_path(side, program)])
    try:
        target.watch(process.pid)
        line = target.wait("[out] Loaded ", 150, process)
        if f": {size} bytes, checksum {checksum:08x}" not in line:
            raise Failure(f"the load through the {side} window went wrong: {line}")
        _, median, p90, longest, elapsed, _, _ = target.wait("[reads] ", 10).split()[1:]
        return {"mib_s": size / (1 << 20) / (float(elapsed) / 1e6), "median": float(median),
                "p90": float(p90), "max": float(longest)}
    finally:
        target.stop()
        sides.gone(process, window=side != CEILING)


def loads(sides, size, chunks, repeat, cleanup):
    program = write_program(sides.folder, size)
    with open(program, "rb") as f:
        checksum = zlib.crc32(f.read())
    loaded_by = (*SIDES, CEILING)
    results = {chunk: {side: [] for side in loaded_by} for chunk in chunks}
    for chunk in chunks:
        for round_index in range(repeat):
            for side in loaded_by if round_index % 2 == 0 else loaded_by[::-1]:
                results[chunk][side].append(
                    timed_load(sides, side, program, size, checksum, chunk, cleanup))
            print(f"  reads of {chunk // 1024} KiB, round {round_index + 1} of {repeat}",
                  file=sys.stderr, flush=True)
    return results


def online(sides, side, cleanup):
    """The window started and online to a fresh simulated target."""
    target = Target(sides.sim, sides.network, sides.folder, cleanup)
    mark = target.mark()
    process = sides.start(side, [])
    target.wait_line("[conn] request connection accepted", 60, mark)
    return target, process


def idle(sides, seconds, cleanup):
    rows = {}
    for side in SIDES:
        target, process = online(sides, side, cleanup)
        # Starting up and drawing the first time is not idling.
        time.sleep(3)
        print(f"  watching the {side} window idle for {seconds:g} s", file=sys.stderr, flush=True)
        watched = [process, sides.wine.server] if side == "Wine" else [process]
        rows[side] = [cpu for cpu, _ in watch_idle(watched, seconds)]
        sides.gone(process)
        target.stop()
    return rows


def saved_lines(sides, side, main):
    saved = os.path.join(sides.folder, f"console-{side}.txt")
    if os.path.exists(saved):
        os.remove(saved)
    sides.display.click(main, *BUTTON["savelog"])
    sides.display.choose_file("Choose a filename for log file...", sides.program_path(side, saved))
    content = wait_until("the saved log", lambda: os.path.exists(saved) and
                         os.path.getsize(saved) > 0 and open(saved, "rb").read(), 30)
    return content.decode("utf-8", errors="replace").split("\r\n")


def text(sides, count, rate, cleanup):
    rows = {}
    for side in SIDES:
        target, process = online(sides, side, cleanup)
        main = sides.display.find(MAIN, timeout=30)
        time.sleep(2)
        sent = sides.network.target.run(
            [sys.executable, "-c", SENDER, sides.network.target.address,
             sides.network.program.address, str(rate), str(count)], timeout=count / rate * 4 + 30)
        if sent.returncode != 0:
            raise Failure(f"the lines could not be sent: {sent.stderr}")
        took = float(sent.stdout)
        # What is on its way is taken in and drawn.
        time.sleep(2)
        lines = saved_lines(sides, side, main)
        numbers = {int(line[:8]) for line in lines if re.match(r"^\d{8} the console takes", line)}
        rows[side] = (len(numbers), count / took)
        sides.gone(process)
        target.stop()
    return rows


def print_results(size, repeat, load_rows, idle_rows, idle_seconds, text_rows, count, rate):
    print("Quorvel's window under Wine beside the Linux window, by turns, on one X server")
    if load_rows:
        print(f"Program load of {size >> 20} MiB, {repeat} rounds by turns: MiB/s (the loader's "
              "wait for a read in us: median, 90th percentile, longest)")
        for chunk, by_side in load_rows.items():
            for side, rows in by_side.items():
                for index, r in enumerate(rows, 1):
                    print(f"  {chunk // 1024:2d} KiB #{index} {side:<16} {r['mib_s']:7.1f} MiB/s "
                          f"({r['median']:6.1f}, {r['p90']:6.1f}, {r['max']:8.1f})")
        for chunk, by_side in load_rows.items():
            rate_of = {side: statistics.median(r["mib_s"] for r in rows)
                       for side, rows in by_side.items()}
            ratio = rate_of["Wine"] / rate_of["Linux"]
            print(f"  reads of {chunk // 1024:2d} KiB, medians: Linux {rate_of['Linux']:.1f}, "
                  f"Wine {rate_of['Wine']:.1f} MiB/s, Wine / Linux {ratio:.2f}; goal at least "
                  f"{LOAD_GOAL:.2f}: {'met' if ratio >= LOAD_GOAL else 'NOT met'}; the Wine "
                  f"file server {rate_of[CEILING]:.1f} MiB/s, "
                  f"{rate_of[CEILING] / rate_of['Linux']:.2f} of the Linux window")
    if idle_rows:
        print(f"Online and idle for {idle_seconds:g} s, CPU as % of one core")
        linux, (wine, server) = idle_rows["Linux"][0], idle_rows["Wine"]
        print(f"  Linux window {linux:6.3f} %   Wine window {wine:6.3f} % (its wineserver "
              f"{server:6.3f} % more); goal under {IDLE_GOAL:g} %: Linux "
              f"{'met' if linux < IDLE_GOAL else 'NOT met'}, Wine "
              f"{'met' if wine < IDLE_GOAL else 'NOT met'}"
              f" ({'met' if wine + server < IDLE_GOAL else 'NOT met'} with its server)")
    if text_rows:
        print(f"Target text: {count} lines of 80 bytes asked at {rate} lines/s, counted in the "
              "saved log")
        for side in SIDES:
            got, sent_rate = text_rows[side]
            print(f"  {side:<6} {got:6d} of {count} ({got / count * 100:6.2f} %), sent at "
                  f"{sent_rate:7.0f} lines/s: {'no loss' if got == count else 'LOST LINES'}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("linux_build")
    parser.add_argument("windows_build")
    parser.add_argument("--size-mib", type=int, default=32)
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--chunks", default="4096,65536",
                        help="the loader's read sizes in bytes, comma-separated")
    parser.add_argument("--idle-seconds", type=float, default=30)
    parser.add_argument("--lines", type=int, default=40000)
    parser.add_argument("--rate", type=int, default=20000)
    parser.add_argument("--only", choices=("loads", "idle", "text"))
    options = parser.parse_args()
    with cleanup_stack() as cleanup:
        folder = tempfile.mkdtemp(prefix="quorvel-window-bench-")
        cleanup.callback(shutil.rmtree, folder, ignore_errors=True)
        try:
            display = Display(folder, cleanup)
            network = Network(os.path.join(HERE, "..", "scripts"), cleanup)
            sides = Sides(options.linux_build, options.windows_build, network, display, folder,
                          cleanup)
            wanted = lambda part: options.only in (None, part)  # noqa: E731
            size = options.size_mib << 20
            chunks = [int(c, 0) for c in options.chunks.split(",")]
            load_rows = (loads(sides, size, chunks, options.repeat, cleanup)
                         if wanted("loads") else None)
            idle_rows = idle(sides, options.idle_seconds, cleanup) if wanted("idle") else None
            text_rows = text(sides, options.lines, options.rate, cleanup) if wanted("text") \
                else None
            print_results(size, options.repeat, load_rows, idle_rows, options.idle_seconds,
                          text_rows, options.lines, options.rate)
        except Skip as why:
            print(f"windows_window_bench: skipped ({why})")
            return 77
        except Failure as failure:
            print(f"windows_window_bench: {failure}", file=sys.stderr)
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
