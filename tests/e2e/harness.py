"""The pieces an end-to-end run is made of: a private X server, two network
namespaces joined by a veth pair (one for the program under test, one for the
simulated target), the real quorvel and quorvel-cli binaries, and X input
through xdotool.

Each piece is undone by the cleanup stack it is given, in the reverse order,
whether the run passes, fails or skips. Every wait is bounded."""
import contextlib
import os
import pty
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import traceback

SKIP = 77


class Skip(Exception):
    pass


class Failure(Exception):
    pass


def step(name):
    print(f"--- {name}", flush=True)


def expect(what, condition, detail=""):
    """A check that says what went wrong, with what there was to see."""
    if not condition:
        raise Failure(f"{what}\n{detail}".rstrip())


def run(args, timeout=30, **kwargs):
    return subprocess.run(args, check=True, capture_output=True, text=True, timeout=timeout, **kwargs)



def on_terminal(args, env=None, timeout=30):
    """Runs args to its end with stderr on a terminal of its own, as from a
    shell (quorvel says start-up problems in a box when it has none); returns
    the exit code, what it wrote there and its stdout."""
    leader, follower = pty.openpty()
    try:
        result = subprocess.run(args, env=env, stdout=subprocess.PIPE, stderr=follower,
                                timeout=timeout)
    finally:
        os.close(follower)
    written = b""
    while select.select([leader], [], [], 0)[0]:
        try:
            chunk = os.read(leader, 4096)
        except OSError:
            break
        if not chunk:
            break
        written += chunk
    os.close(leader)
    return (result.returncode, written.decode().replace("\r\n", "\n"),
            result.stdout.decode())

def wait_until(what, predicate, timeout):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        value = predicate()
        if value:
            return value
        time.sleep(0.05)
    raise Failure(f"timed out after {timeout:.0f} s waiting for {what}")


def stop(process, timeout=10):
    """Ends a process started here: politely, then for sure."""
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait(timeout=timeout)


def exact_title(title):
    """A POSIX regular expression that matches the title and nothing else."""
    return "^" + "".join("\\" + c if c in ".^$*+?()[]{}|\\" else c for c in title) + "$"


@contextlib.contextmanager
def cleanup_stack():
    """An ExitStack that also unwinds when the run is ended by SIGTERM or
    SIGINT (ctest's timeout, Ctrl-C), so no X server, namespace or folder
    outlives it."""
    def leave(number, frame):
        sys.exit(128 + number)
    previous = {number: signal.signal(number, leave) for number in (signal.SIGTERM, signal.SIGINT)}
    try:
        with contextlib.ExitStack() as stack:
            try:
                yield stack
            finally:
                # A second signal must not cut the unwinding short.
                for number in previous:
                    signal.signal(number, signal.SIG_IGN)
    finally:
        for number, handler in previous.items():
            signal.signal(number, handler)


def work_folder(cleanup):
    work = tempfile.mkdtemp(prefix="quorvel-e2e-")
    cleanup.callback(shutil.rmtree, work, ignore_errors=True)
    return work


class Display:
    """Xvfb on a display number of its own. The program under test runs in
    another network namespace, where the server's abstract socket cannot be
    seen; X clients then connect through the socket file in /tmp/.X11-unix,
    which every namespace shares, so the plain ":N" name serves both sides."""

    def __init__(self, work, cleanup):
        if not shutil.which("Xvfb") or not shutil.which("xdotool"):
            raise Skip("Xvfb and xdotool are needed")
        self.number = next(n for n in range(91, 200)
                           if not os.path.exists(f"/tmp/.X11-unix/X{n}")
                           and not os.path.exists(f"/tmp/.X{n}-lock"))
        self.name = f":{self.number}"
        with open(os.path.join(work, "xvfb.log"), "w") as log:
            self.process = subprocess.Popen(
                ["Xvfb", self.name, "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                stdout=subprocess.DEVNULL, stderr=log)
        cleanup.callback(stop, self.process)

        def ready():
            if self.process.poll() is not None:
                raise Failure(f"Xvfb {self.name} stopped with status {self.process.returncode}")
            return os.path.exists(f"/tmp/.X11-unix/X{self.number}")
        wait_until("the X server", ready, 10)
        self.env = dict(os.environ, DISPLAY=self.name)

    def xdotool(self, *args):
        return run(["xdotool", *args], env=self.env).stdout

    def visible(self, title):
        result = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", exact_title(title)],
                                env=self.env, capture_output=True, text=True, timeout=10)
        return result.stdout.split()

    def find(self, title, timeout=10):
        return wait_until(f'the window "{title}"',
                          lambda: (self.visible(title) or [None])[-1], timeout)

    def gone(self, title, timeout=10):
        wait_until(f'the window "{title}" to close', lambda: not self.visible(title), timeout)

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

    def choose_file(self, title, path):
        """Answers the file dialog with that title by typing the path."""
        self.find(title)
        time.sleep(0.3)
        self.type(path)
        self.key("Return")
        self.gone(title)

    def screenshot(self, path):
        subprocess.run(["import", "-window", "root", path], env=self.env, capture_output=True,
                       timeout=30)
        return path


class Namespace:
    """One network namespace; runs commands inside it."""

    def __init__(self, name, address):
        self.name, self.address = name, address

    def command(self, args):
        # ip netns exec runs the command in place of itself, so the process
        # handle is the command's own and signals reach it.
        return ["ip", "netns", "exec", self.name, *args]

    def run(self, args, timeout=30, **kwargs):
        """Runs a command to its end; its output is captured as text."""
        return subprocess.run(self.command(args), capture_output=True, text=True,
                              timeout=timeout, **kwargs)

    def start(self, args, **kwargs):
        """Starts a command and returns its Popen; stop it with stop()."""
        return subprocess.Popen(self.command(args), **kwargs)


class Network:
    """The program's namespace and the target's, joined by a veth pair and to
    nothing else: the program binds its log port on every address, and a
    Quorvel open on the desktop holds the same port in the root namespace."""

    def __init__(self, scripts, cleanup):
        if os.geteuid() != 0:
            raise Skip("creating a network namespace needs root")
        script = os.path.join(scripts, "netns.sh")
        name = f"qve2e{os.getpid()}"
        cleanup.callback(subprocess.run, [script, "down", name], capture_output=True, timeout=30)
        result = subprocess.run([script, "pair", name], capture_output=True, text=True, timeout=30)
        if result.returncode != 0:
            raise Skip(f"the network namespaces cannot be made here: {result.stderr.strip()}")
        program_address, target_address = result.stdout.split()
        self.program = Namespace(f"{name}-program", program_address)
        self.target = Namespace(name, target_address)


class Target:
    """The simulated target, strict about every packet, inside its namespace."""

    # What the simulator prints for each line typed on its stdin.
    ANSWERS = ("[reply] ", "[sent]", "[dropped]", "[error] ")

    def __init__(self, binary, network, work, cleanup):
        self.binary, self.network = binary, network
        self.log = os.path.join(work, "target.log")
        self.process = None
        cleanup.callback(self.stop)
        self.start()

    def start(self):
        mark = self.mark() if os.path.exists(self.log) else 0
        self.output = open(self.log, "a")
        self.process = self.network.target.start(
            [self.binary, "--strict", "--address", self.network.target.address,
             "--host", self.network.program.address],
            stdin=subprocess.PIPE, stdout=self.output, stderr=subprocess.STDOUT, text=True)

        # Its ports are open once it says where they are; a program that
        # came sooner would be refused and wait out its back-off.
        def listening():
            if self.process.poll() is not None:
                raise Failure(f"the simulated target stopped with status {self.process.returncode}")
            return any(line.startswith("[sim] requests on ") for line in self.since(mark))
        wait_until("the simulated target's ports", listening, 10)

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

    def mark(self):
        return len(self.lines())

    def since(self, mark):
        return self.lines()[mark:]

    def say(self, text):
        """Sends a line of text output to the program; back once it left."""
        answer = self.request(f"say {text}")
        if answer != "[sent]":
            raise Failure(f'the simulated target could not send "{text}": {answer}')

    def type(self, *lines):
        """Lines for the simulator's stdin: requests to the program, text to
        send, drops. It answers them one at a time, in order. The write
        waits while the pipe is full, so a batch stays well inside it."""
        self.process.stdin.write("".join(line + "\n" for line in lines))
        self.process.stdin.flush()

    def answers(self, mark):
        return [line for line in self.since(mark) if line.startswith(self.ANSWERS)]

    def wait_answers(self, count, mark, timeout):
        def enough():
            found = self.answers(mark)
            if self.process.poll() is not None:
                raise Failure(f"the simulated target stopped with status {self.process.returncode}")
            return found if len(found) >= count else None
        return wait_until(f"{count} answers of the simulated target", enough, timeout)[:count]

    def request(self, line, timeout=15):
        """One request to the program; the simulator's decoded reply, e.g.
        "[reply] open -> 3". A request the program leaves unanswered ends
        in the simulator's own time-out line after 5 s."""
        mark = self.mark()
        self.type(line)
        return self.wait_answers(1, mark, timeout)[0]

    def stop(self):
        if self.process:
            stop(self.process)
            self.process.stdin.close()
            self.output.close()
            self.process = None


def udp_bound(namespace, port):
    """Whether a socket in the namespace has bound the UDP port: how a test
    knows that a program is ready for datagrams before it has said a word."""
    table = namespace.run(["cat", "/proc/net/udp"], timeout=10).stdout.splitlines()[1:]
    return any(line.split()[1].endswith(f":{port:04X}") for line in table)


def runtime_folder(work):
    """The test's own runtime folder, where the owner of the link listens: the
    window and quorvel-cli of one test meet there, and never a Quorvel open
    on this machine."""
    folder = os.path.join(work, "runtime")
    os.makedirs(folder, mode=0o700, exist_ok=True)
    return folder


class Cli:
    """quorvel-cli in the program's namespace. Its configuration folder is its
    own and empty, and QUORVEL_TARGET is unset, so what a Quorvel on this
    machine saved never leaks in: --target alone names the target."""

    def __init__(self, binary, network, work):
        self.binary, self.network = binary, network
        config = os.path.join(work, "cli-config")
        os.makedirs(config, exist_ok=True)
        self.env = {name: value for name, value in os.environ.items() if name != "QUORVEL_TARGET"}
        self.env["XDG_CONFIG_HOME"] = config
        self.env["XDG_RUNTIME_DIR"] = runtime_folder(work)

    def command(self, words, target=None):
        return [self.binary, "--target", target or self.network.target.address, *words]

    def run(self, words, timeout=30, target=None, cwd=None):
        """Runs it to its end without a terminal, from the folder `cwd` if
        given; the result has .elapsed."""
        began = time.monotonic()
        result = self.network.program.run(self.command(words, target), timeout=timeout,
                                          env=self.env, stdin=subprocess.DEVNULL, cwd=cwd)
        result.elapsed = time.monotonic() - began
        return result

    def start(self, words, stdout, stderr, target=None):
        """Starts it without a terminal; stop it with stop()."""
        return self.network.program.start(self.command(words, target), env=self.env,
                                          stdin=subprocess.DEVNULL, stdout=stdout, stderr=stderr)


class Quorvel:
    """The program in its namespace, with a configuration folder of its own,
    empty at first, so it starts as on a first run."""

    def __init__(self, binary, display, network, work, cleanup, through=(), arguments=(),
                 cwd=None):
        """`through` is a command that runs the program in place of itself,
        such as prlimit with its limits, so the process stays the program's;
        `arguments` are the program's own."""
        self.settings = os.path.join(work, "config", "quorvel", "settings.ini")
        self.log = os.path.join(work, "quorvel.log")
        env = dict(display.env, XDG_CONFIG_HOME=os.path.join(work, "config"),
                   XDG_RUNTIME_DIR=runtime_folder(work))
        with open(self.log, "w") as log:
            self.process = network.program.start([*through, binary, *arguments], env=env,
                                                 stdout=log, stderr=subprocess.STDOUT, cwd=cwd)
        cleanup.callback(stop, self.process)

    def text(self):
        with open(self.log) as f:
            return f.read()


def run_scenario(name, scenario, *arguments):
    """Runs `scenario(*arguments, cleanup, seen)` and gives the exit status:
    0 when every step passed, SKIP when the machine cannot host it, 1 on a
    failure, after what the program and the target said (as far as the
    scenario put them in `seen` under "quorvel" and "target")."""
    with cleanup_stack() as cleanup:
        seen = {}
        try:
            scenario(*arguments, cleanup, seen)
        except Skip as why:
            print(f"SKIPPED: {why}")
            return SKIP
        except Exception:
            traceback.print_exc()
            if "quorvel" in seen:
                print("--- what the program said:\n" + seen["quorvel"].text()[-3000:])
            if "target" in seen:
                print("--- what the target saw and said:\n" + seen["target"].text()[-6000:])
            return 1
        print(f"{name}: every step passed")
        return 0
