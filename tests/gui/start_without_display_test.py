#!/usr/bin/env python3
"""quorvel.exe starts with no display named, as it must on Windows, where
nothing names one: under Wine with DISPLAY, WAYLAND_DISPLAY and
QT_QPA_PLATFORM all unset, Wine's null graphics driver in place of X and
Qt's own Windows platform plugin. Wine passes DISPLAY through, so a run on
X would not show a check that only Linux may make.

Runs in a network namespace of its own with a Wine prefix of its own,
copied from $WINEPREFIX, and that prefix's server started inside the
namespace; the window's target is given on loopback there, where nothing
answers.

usage: start_without_display_test.py QUORVEL_EXE WINE_WITH_QT VERSION
Exits 0 when every case passed, 77 when the machine cannot host the run (no
root, no namespace, no Wine), 1 on a failure."""
import os
import shutil
import subprocess
import sys
import tempfile
import time

INSIDE = "QUORVEL_START_TEST_NAMESPACE"
LOG_PORT = 18194
TARGET = "127.0.0.2"


def fail(why, details=""):
    print(f"FAILED: {why}\n{details}", file=sys.stderr)
    sys.exit(1)


def log_port_bound():
    """Whether a UDP socket of this namespace is bound to the log port."""
    with open("/proc/net/udp", encoding="ascii") as table:
        return any(line.split()[1].endswith(f":{LOG_PORT:04X}")
                   for line in table.readlines()[1:])


class Wine:
    """The prefix's programs, each with its output in files: the prefix's
    own services inherit them and would hold pipes open past the end."""

    def __init__(self, work, launcher, env):
        self.work, self.launcher, self.env = work, launcher, env
        self.count = 0

    def start(self, words, **extra):
        self.count += 1
        out, err = (os.path.join(self.work, f"run{self.count}.{end}") for end in ("out", "err"))
        with open(out, "wb") as stdout, open(err, "wb") as stderr:
            process = subprocess.Popen([self.launcher, *words], env={**self.env, **extra},
                                       stdin=subprocess.DEVNULL, stdout=stdout, stderr=stderr)
        return process, out, err

    def run(self, words, timeout=60, **extra):
        process, out, err = self.start(words, **extra)
        try:
            code = process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            process.kill()
            fail(f"{words} still runs after {timeout} s")
        return code, read(out), read(err)


def read(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return f.read()


def cases(exe, version, wine):
    window, _, err_file = wine.start([exe, "--target", TARGET])
    try:
        began = time.monotonic()
        while not log_port_bound():
            if window.poll() is not None:
                fail(f"the window ended with status {window.returncode} before it opened",
                     read(err_file))
            if time.monotonic() - began > 60:
                fail("the window bound no log port within 60 s", read(err_file))
            time.sleep(0.2)
        time.sleep(1)
        if window.poll() is not None:
            fail(f"the window ended with status {window.returncode}", read(err_file))
        if "cannot open a window" in read(err_file):
            fail("the window said it cannot open", read(err_file))
        print(f"ok: the window opened with no display named and bound UDP port {LOG_PORT} "
              f"in {time.monotonic() - began:.1f} s")
    finally:
        window.kill()
        window.wait()

    code, out, err = wine.run([exe, "--target", TARGET], WINEQT_QPA_PLATFORM="nonesuch")
    if code != 1 or "QT_QPA_PLATFORM=nonesuch could not start" not in err or "X server" in err:
        fail("a platform plugin that cannot start is named", f"status {code}\nstderr:\n{err}")
    print("ok: a platform plugin that cannot start is named, exit status 1")

    code, out, err = wine.run([exe, "--version"])
    if code != 0 or out.strip() != f"quorvel {version}":
        fail("--version with no display named", f"status {code}\nstdout:\n{out}\nstderr:\n{err}")
    print("ok: --version answers on a redirected stdout, no console needed")


def inside(exe, launcher, version, template):
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
    work = tempfile.mkdtemp(prefix="quorvel-start-")
    prefix = os.path.join(work, "wine-prefix")
    shutil.copytree(template, prefix, symlinks=True)
    env = {name: value for name, value in os.environ.items()
           if name not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "WINEQT_QPA_PLATFORM",
                           "QUORVEL_TARGET", INSIDE)}
    env.update(WINEPREFIX=prefix, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
    # In the foreground, so that it is this namespace's server and ends here.
    server = subprocess.Popen(["wineserver", "-f", "-p"], env=env)
    try:
        wine = Wine(work, launcher, env)
        code, _, err = wine.run(["reg", "add", r"HKCU\Software\Wine\Drivers", "/v", "Graphics",
                                 "/d", "null", "/f"])
        if code != 0:
            fail("Wine's null graphics driver could not be chosen", err)
        cases(exe, version, wine)
    finally:
        subprocess.run(["wineserver", "-k"], env=env, capture_output=True, timeout=30)
        server.terminate()
        server.wait(timeout=30)
        shutil.rmtree(work, ignore_errors=True)
    return 0


def main():
    if len(sys.argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    exe, launcher, version = sys.argv[1:]
    template = os.environ.get("WINEPREFIX", "")
    if not shutil.which("wine") or not shutil.which("wineserver"):
        print("skipped: Wine is needed")
        return 77
    if not os.path.isfile(os.path.join(template, "system.reg")):
        print("skipped: WINEPREFIX names no Wine prefix to copy")
        return 77
    if os.environ.get(INSIDE) == "1":
        return inside(exe, launcher, version, template)
    if os.geteuid() != 0 or not shutil.which("unshare"):
        print("skipped: a network namespace of its own needs root and unshare")
        return 77
    return subprocess.run(["unshare", "-n", sys.executable, *sys.argv],
                          env={**os.environ, INSIDE: "1"}).returncode


if __name__ == "__main__":
    sys.exit(main())
