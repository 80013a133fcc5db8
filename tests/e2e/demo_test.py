#!/usr/bin/env python3
"""End to end: scripts/demo.sh as a user starts it, with the programs of
this build. Its window runs in a network namespace of its own that leads to
the simulated target and nowhere else, goes online there, and an address
typed wrong in the preferences ends in the kernel for want of a route; when
the window closes, the demo removes what it made.

usage: demo_test.py DEMO_SCRIPT BUILD_DIR
Exits 0 when every step passed, 77 when the machine cannot host the run
(no root, no X server), 1 on a failure."""
import os
import re
import signal
import subprocess
import sys
import time
import traceback

from e2e_test import ADDRESS_PARTS, BUTTON, MAIN, PREFS_SAVE, RESET_BACKOFF
from harness import (SKIP, Display, Failure, Skip, cleanup_stack, expect, step, stop, wait_until,
                     work_folder)
from no_route import OUTSIDE, Entered, expect_no_route_out, no_route_count

SAID = re.compile(r"^Simulated target at (\S+) \(its log: (\S+)\)\.\n"
                  r"The window runs in the network namespace (\S+), where only\n"
                  r"(\S+)/30 leads anywhere", re.M)


class Demo:
    """The demo script in the background, its output in a file, ended as a
    user ends it: by closing the window."""

    def __init__(self, script, build, display, work, cleanup):
        self.out = os.path.join(work, "demo.out")
        # Run by root itself, not through sudo: the window is root's too.
        env = {name: value for name, value in display.env.items() if name != "SUDO_USER"}
        with open(self.out, "w") as out:
            self.process = subprocess.Popen([script, "--built", build], env=env, stdout=out,
                                            stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
        self.window_pid = None
        self.namespace = None
        cleanup.callback(self.end, os.path.dirname(script))
        said = wait_until("the demo's account of what it made", self.said, 30)
        self.target_address, self.target_log, self.namespace, self.program_address = said.groups()

    def text(self):
        with open(self.out) as f:
            return f.read()

    def said(self):
        if self.process.poll() is not None:
            raise Failure(f"the demo ended with {self.process.returncode}:\n{self.text()}")
        return SAID.search(self.text())

    def target_lines(self):
        with open(self.target_log) as f:
            return f.read().splitlines()

    def close_window(self):
        if self.window_pid and self.process.poll() is None:
            os.kill(self.window_pid, signal.SIGTERM)

    def end(self, scripts):
        """Whatever happened: the window closed, the demo's own clean-up
        waited for, and what it made removed should it not have."""
        self.close_window()
        try:
            self.process.wait(timeout=15)
        except subprocess.TimeoutExpired:
            stop(self.process)
        if self.namespace:
            target_namespace = self.namespace.removesuffix("-program")
            subprocess.run([os.path.join(scripts, "netns.sh"), "down", target_namespace],
                           capture_output=True, timeout=30)


def namespace_inode(path):
    return os.stat(path).st_ino


def scenario(script, build, cleanup, seen):
    if os.geteuid() != 0:
        raise Skip("the demo makes network namespaces and needs root")
    work = work_folder(cleanup)
    display = seen["display"] = Display(work, cleanup)
    demo = seen["demo"] = Demo(script, build, display, work, cleanup)

    step("the window runs in the namespace the demo made for it")
    main = display.find(MAIN, timeout=30)
    pid = demo.window_pid = int(display.xdotool("getwindowpid", main))
    window_namespace = namespace_inode(f"/proc/{pid}/ns/net")
    expect("the window runs in this machine's own network namespace",
           window_namespace != namespace_inode("/proc/self/ns/net"))
    expect(f"the window does not run in {demo.namespace}",
           window_namespace == namespace_inode(f"/run/netns/{demo.namespace}"))

    step("its namespace leads to the simulated target and nowhere else")
    expect_no_route_out(Entered(pid), demo.program_address, demo.target_address)

    step("the window goes online with the simulated target")
    wait_until("the window's connection", lambda: "[conn] request connection accepted" in
               demo.target_lines(), 15)

    step(f"{OUTSIDE[0]} typed in the preferences goes nowhere")
    display.click(main, *BUTTON["prefs"])
    prefs = display.find("Quorvel - Preferences")
    for xy, part in zip(ADDRESS_PARTS, OUTSIDE[0].split(".")):
        display.click(prefs, *xy)
        display.key("ctrl+a")
        display.type(part)
    display.click(prefs, *PREFS_SAVE)
    display.gone("Quorvel - Preferences")
    refused = no_route_count(pid)
    mark = len(demo.target_lines())
    # The saved address is taken up when the link is opened again.
    display.click(main, *BUTTON["reset"])
    wait_until("the reset at the simulated target", lambda: "[cmd] reset" in
               demo.target_lines()[mark:], 5)
    wait_until("the window's sends refused for want of a route",
               lambda: no_route_count(pid) > refused, RESET_BACKOFF + 5)
    time.sleep(1.0)
    expect("the window reached the simulated target at the mistyped address",
           "[conn] request connection accepted" not in demo.target_lines()[mark:])
    expect("the window ended", demo.process.poll() is None, demo.text())

    step("closing the window ends the demo and removes what it made")
    demo.close_window()
    try:
        demo.process.wait(timeout=15)
    except subprocess.TimeoutExpired:
        raise Failure("the demo still runs 15 s after its window closed")
    listed = subprocess.run(["ip", "netns", "list"], capture_output=True, text=True,
                            timeout=10).stdout
    left = [name for name in (demo.namespace, demo.namespace.removesuffix("-program"))
            if re.search(rf"^{re.escape(name)}( |$)", listed, re.M)]
    expect(f"the demo left its namespaces behind: {left}", not left, listed)
    expect("the demo left its folder behind", not os.path.exists(demo.target_log))


def report_failure(seen):
    traceback.print_exc()
    if "display" in seen:
        shot = seen["display"].screenshot(os.path.join(os.getcwd(), "e2e-demo-failure.png"))
        if os.path.exists(shot):
            print(f"screenshot: {shot}")
    if "demo" in seen:
        demo = seen["demo"]
        print("--- what the demo said:\n" + demo.text()[-3000:])
        if os.path.exists(demo.target_log):
            print("--- what the target saw and said:\n" + "\n".join(demo.target_lines()[-60:]))


def main():
    script, build = sys.argv[1:3]
    with cleanup_stack() as cleanup:
        seen = {}
        try:
            scenario(script, build, cleanup, seen)
        except Skip as why:
            print(f"SKIPPED: {why}")
            return SKIP
        except Exception:
            report_failure(seen)
            return 1
        print("demo: every step passed")
        return 0


if __name__ == "__main__":
    sys.exit(main())
