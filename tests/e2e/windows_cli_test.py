#!/usr/bin/env python3
"""End to end on Windows: quorvel-cli.exe under Wine, in a network namespace
of its own, against the Linux simulated target in its namespace.

Wine's sockets are made by the wineserver, so a server started outside the
program's namespace would send from the wrong one: the run has a Wine prefix
of its own, copied from TEMPLATE_PREFIX, and its server is started inside
the program's namespace before the first Windows program runs.

usage: windows_cli_test.py QUORVEL_CLI_EXE TARGET_SIM SCRIPTS_DIR TEMPLATE_PREFIX
Exits 0 when every step passed, 77 when the machine cannot host the run
(no root, no namespace, no Wine), 1 on a failure."""
import os
import shutil
import subprocess
import sys
import time
import zlib

from cli_fixture import program_bytes
from harness import (Failure, Network, Skip, Target, expect, run_scenario, step, stop,
                     work_folder)

WORDS = ["-v", "two words", "--timeout"]


class WineCli:
    """quorvel-cli.exe in the program's namespace with the run's own prefix,
    settings and server."""

    def __init__(self, exe, network, work, template, cleanup):
        if not shutil.which("wine") or not shutil.which("wineserver"):
            raise Skip("Wine is needed")
        self.exe, self.network, self.work = exe, network, work
        self.runs = 0
        prefix = os.path.join(work, "wine-prefix")
        shutil.copytree(template, prefix, symlinks=True)
        self.env = {name: value for name, value in os.environ.items()
                    if name not in ("QUORVEL_TARGET", "DISPLAY", "WAYLAND_DISPLAY")}
        self.env.update(WINEPREFIX=prefix, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
        # In the foreground, so that this process is the server and ends
        # with stop(); -k then takes down anything it still serves.
        self.server = network.program.start(["wineserver", "-f", "-p"], env=self.env)
        cleanup.callback(stop, self.server)
        cleanup.callback(subprocess.run, ["wineserver", "-k"], env=self.env,
                         capture_output=True, timeout=30)
        # The server is up once a client can talk to it.
        self.run(["--version"], timeout=60)

    def run(self, words, timeout=60):
        """Runs it to its end. Its output goes to files, not pipes: the
        prefix's own services inherit them and hold them open after the
        program ended."""
        self.runs += 1
        out, err = (os.path.join(self.work, f"cli{self.runs}.{end}") for end in ("out", "err"))
        with open(out, "wb") as stdout, open(err, "wb") as stderr:
            process = self.network.program.start(["wine", self.exe, *words], env=self.env,
                                                 stdin=subprocess.DEVNULL, stdout=stdout,
                                                 stderr=stderr)
            try:
                code = process.wait(timeout=timeout)
            except subprocess.TimeoutExpired:
                stop(process)
                raise Failure(f"{words} still runs after {timeout} s")
        with open(out, encoding="utf-8", errors="replace", newline="") as f:
            stdout = f.read()
        with open(err, encoding="utf-8", errors="replace", newline="") as f:
            stderr = f.read()
        return subprocess.CompletedProcess(words, code, stdout, stderr)


def windows_path(path):
    """How Wine names a Linux path: the drive Z: is the root."""
    return "Z:" + path.replace("/", "\\")


def scenario(exe, target_sim, scripts, template, cleanup, seen):
    work = work_folder(cleanup)
    network = Network(scripts, cleanup)
    target = seen["target"] = Target(target_sim, network, work, cleanup)
    cli = WineCli(exe, network, work, template, cleanup)
    options = ["--target", network.target.address, "--connect-timeout", "5", "--no-reset"]

    step("run with arguments: the program's output, its arguments, the bytes served")
    program = program_bytes(300000, 1)
    path = os.path.join(work, "demo.elf")
    with open(path, "wb") as f:
        f.write(program)
    mark = target.mark()
    result = cli.run([*options, "--exit-on", r"^demo\.elf finished$", "--timeout", "30",
                      "run", windows_path(path), *WORDS])
    expect(f"run ended with status {result.returncode}", result.returncode == 0,
           f"stdout:\n{result.stdout}\nstderr:\n{result.stderr}")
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
        began = time.monotonic()
        result = cli.run([*options, *words, "run", windows_path(path), "x"])
        expect(f"{words}: status {result.returncode}, expected {status}",
               result.returncode == status, f"stdout:\n{result.stdout}\nstderr:\n{result.stderr}")
        expect(f"{words}: ended in {time.monotonic() - began:.1f} s", time.monotonic() - began < 20)


def main():
    if len(sys.argv) != 5:
        print(__doc__, file=sys.stderr)
        return 2
    exe, target_sim, scripts, template = sys.argv[1:]
    return run_scenario("windows-cli", scenario, exe, target_sim, scripts, template)


if __name__ == "__main__":
    sys.exit(main())
