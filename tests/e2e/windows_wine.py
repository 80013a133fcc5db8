"""quorvel-cli.exe under Wine in the program's namespace, with a prefix and a
server of the run's own.

Wine's sockets are made by the wineserver, so a server started outside the
program's namespace would send from the wrong one: the prefix is copied from
a template and its server is started inside the program's namespace before
the first Windows program runs."""
import os
import shutil
import subprocess
import time

from harness import Failure, Skip, stop, udp_bound, wait_until

LOG_PORT = 0x4712


def windows_path(path):
    """How Wine names a Linux path: the drive Z: is the root."""
    return "Z:" + path.replace("/", "\\")


def read_text(path):
    with open(path, encoding="utf-8", errors="replace", newline="") as f:
        return f.read()


class WineCli:
    def __init__(self, exe, network, work, template, cleanup):
        if not shutil.which("wine") or not shutil.which("wineserver"):
            raise Skip("Wine is needed")
        self.exe = os.path.abspath(exe)
        self.network, self.work, self.cleanup = network, work, cleanup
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

    def start(self, words, cwd=None, console=None):
        """Starts it in the background. Its output goes to files, not pipes:
        the prefix's own services inherit them and hold them open after the
        program ended. With `console`, the helper that sends Ctrl-C to a
        console, it runs on a console of the helper's and .press() sends it;
        the status is the helper's, which is the program's own once it
        ended."""
        self.runs += 1
        return WineStarted(self, words, f"cli{self.runs}", cwd, console)

    def run(self, words, timeout=60, cwd=None):
        """Runs it to its end; the result has .elapsed."""
        started = self.start(words, cwd)
        code = started.wait(timeout)
        result = subprocess.CompletedProcess(words, code, started.stdout(), started.stderr())
        result.elapsed = started.elapsed
        return result


class WineStarted:
    def __init__(self, cli, words, name, cwd, console):
        self.words, self.network = words, cli.network
        self.out, self.err = (os.path.join(cli.work, f"{name}.{end}") for end in ("out", "err"))
        command = ["wine", cli.exe, *words]
        if console:
            command = ["wine", console, windows_path(cli.exe), *words]
        with open(self.out, "wb") as stdout, open(self.err, "wb") as stderr:
            self.process = cli.network.program.start(
                command, env=cli.env, stdin=subprocess.PIPE if console else subprocess.DEVNULL,
                stdout=stdout, stderr=stderr, cwd=cwd)
        cli.cleanup.callback(stop, self.process)
        self.began = time.monotonic()

    def press(self):
        self.process.stdin.write(b"\n")
        self.process.stdin.flush()

    def listening(self, timeout=20):
        """Waits until it has bound the log port."""
        def bound():
            if self.process.poll() is not None:
                raise Failure(f"{self.words} ended early with status {self.process.returncode}:\n"
                              f"{self.stderr()}")
            return udp_bound(self.network.program, LOG_PORT)
        wait_until("quorvel-cli.exe's log port", bound, timeout)

    def connected(self, target, mark, timeout=20):
        """Waits until it has taken the target's request connection."""
        def accepted():
            if self.process.poll() is not None:
                raise Failure(f"{self.words} ended early with status {self.process.returncode}:\n"
                              f"{self.stderr()}")
            return "[conn] request connection accepted" in target.since(mark)
        wait_until("the target's request connection", accepted, timeout)

    def wait(self, timeout):
        try:
            code = self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            stop(self.process)
            raise Failure(f"{self.words} still runs after {timeout} s:\n{self.stderr()}")
        self.elapsed = time.monotonic() - self.began
        return code

    def stdout(self):
        return read_text(self.out)

    def stderr(self):
        return read_text(self.err)
