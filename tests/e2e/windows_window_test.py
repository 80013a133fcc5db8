#!/usr/bin/env python3
"""End to end on Windows: quorvel.exe, the window, under Wine on an X
server of the test's own, in a network namespace of its own, against the
Linux simulated target in its namespace, driven with X input.

The run has a Wine prefix of its own, copied from TEMPLATE_PREFIX, and its
server is started inside the program's namespace before the first Windows
program runs: Wine's sockets are made by the server.

usage: windows_window_test.py QUORVEL_EXE WINE_WITH_QT TARGET_SIM SCRIPTS_DIR TEMPLATE_PREFIX
                              CONSOLE_EXE
WINE_WITH_QT runs a Qt program of the Windows build under Wine;
CONSOLE_EXE is quorvel_window_console.exe, which runs a program as cmd runs
a desktop program typed there and tells what cmd's console shows.
Exits 0 when every step passed, 77 when the machine cannot host the run
(no root, no namespace, no Wine, no X server), 1 on a failure."""
import os
import re
import shutil
import signal
import sys
import time
import zlib

from e2e_test import BUTTON, MAIN
from harness import (Display, Failure, Network, Target, expect, run_scenario, step, wait_until,
                     work_folder)
from window_target_test import uppermost
from windows_window_wine import Pixels, WineWindow
from windows_wine import read_text, windows_path

PREFS = "Quorvel - Preferences"
WORDS = ["-v", "two words"]
# The load bar and, over its middle, the speed, in window coordinates: rows
# of the bar above the speed's text, and the speed's box.
BAR_LEFT, BAR_ROW, BAR_FULL = 13, 545, 340
# Pixels of the bar that show a load under way, well before it ends.
SEEN_GROWING = 8
SPEED = (146, 548, 110, 13)
# A skinned window shows gradients and antialiased text; a window that drew
# nothing, or only its background, shows a handful of colours.
FEW_COLOURS = 200


def command_line(wine, console):
    step("typed in cmd: the answers and refusals show on its console; a redirected stdout "
         "keeps them")
    redirected = os.path.join(wine.work, "redirected.txt")
    cases = (
        # what, how it is started, arguments, exit status, the console shows,
        # the redirected stdout holds (None: not redirected)
        ("--help", [], ["--help"], 0, r"^Usage: quorvel .*APPDATA", None),
        ("--version", [], ["--version"], 0, r"^quorvel \d+(\.\d+)+\n$", None),
        ("an unknown argument, and no box waits for a click", [], ["--verbose"], 2,
         r'^quorvel: unknown argument "--verbose"; try quorvel --help\n$', None),
        ("--help > FILE", ["--stdout-to", windows_path(redirected)], ["--help"], 0, r"^\n?$",
         r"^Usage: quorvel "),
        ("an unknown argument > FILE", ["--stdout-to", windows_path(redirected)], ["-x"], 2,
         r'^quorvel: unknown argument "-x"', r"^$"),
    )
    for what, options, words, status, shown, kept in cases:
        started = wine.start(words, through=[console, *options])
        code = started.wait(60)
        on_console = started.stdout()
        expect(f"{what}: exit status {code}, expected {status}", code == status,
               f"console:\n{on_console}\nstderr:\n{started.stderr()}")
        expect(f"{what}: the console shows {on_console!r}", re.search(shown, on_console, re.S))
        if kept is not None:
            content = read_text(redirected).replace("\r\n", "\n")
            expect(f"{what}: the redirected stdout holds {content[:200]!r}",
                   re.search(kept, content, re.S))


def first_run(wine, display, target_address):
    step("first run: the preferences come up above the main window, which draws its skin")
    window = wine.start(["--target", target_address])
    prefs = display.find(PREFS, timeout=60)
    main = display.find(MAIN, timeout=20)
    # Both have drawn once the window is up and its text has settled.
    window.listening()
    time.sleep(1.5)
    expect("the main window covers the preferences", uppermost(display, [main, prefs]) == prefs)
    colours = Pixels(display, main).colours()
    expect(f"the main window shows {colours} colours: it looks blank", colours > FEW_COLOURS)
    expect("the first run wrote no settings", os.path.exists(wine.settings_file()))
    window.process.send_signal(signal.SIGKILL)
    window.wait(20)
    display.gone(MAIN, timeout=20)


def progress_row(pixels):
    """The bar's row above the speed's text, and the speed's box."""
    bar = [pixels.at(x, BAR_ROW) for x in range(BAR_LEFT, BAR_LEFT + BAR_FULL)]
    left, top, width, height = SPEED
    speed = [pixels.at(x, y) for y in range(top, top + height) for x in range(left, left + width)]
    return bar, speed


def filled(before, during):
    """How far from the left the bar changed, in pixels."""
    changed = [index for index, (a, b) in enumerate(zip(before, during)) if a != b]
    return max(changed) + 1 if changed else 0


def run_with_arguments(wine, display, target, network, work):
    step("quorvel.exe FILE ARG...: the target gets the file and its arguments")
    # Large enough that the load takes a while under Wine; random, so that
    # any byte served wrong changes the checksum.
    program = os.urandom(32 << 20)
    path = os.path.join(work, "demo.elf")
    with open(path, "wb") as f:
        f.write(program)
    wine.write_settings(network.target.address, reset=True)
    mark = target.mark()
    window = wine.start(["--target", network.target.address, windows_path(path), *WORDS])
    main = display.find(MAIN, timeout=60)
    window.listening()
    host = "host:" + windows_path(path)
    # The saved reset before the run: the load is tracked, with its bar.
    after = target.wait_line("[cmd] reset", 20, mark)
    before = progress_row(Pixels(display, main))
    after = target.wait_line(f"[cmd] exec-ee argc={1 + len(WORDS)} {host} {' '.join(WORDS)}", 20,
                             after)

    step("the load's progress shows while it runs")
    target.wait_line(f"[out] Loading {host}...", 20, after)

    def grown():
        if any(line.startswith("[out] Loaded ") for line in target.since(after)):
            raise Failure("the load ended before its bar showed")
        return filled(before[0], progress_row(Pixels(display, main))[0]) >= SEEN_GROWING
    wait_until("the load's bar to grow", grown, 30)
    # Stopped there, the target holds the load where it is for a look.
    os.kill(target.process.pid, signal.SIGSTOP)
    try:
        time.sleep(0.5)
        during = progress_row(Pixels(display, main))
    finally:
        os.kill(target.process.pid, signal.SIGCONT)
    width = filled(before[0], during[0])
    expect(f"the bar filled {width} of {BAR_FULL} pixels halfway through the load",
           SEEN_GROWING <= width < BAR_FULL)
    changed = sum(a != b for a, b in zip(before[1], during[1]))
    expect(f"the speed's box changed in {changed} pixels: it shows no speed", changed > 50)
    checksum = f"{zlib.crc32(program):08x}"
    loaded = f"Loaded {windows_path(path)}: {len(program)} bytes, checksum {checksum}"
    target.wait_line(f"[out] {loaded}", 60, after)
    target.wait_line("[out] demo.elf finished", 20, after)

    step("the console shows the program's output, as the saved log holds it")
    saved = os.path.join(work, "console.txt")
    display.click(main, *BUTTON["savelog"])
    display.choose_file("Choose a filename for log file...", windows_path(saved))
    content = wait_until("the saved log",
                         lambda: os.path.exists(saved) and open(saved, "rb").read(), 10)
    lines = content.decode("utf-8").split("\r\n")
    for line in (f"Executing Elf: {host}...",
                 loaded,
                 "Hello from demo.elf", *(f"argv[{i}] = {w}" for i, w in enumerate(WORDS, 1)),
                 "demo.elf finished"):
        expect(f'the console lacks the line "{line}"', line in lines, "\n".join(lines))
    colours = Pixels(display, main).colours()
    expect(f"the main window shows {colours} colours: it looks blank", colours > FEW_COLOURS)
    expect("the window ended", window.process.poll() is None, window.stderr())


def scenario(exe, launcher, target_sim, scripts, template, console, cleanup, seen):
    work = work_folder(cleanup)
    display = Display(work, cleanup)
    network = Network(scripts, cleanup)
    target = seen["target"] = Target(target_sim, network, work, cleanup)
    wine = WineWindow(exe, launcher, network, display, work, template, cleanup)
    try:
        command_line(wine, console)
        first_run(wine, display, network.target.address)
        run_with_arguments(wine, display, target, network, work)
    except Exception:
        shot = display.screenshot(os.path.join(work, "failure.png"))
        if os.path.exists(shot):
            kept = os.path.abspath("windows-window-failure.png")
            shutil.copyfile(shot, kept)
            print(f"screenshot: {kept}")
        raise


def main():
    if len(sys.argv) != 7:
        print(__doc__, file=sys.stderr)
        return 2
    arguments = map(os.path.abspath, sys.argv[1:])
    return run_scenario("windows-window", scenario, *arguments)


if __name__ == "__main__":
    sys.exit(main())
