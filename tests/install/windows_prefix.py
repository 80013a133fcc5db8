"""A new Wine prefix that has seen nothing of the build (no build folder, no
toolchain folder on its PATH, no WINEPATH, no display), with its server
started inside the program's network namespace, and the Windows programs
run there: to their end, or the window, seen up by its log port and closed
as a user closes it.

Wine's sockets are made by the wineserver, so the prefix's server is started
inside the program's namespace before the first Windows program runs there.
Wine's null graphics driver runs the real windows platform of Qt with no
display at all, as a Windows machine has no DISPLAY either."""
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))

from harness import Failure, Skip, expect, stop, udp_bound, wait_until  # noqa: E402

LOG_PORT = 18194
# What Wine is told, and nothing else of the caller's: a variable naming
# folders of DLLs would let the program find what the package lacks. Wine's
# menu builder is off: it would copy the Start-menu entries and file types
# an installer makes into the desktop of this machine's user.
WINE_ENVIRONMENT = {"WINEDEBUG": "-all",
                    "WINEDLLOVERRIDES": "mscoree,mshtml=;winemenubuilder.exe=d"}
KEPT = ("PATH", "USER", "LANG", "LC_ALL", "TMPDIR")


class CleanPrefix:
    def __init__(self, network, work, cleanup):
        if not shutil.which("wine") or not shutil.which("wineserver"):
            raise Skip("Wine is needed")
        self.network, self.work, self.cleanup, self.runs = network, work, cleanup, 0
        self.path = os.path.join(work, "wine-prefix")
        self.drive = os.path.join(self.path, "drive_c")
        home = os.path.join(work, "home")
        os.makedirs(home)
        self.env = {name: os.environ[name] for name in KEPT if name in os.environ}
        self.env.update(WINE_ENVIRONMENT, WINEPREFIX=self.path, HOME=home)
        # Made in this namespace, by a server of its own that ends with it;
        # the run's server is then started in the program's namespace.
        made = subprocess.run(["wineboot", "--init"], env=self.env, capture_output=True,
                              timeout=300)
        subprocess.run(["wine", "reg", "add", r"HKCU\Software\Wine\Drivers", "/v", "Graphics",
                        "/d", "null", "/f"], env=self.env, capture_output=True, timeout=60)
        subprocess.run(["wineserver", "--wait"], env=self.env, capture_output=True, timeout=60)
        expect("a new Wine prefix is made", made.returncode == 0 and
               os.path.isfile(os.path.join(self.path, "system.reg")), made.stderr)
        self.server = network.program.start(["wineserver", "-f", "-p"], env=self.env)
        cleanup.callback(stop, self.server)
        cleanup.callback(subprocess.run, ["wineserver", "-k"], env=self.env,
                         capture_output=True, timeout=30)

    def linux_path(self, windows_path):
        """Where a path of drive C: lies here."""
        expect(f"{windows_path} is on drive C:", windows_path[:3].upper() == "C:\\")
        return os.path.join(self.drive, *windows_path[3:].split("\\"))

    def start(self, words, cwd=None):
        """Starts a Windows program in the program's namespace; its output
        goes to files, not pipes: the prefix's own services inherit them and
        hold a pipe open. Returns the process and its two files."""
        self.runs += 1
        out, err = (os.path.join(self.work, f"run{self.runs}.{end}") for end in ("out", "err"))
        with open(out, "wb") as stdout, open(err, "wb") as stderr:
            process = self.network.program.start(["wine", *words], env=self.env, cwd=cwd,
                                                 stdin=subprocess.DEVNULL, stdout=stdout,
                                                 stderr=stderr)
        self.cleanup.callback(stop, process)
        return process, out, err

    def run(self, words, timeout=60, cwd=None):
        """Runs a Windows program to its end."""
        process, out, err = self.start(words, cwd)
        try:
            code = process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            stop(process)
            raise Failure(f"{words} still runs after {timeout} s")
        texts = []
        for path in (out, err):
            with open(path, encoding="utf-8", errors="replace", newline="") as f:
                texts.append(f.read())
        return subprocess.CompletedProcess(words, code, *texts)

    def log_port_bound(self):
        return udp_bound(self.network.program, LOG_PORT)

    def window_comes_up(self, exe, target, cwd=None, timeout=60):
        """Starts the window with an explicit target and waits until it has
        bound its log port, which it does once Qt, its platform plugin and
        every window are made. Then closes it as a user would (taskkill
        without /F asks its windows to close) and sees it end."""
        expect("no program holds the log port before the window starts",
               not self.log_port_bound())
        process, _, err = self.start([exe, "--target", target], cwd=cwd)

        def up():
            if process.poll() is not None:
                with open(err, encoding="utf-8", errors="replace") as f:
                    raise Failure(f"{exe} ended with status {process.returncode} before it "
                                  f"bound its log port:\n{f.read()}")
            return self.log_port_bound()
        wait_until(f"{exe} to bind its log port", up, timeout)
        closed = self.run(["taskkill", "/IM", exe.rpartition("\\")[2]], timeout=60)
        expect("taskkill asked the window to close", closed.returncode == 0,
               closed.stdout + closed.stderr)
        try:
            code = process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            raise Failure(f"{exe} still runs 30 s after it was asked to close")
        expect(f"the window ended with status 0 when closed (ended with {code})", code == 0)
        expect("the window let its log port go", not self.log_port_bound())
