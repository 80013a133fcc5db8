#!/usr/bin/env python3
"""End to end: quorvel FILE [ARG...]. The window opens as usual and runs the
file once the console is online, with every word after FILE as one of its
arguments (Qt's own options among them), once only; a FILE that cannot be
run is refused before any window (and, with no terminal to say why on, in a
box). The window's class is the one the desktop entry names, so the desktop
ties the window to its launcher.

usage: start_file_test.py QUORVEL TARGET_SIM SCRIPTS_DIR DESKTOP_FILE
Exits 0 when every step passed, 77 when the machine cannot host the run
(no root, no namespace, no X server), 1 on a failure."""
import os
import re
import subprocess
import sys
import time
import zlib

from e2e_test import MAIN
from harness import (Display, Network, Quorvel, Target, expect, on_terminal, step,
                     run_scenario, work_folder)


def refusals(quorvel, work, display):
    step("a FILE that cannot be run is refused before any window")
    folder = os.path.join(work, "a-folder")
    os.makedirs(folder)
    cases = (
        # what, arguments, what stderr says
        ("a missing file", [os.path.join(work, "missing.elf")],
         r"^quorvel: cannot run .*missing\.elf: No such file or directory\n$"),
        ("a folder", [folder], r"^quorvel: cannot run .*a-folder: it is not a file\n$"),
        ("a run too long for the argument block", [quorvel, "x" * 300],
         r"^quorvel: the path of .* must fit in the 256-byte argument block\n$"),
        ("-- without FILE", ["--"], r"^quorvel: -- must be followed by the FILE"),
    )
    for what, arguments, err in cases:
        code, written, out = on_terminal([quorvel, *arguments], display.env, 20)
        expect(f"{what}: exit code {code}, stderr {written!r}",
               code == 2 and re.search(err, written) and not out)
    expect("a box came up although stderr is a terminal", not display.visible("Quorvel"))

    step("started with no terminal (a file manager), the reason also comes up in a box")
    missing = os.path.join(work, "missing.elf")
    refused = subprocess.Popen([quorvel, missing], env=display.env, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, text=True)
    box = display.find("Quorvel")
    expect("the program ended with its box still up", refused.poll() is None)
    # The box closes on the press: a release would go to a window that is gone.
    display.xdotool("keydown", "--window", box, "Return")
    out, err = refused.communicate(timeout=10)
    expect(f"exit code {refused.returncode}, stderr {err!r}",
           refused.returncode == 2 and out == ""
           and err.startswith(f"quorvel: cannot run {missing}: No such file or directory\n"))
    display.gone("Quorvel")


def startup_wm_class(desktop_file):
    with open(desktop_file) as f:
        for line in f:
            if line.startswith("StartupWMClass="):
                return line.rstrip("\n").split("=", 1)[1]
    raise AssertionError(f"{desktop_file} names no StartupWMClass")


def window_classes(display, window):
    """The two strings of WM_CLASS: the instance and the class."""
    text = subprocess.run(["xprop", "-id", window, "WM_CLASS"], env=display.env,
                          capture_output=True, text=True, timeout=10).stdout
    return re.findall(r'"([^"]*)"', text)


def scenario(quorvel, target_sim, scripts, desktop_file, cleanup, seen):
    work = work_folder(cleanup)
    display = Display(work, cleanup)
    refusals(quorvel, work, display)
    network = Network(scripts, cleanup)
    target = seen["target"] = Target(target_sim, network, work, cleanup)

    step("quorvel demo.elf ARG...: the run goes out once online, behind the saved reset")
    config = os.path.join(work, "config", "quorvel")
    os.makedirs(config)
    with open(os.path.join(config, "settings.ini"), "w") as f:
        f.write("[SOFTWARE\\QUORVEL]\nResetForElfIrx=dword:00000001\nClearLog=dword:00000000\n"
                f"PS2IP=sz:{network.target.address}\n")
    program = bytes((i * 7 + (i >> 8)) & 0xFF for i in range(120000))
    elf = os.path.join(work, "demo.elf")
    with open(elf, "wb") as f:
        f.write(program)
    # A relative FILE from the folder it is started in; the words after it
    # include Qt's own options, which are the program's here.
    words = ["-v", "-platform", "offscreen", "two words"]
    app = seen["quorvel"] = Quorvel(quorvel, display, network, work, cleanup,
                                    arguments=["demo.elf", *words], cwd=work)
    main = display.find(MAIN, timeout=20)
    run_line = f"[cmd] exec-ee argc=5 host:{elf} -v -platform offscreen two words"
    after = target.wait_line("[cmd] reset", 15)
    after = target.wait_line(run_line, 15, after)
    checksum = "%08x" % zlib.crc32(program)
    target.wait_line(f"[out] Loaded {elf}: {len(program)} bytes, checksum {checksum}", 20, after)
    for index, word in enumerate(words, start=1):
        target.wait_line(f"[out] argv[{index}] = {word}", 5, after)

    step("the window's class is the desktop entry's StartupWMClass")
    wanted = startup_wm_class(desktop_file)
    classes = window_classes(display, main)
    expect(f'WM_CLASS {classes} does not hold StartupWMClass "{wanted}"', wanted in classes)

    step("the link comes back: the file is not run again")
    target.stop()
    time.sleep(1.0)
    mark = target.mark()
    target.start()
    target.wait_line("[conn] request connection accepted", 15, mark)
    time.sleep(2.0)
    again = [line for line in target.since(mark) if line.startswith("[cmd] exec-")]
    expect(f"the file ran again after the link came back: {again}", not again)
    expect("the window ended", app.process.poll() is None, app.text())


def main():
    quorvel, target_sim, scripts, desktop_file = sys.argv[1:5]
    return run_scenario("start_file", scenario, quorvel, target_sim, scripts, desktop_file)


if __name__ == "__main__":
    sys.exit(main())
