"""The pieces an end-to-end run is made of: a private X server, the simulated
target in a network namespace of its own, the real quorvel binary, and X input
through xdotool. Every wait is bounded."""
import os
import shutil
import signal
import subprocess
import tempfile
import time

SKIP = 77


class Skip(Exception):
    pass


class Failure(Exception):
    pass


def run(args, **kwargs):
    return subprocess.run(args, check=True, capture_output=True, text=True, **kwargs)


def wait_until(what, predicate, timeout):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        value = predicate()
        if value:
            return value
        time.sleep(0.05)
    raise Failure(f"timed out after {timeout:.0f} s waiting for {what}")


def exact_title(title):
    """A POSIX regular expression that matches the title and nothing else."""
    return "^" + "".join("\\" + c if c in ".^$*+?()[]{}|\\" else c for c in title) + "$"


class Display:
    """Xvfb on a display number of its own."""

    def __init__(self, work):
        if not shutil.which("Xvfb") or not shutil.which("xdotool"):
            raise Skip("Xvfb and xdotool are needed")
        self.number = next(n for n in range(91, 200) if not os.path.exists(f"/tmp/.X11-unix/X{n}"))
        self.name = f":{self.number}"
        self.process = subprocess.Popen(
            ["Xvfb", self.name, "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
            stdout=subprocess.DEVNULL, stderr=open(os.path.join(work, "xvfb.log"), "w"))
        wait_until("the X server", lambda: os.path.exists(f"/tmp/.X11-unix/X{self.number}"), 10)
        self.env = dict(os.environ, DISPLAY=self.name)

    def xdotool(self, *args):
        return run(["xdotool", *args], env=self.env).stdout

    def find(self, title, timeout=10):
        def search():
            result = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", exact_title(title)],
                                    env=self.env, capture_output=True, text=True)
            ids = result.stdout.split()
            return ids[-1] if ids else None
        return wait_until(f'the window "{title}"', search, timeout)

    def gone(self, title, timeout=10):
        def absent():
            result = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", exact_title(title)],
                                    env=self.env, capture_output=True, text=True)
            return not result.stdout.split()
        wait_until(f'the window "{title}" to close', absent, timeout)

    def origin(self, window):
        fields = dict(line.split("=", 1) for line in
                      self.xdotool("getwindowgeometry", "--shell", window).split())
        return int(fields["X"]), int(fields["Y"])

    def click(self, window, x, y):
        left, top = self.origin(window)
        self.xdotool("mousemove", "--sync", str(left + x), str(top + y))
        time.sleep(0.05)
        self.xdotool("click", "1")
        time.sleep(0.15)

    def type(self, text):
        self.xdotool("type", "--delay", "5", text)

    def key(self, *keys):
        self.xdotool("key", *keys)

    def screenshot(self, path):
        subprocess.run(["import", "-window", "root", path], env=self.env, capture_output=True)
        return path

    def close(self):
        self.process.terminate()
        self.process.wait(timeout=10)


class Namespace:
    """A network namespace joined to this machine by a veth pair."""

    def __init__(self, scripts):
        if os.geteuid() != 0:
            raise Skip("creating a network namespace needs root")
        self.script = os.path.join(scripts, "netns.sh")
        self.name = f"qve2e{os.getpid()}"
        result = subprocess.run([self.script, "up", self.name], capture_output=True, text=True)
        if result.returncode != 0:
            subprocess.run([self.script, "down", self.name], capture_output=True)
            raise Skip(f"the network namespace cannot be made here: {result.stderr.strip()}")
        self.host, self.target = result.stdout.split()

    def close(self):
        subprocess.run([self.script, "down", self.name], capture_output=True)


class Target:
    """The simulated target, strict about every packet, inside the namespace."""

    def __init__(self, binary, namespace, work):
        self.binary, self.namespace = binary, namespace
        self.log = os.path.join(work, "target.log")
        self.process = None
        self.start()

    def start(self):
        self.output = open(self.log, "a")
        self.process = subprocess.Popen(
            ["ip", "netns", "exec", self.namespace.name, self.binary, "--strict",
             "--address", self.namespace.target, "--host", self.namespace.host],
            stdin=subprocess.PIPE, stdout=self.output, stderr=subprocess.STDOUT, text=True)

    def text(self):
        with open(self.log) as f:
            return f.read()

    def lines(self):
        return self.text().splitlines()

    def wait_line(self, line, timeout, after=0):
        def seen():
            lines = self.lines()
            for index in range(after, len(lines)):
                if lines[index] == line:
                    return index + 1
            if self.process.poll() is not None and self.process.returncode != 0:
                raise Failure(f"the simulated target stopped with status {self.process.returncode}")
            return None
        return wait_until(f'the target line "{line}"', seen, timeout)

    def say(self, text):
        self.process.stdin.write(f"say {text}\n")
        self.process.stdin.flush()

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            self.process.wait(timeout=10)
        self.output.close()


class Quorvel:
    """The program with a configuration folder of its own, empty at first,
    so it starts as on a first run."""

    def __init__(self, binary, display, work):
        self.settings = os.path.join(work, "config", "quorvel", "settings.ini")
        env = dict(display.env, XDG_CONFIG_HOME=os.path.join(work, "config"))
        self.process = subprocess.Popen([binary], env=env,
                                        stdout=open(os.path.join(work, "quorvel.log"), "w"),
                                        stderr=subprocess.STDOUT)

    def close(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()


def work_folder():
    return tempfile.mkdtemp(prefix="quorvel-e2e-")
