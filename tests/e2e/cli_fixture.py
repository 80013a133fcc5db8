"""What quorvel-cli's end-to-end cases share: the network, the target and
the command line, runs in the background with their output in files, and
checks that say what went wrong."""
import contextlib
import os
import re
import subprocess
import time

from harness import (Cli, Failure, Network, Target, expect, stop, udp_bound, wait_until,
                     work_folder)

LOG_PORT = 0x4712


class Run:
    def __init__(self, cli, target_sim, scripts, cleanup):
        self.cleanup = cleanup
        self.work = work_folder(cleanup)
        self.network = Network(scripts, cleanup)
        self.target = Target(target_sim, self.network, self.work, cleanup)
        self.cli = Cli(cli, self.network, self.work)
        self.started = 0

    def file(self, name, content=None):
        path = os.path.join(self.work, name)
        if content is not None:
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(content)
        return path

    def start(self, words, target=None):
        self.started += 1
        return Started(self, words, f"cli{self.started}", target)

    def run(self, words, timeout=30, target=None):
        return self.cli.run(words, timeout=timeout, target=target)


class Started:
    """quorvel-cli in the background, its output kept in files."""

    def __init__(self, run, words, name, target):
        self.words = words
        self.out, self.err = run.file(f"{name}.out"), run.file(f"{name}.err")
        with open(self.out, "wb") as out, open(self.err, "wb") as err:
            self.process = run.cli.start(words, out, err, target)
        run.cleanup.callback(stop, self.process)
        self.began = time.monotonic()
        self.network = run.network

    def listening(self, timeout=10):
        """Waits until it has bound the log port."""
        def bound():
            if self.process.poll() is not None:
                raise Failure(f"{self.words} ended early with status {self.process.returncode}:\n"
                              f"{self.stderr()}")
            return udp_bound(self.network.program, LOG_PORT)
        wait_until("quorvel-cli's log port", bound, timeout)

    def wait(self, timeout):
        try:
            code = self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise Failure(f"{self.words} still runs after {timeout} s:\n{self.stderr()}")
        self.elapsed = time.monotonic() - self.began
        return code

    def stdout(self):
        with open(self.out, encoding="utf-8", errors="replace") as f:
            return f.read()

    def stderr(self):
        with open(self.err, encoding="utf-8", errors="replace") as f:
            return f.read()


def expect_exit(what, code, expected, out, err):
    expect(f"{what}: exit status {code}, expected {expected}", code == expected,
           f"stdout:\n{out}\nstderr:\n{err}")


def program_bytes(size, seed):
    return bytes((i * 131 + (i >> 9) + seed) & 0xFF for i in range(size))


@contextlib.contextmanager
def withdrawn(namespace, address):
    """Takes the address off the namespace for a while: the program's
    connect then gets no answer at all, not even a refusal."""
    shown = namespace.run(["ip", "-o", "-4", "addr", "show"], timeout=10).stdout
    found = re.search(rf"^\d+:\s+(\S+)\s+inet {re.escape(address)}/(\d+)", shown, re.M)
    if not found:
        raise Failure(f"no interface holds {address}:\n{shown}")
    device, prefix = found.groups()
    cidr = f"{address}/{prefix}"
    namespace.run(["ip", "addr", "del", cidr, "dev", device], timeout=10, check=True)
    try:
        yield
    finally:
        namespace.run(["ip", "addr", "add", cidr, "dev", device], timeout=10, check=True)
