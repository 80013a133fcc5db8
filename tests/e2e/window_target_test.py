#!/usr/bin/env python3
"""End to end: the window's target for one start, and a console that goes
away under it. The saved address leads nowhere; --target and QUORVEL_TARGET
lead to the simulated target for that start and are never saved; a saved
address that is not strictly one is said at start-up. With the
target's link cut and nothing under way, the window says within seconds that
the console stopped answering, and connects again once the link is back.
quorvel FILE handed to it runs only for the target it drives; quorvel with no
FILE brings it forward instead of opening a second window, and is refused for
another target.

usage: window_target_test.py QUORVEL TARGET_SIM SCRIPTS_DIR
Exits 0 when every step passed, 77 when the machine cannot host the run
(no root, no namespace, no X server), 1 on a failure."""
import os
import subprocess
import sys
import time

from e2e_test import BUTTON, MAIN
from harness import (Display, Network, Quorvel, Target, expect, on_terminal, run, run_scenario,
                     runtime_folder, step, stop, wait_until, work_folder)
from vanish_test import STOPPED, WATCH_SPAN, cut

ACCEPTED = "[conn] request connection accepted"
# Loopback inside the program's namespace: a connect there is refused at once
# and never leaves it.
SAVED = "127.0.0.3"
PREFS = "Quorvel - Preferences"


def saved_log(display, main, path):
    """The console's lines, as the save button writes them."""
    if os.path.exists(path):
        os.remove(path)
    display.click(main, *BUTTON["savelog"])
    display.choose_file("Choose a filename for log file...", path)
    content = wait_until("the saved log", lambda: os.path.exists(path) and open(path, "rb").read(),
                         5)
    return content.decode("utf-8").split("\r\n")


def uppermost(display, windows):
    """Which of `windows` is stacked highest: with no window manager, the
    top-level windows are the root's children, listed from the top."""
    listing = run(["xwininfo", "-root", "-children"], env=display.env).stdout
    stacked = [str(int(line.split()[0], 16)) for line in listing.splitlines()
               if line.strip().startswith("0x")]
    return min(windows, key=lambda window: stacked.index(window) if window in stacked
               else len(stacked))


def no_second_window(quorvel, network, env, display, main, other):
    """quorvel with no FILE while the window runs never opens a second one."""
    drives = network.target.address
    step("quorvel with no FILE for another target than the running window's is refused")
    for arguments, extra, said in (
            (["--target", other], {}, f"--target {other} is not used"),
            ([], {"QUORVEL_TARGET": other}, f"QUORVEL_TARGET={other} is not used")):
        code, written, _ = on_terminal(network.program.command([quorvel, *arguments]),
                                       env=dict(env, **extra), timeout=30)
        expect(f"{arguments or extra}: exit status {code}, expected 1", code == 1, written)
        expect(f"{arguments or extra}: stderr does not say why",
               f"drives {drives}; {said}, so no second window opens" in written, written)
    expect("a second window opened", display.visible(MAIN) == [main], display.visible(MAIN))

    step("quorvel with no FILE for its own target, or none, brings the running window forward")
    left, top = display.origin(main)
    # Another program's window over the console, as a user's would be.
    cover = subprocess.Popen(["xmessage", "-geometry", f"300x200+{left + 40}+{top + 40}",
                              "another program"], env=display.env,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        covering = display.find("xmessage")
        for arguments in (["--target", drives], []):
            display.xdotool("windowraise", covering)
            wait_until("the other window on top",
                       lambda: uppermost(display, [main, covering]) == covering, 5)
            code, written, _ = on_terminal(network.program.command([quorvel, *arguments]),
                                           env=env, timeout=30)
            expect(f"{arguments}: exit status {code}, expected 0",
                   code == 0 and f"drives {drives} already; its window is brought to the front"
                   in written, written)
            wait_until(f"{arguments}: the running window on top",
                       lambda: uppermost(display, [main, covering]) == main, 5)
            expect(f"{arguments}: a second window opened", display.visible(MAIN) == [main],
                   display.visible(MAIN))
    finally:
        stop(cover)


def hand_over(quorvel, network, target, work, display, main):
    """quorvel FILE with a target of its own, handed to the running window."""
    step("quorvel FILE for another target than the running window's is refused, not run there")
    elf = os.path.join(work, "handed.elf")
    with open(elf, "wb") as f:
        f.write(bytes(range(256)) * 40)
    env = dict(display.env, XDG_CONFIG_HOME=os.path.join(work, "config"),
               XDG_RUNTIME_DIR=runtime_folder(work))
    wait_until("the window's owner socket",
               lambda: os.path.exists(os.path.join(runtime_folder(work), "quorvel", "owner")), 10)
    drives = network.target.address
    # Refused by the running window before anything is sent anywhere.
    other = "10.0.0.99"
    mark = target.mark()
    for arguments, extra, said in (
            (["--target", other], {}, f"--target {other} is not used"),
            ([], {"QUORVEL_TARGET": other}, f"QUORVEL_TARGET={other} is not used")):
        code, written, _ = on_terminal(network.program.command([quorvel, *arguments, elf]),
                                       env=dict(env, **extra), timeout=30)
        expect(f"{arguments or extra}: exit status {code}, expected 1", code == 1, written)
        expect(f"{arguments or extra}: stderr does not say why",
               f"drives {drives}; {said}, so {elf} is not run" in written, written)
    step("quorvel FILE for the running window's own target is handed to it and runs")
    code, written, _ = on_terminal(network.program.command([quorvel, "--target", drives, elf]),
                                   env=env, timeout=30)
    expect(f"exit status {code}, expected 0", code == 0 and "handed to quorvel" in written, written)
    runs = [line for line in target.since(mark) if line.startswith("[cmd] exec-")]
    expect(f"a run went out before the one for the window's target: {runs}",
           runs == [] or runs == [f"[cmd] exec-ee argc=1 host:{elf}"])
    target.wait_line(f"[cmd] exec-ee argc=1 host:{elf}", 10, mark)
    no_second_window(quorvel, network, env, display, main, other)


def scenario(quorvel, target_sim, scripts, cleanup, seen):
    work = work_folder(cleanup)
    display = Display(work, cleanup)
    network = Network(scripts, cleanup)
    target = seen["target"] = Target(target_sim, network, work, cleanup)
    config = os.path.join(work, "config", "quorvel")
    os.makedirs(config)
    settings = os.path.join(config, "settings.ini")
    stored = ("[SOFTWARE\\QUORVEL]\nResetForElfIrx=dword:00000000\nClearLog=dword:00000000\n"
              f"PS2IP=sz:{SAVED}\n")
    with open(settings, "w") as f:
        f.write(stored)

    step("an address that is not plainly one is refused before a window opens")
    env = dict(display.env, XDG_CONFIG_HOME=os.path.join(work, "config"))
    for arguments, extra, said in (
            (["--target", "010.0.0.1"], {}, '"010.0.0.1" (--target) is not an IPv4 address'),
            ([], {"QUORVEL_TARGET": "10.230.1794"},
             '"10.230.1794" (QUORVEL_TARGET) is not an IPv4 address')):
        code, written, _ = on_terminal(network.program.command([quorvel, *arguments]),
                                       env=dict(env, **extra), timeout=20)
        expect(f"{arguments or extra}: exit status {code}, expected 2", code == 2, written)
        expect(f"{arguments or extra}: stderr does not say why", said in written, written)

    step("--target leads this start to the target, and is not saved")
    app = seen["quorvel"] = Quorvel(quorvel, display, network, work, cleanup,
                                    arguments=["--target", network.target.address])
    main = display.find(MAIN, timeout=20)
    target.wait_line(ACCEPTED, 20)

    step("the console stops answering: said within seconds, then connected again")
    time.sleep(1.0)
    log = os.path.join(work, "console.txt")
    with cut(network.target):
        time.sleep(WATCH_SPAN + 1.5)
        lines = saved_log(display, main, log)
        expect(f'the console lacks "{STOPPED}" {WATCH_SPAN + 1.5} s after the cut', STOPPED in lines,
               "\n".join(lines))
        mark = target.mark()
    target.wait_line(ACCEPTED, 20, mark)
    stop(app.process)
    with open(settings) as f:
        expect("the settings changed", f.read() == stored)

    step("QUORVEL_TARGET does the same")
    mark = target.mark()
    app = seen["quorvel"] = Quorvel(quorvel, display, network, work, cleanup,
                                    through=["env", f"QUORVEL_TARGET={network.target.address}"])
    main = display.find(MAIN, timeout=20)
    target.wait_line(ACCEPTED, 20, mark)
    hand_over(quorvel, network, target, work, display, main)
    stop(app.process)
    with open(settings) as f:
        expect("the settings changed", f.read() == stored)

    step("a saved address an older Quorvel took: said at start-up, unless --target is given")
    with open(settings, "w") as f:
        f.write(stored.replace(SAVED, "010.0.0.1"))
    mark = target.mark()
    app = seen["quorvel"] = Quorvel(quorvel, display, network, work, cleanup,
                                    arguments=["--target", network.target.address])
    display.find(MAIN, timeout=20)
    target.wait_line(ACCEPTED, 20, mark)
    expect("the preferences came up although --target was given", not display.visible(PREFS))
    stop(app.process)
    app = seen["quorvel"] = Quorvel(quorvel, display, network, work, cleanup)
    display.find(MAIN, timeout=20)
    # The preferences with the address, and the box that says why.
    wait_until("the preferences and the box over them", lambda: len(display.visible(PREFS)) == 2,
               20)
    stop(app.process)


if __name__ == "__main__":
    sys.exit(run_scenario("window target", scenario, *sys.argv[1:4]))
