"""quorvel.exe under Wine on an X display of the run's own, in the program's
namespace, with a Wine prefix and a server of the run's own: Wine's sockets
are made by its server, so the server is started inside the program's
namespace before the first Windows program runs (windows_wine.py does the
same for quorvel-cli.exe). What the end-to-end test and the benchmark of
the window under Wine share: starting it, its settings, and what a look at
its pixels tells."""
import os
import pwd
import re
import shutil
import subprocess

from harness import Failure, Skip, stop, udp_bound, wait_until
from windows_wine import read_text, windows_path

LOG_PORT = 0x4712


class WineWindow:
    """`launcher` runs a Qt program of the Windows build under Wine (the
    build's wine-with-qt, which puts Qt's DLLs on Wine's path)."""

    def __init__(self, exe, launcher, network, display, work, template, cleanup):
        if not shutil.which("wine") or not shutil.which("wineserver"):
            raise Skip("Wine is needed")
        if not os.path.isfile(os.path.join(template, "system.reg")):
            raise Skip(f"{template} is no Wine prefix to copy")
        self.exe, self.launcher = os.path.abspath(exe), os.path.abspath(launcher)
        self.network, self.work, self.cleanup = network, work, cleanup
        self.runs = 0
        self.prefix = os.path.join(work, "wine-prefix")
        shutil.copytree(template, self.prefix, symlinks=True)
        self.env = {name: value for name, value in display.env.items()
                    if name not in ("QUORVEL_TARGET", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM",
                                    "WINEQT_QPA_PLATFORM")}
        self.env.update(WINEPREFIX=self.prefix, WINEDEBUG="-all",
                        WINEDLLOVERRIDES="mscoree,mshtml=")
        # In the foreground, so that this process is the server and ends
        # with stop(); -k then takes down anything it still serves.
        self.server = network.program.start(["wineserver", "-f", "-p"], env=self.env)
        cleanup.callback(stop, self.server)
        cleanup.callback(subprocess.run, ["wineserver", "-k"], env=self.env,
                         capture_output=True, timeout=30)
        # The server is up once a client can talk to it.
        version = self.start(["--version"])
        if version.wait(60) != 0:
            raise Failure(f"quorvel.exe --version failed:\n{version.stderr()}")

    def settings_file(self):
        """Where the window keeps its settings: %APPDATA%, Wine's folder of
        this Unix user."""
        user = pwd.getpwuid(os.getuid()).pw_name
        return os.path.join(self.prefix, "drive_c", "users", user, "AppData", "Roaming",
                            "Quorvel", "settings.ini")

    def write_settings(self, target, reset):
        path = self.settings_file()
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(f"[SOFTWARE\\QUORVEL]\nResetForElfIrx=dword:{int(reset):08x}\n"
                    f"ClearLog=dword:00000000\nPS2IP=sz:{target}\n")

    def start(self, words, through=()):
        """Starts it, or with `through` a Windows program that starts it,
        in the program's namespace; its output goes to files, not pipes: the
        prefix's own services inherit them and hold them open after the
        program ended."""
        self.runs += 1
        exe = [windows_path(self.exe)] if through else [self.exe]
        return WineStarted(self, [*through, *exe, *words], f"window{self.runs}")


class WineStarted:
    def __init__(self, window, words, name):
        self.words, self.network = words, window.network
        self.out, self.err = (os.path.join(window.work, f"{name}.{end}") for end in ("out", "err"))
        with open(self.out, "wb") as stdout, open(self.err, "wb") as stderr:
            self.process = window.network.program.start(
                [window.launcher, *words], env=window.env, stdin=subprocess.DEVNULL,
                stdout=stdout, stderr=stderr)
        window.cleanup.callback(stop, self.process)

    def listening(self, timeout=60):
        """Waits until the window has bound its log port: it is up."""
        def bound():
            if self.process.poll() is not None:
                raise Failure(f"{self.words} ended early with status {self.process.returncode}:\n"
                              f"{self.stderr()}")
            return udp_bound(self.network.program, LOG_PORT)
        wait_until("the window's log port", bound, timeout)

    def wait(self, timeout):
        try:
            return self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            stop(self.process)
            raise Failure(f"{self.words} still runs after {timeout} s:\n{self.stderr()}")

    def stdout(self):
        return read_text(self.out)

    def stderr(self):
        return read_text(self.err)


class Pixels:
    """A window's pixels as the X server shows them."""

    def __init__(self, display, window):
        shot = subprocess.run(["import", "-window", window, "-depth", "8", "ppm:-"],
                              env=display.env, capture_output=True, timeout=30)
        header = re.match(rb"P6\s+(\d+)\s+(\d+)\s+255\s", shot.stdout)
        if shot.returncode != 0 or not header:
            raise Failure(f"no picture of the window {window}: {shot.stderr.decode()}")
        self.width, self.height = int(header[1]), int(header[2])
        self.data = shot.stdout[header.end():]

    def at(self, x, y):
        start = (y * self.width + x) * 3
        return self.data[start:start + 3]

    def colours(self):
        return len({self.data[i:i + 3] for i in range(0, len(self.data), 3)})
