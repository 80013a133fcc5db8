#!/usr/bin/env python3
"""What attaching to the owner of the link costs, each figure beside the
owner's own in the same run: these machines are shared and noisy, so only
figures from one run compare.

One command (root, for the network namespaces):
    sudo python3 bench/shared_bench.py BUILD_DIR [--rate 20000] [--seconds 3] [--size-mib 32]

Log: quorvel-cli log owns the link and a second quorvel-cli log attaches to
it; the simulated target's namespace sends numbered lines at --rate a
second. Every line the owner prints must reach the attached one byte for
byte; the added delay of a line is the time the attached one printed it
less the time the owner printed it, both read here the same way.

Run: quorvel-cli serve owns the link and quorvel-cli run attaches to it; the
loader reads a --size-mib file in 64 KiB reads, timed from its "Loading" line
to its "Loaded" line, beside quorvel-cli run holding the link itself."""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from cli_bench import Binaries, TimedTarget, mib_per_second, write_program  # noqa: E402
from harness import Failure, Network, Skip, cleanup_stack, stop, udp_bound, wait_until  # noqa: E402

LOG_PORT = 0x4712
CHUNK = 65536
# Sends numbered lines to the log port at a steady rate, a few at a time.
SENDER = r"""
import socket, sys, time
host, port, rate, seconds = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), float(sys.argv[4])
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
total, began = int(rate * seconds), time.monotonic()
for n in range(total):
    due = began + n / rate
    while time.monotonic() < due:
        pass
    s.sendto(b"line %07d of the shared log\n" % n, (host, port))
"""


class Printer:
    """A quorvel-cli whose standard output is read here, each line stamped
    with the time it came."""

    def __init__(self, network, command, env, cleanup):
        self.process = network.program.start(command, env=env, stdin=subprocess.DEVNULL,
                                             stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        cleanup.callback(stop, self.process)
        self.lines = []
        self.reader = threading.Thread(target=self.read, daemon=True)
        self.reader.start()

    def read(self):
        for line in self.process.stdout:
            self.lines.append((time.monotonic(), line))

    def stop(self):
        stop(self.process)
        self.reader.join(timeout=10)
        return self.process.stderr.read().decode(errors="replace")


def shared_log(binaries, network, env, rate, seconds, cleanup):
    cli = [binaries.cli, "--target", network.target.address]
    owner = Printer(network, [*cli, "log"], env, cleanup)
    wait_until("the owner's log port", lambda: udp_bound(network.program, LOG_PORT), 10)
    attached = Printer(network, [*cli, "log"], env, cleanup)
    socket_path = os.path.join(env["XDG_RUNTIME_DIR"], "quorvel", "owner")
    wait_until("the owner's socket", lambda: os.path.exists(socket_path), 10)
    time.sleep(1.0)  # the attached one has said hello
    sender = network.target.start([sys.executable, "-c", SENDER, network.program.address,
                                   str(LOG_PORT), str(rate), str(seconds)])
    sender.wait(timeout=seconds * 4 + 30)
    time.sleep(1.0)
    attached_err, owner_err = attached.stop(), owner.stop()
    if "attached to quorvel-cli log" not in attached_err:
        raise Failure(f"the second log did not attach: {attached_err}")
    mine = [text for _, text in owner.lines]
    theirs = [text for _, text in attached.lines]
    delays = [(a[0] - o[0]) * 1000 for o, a in zip(owner.lines, attached.lines)]
    return {
        "sent": int(rate * seconds),
        "owner": len(mine),
        "attached": len(theirs),
        "same": mine == theirs,
        "median": statistics.median(delays) if delays else float("nan"),
        "p99": statistics.quantiles(delays, n=100)[98] if len(delays) > 100 else float("nan"),
        "owner_err": owner_err,
    }


def timed_run(binaries, network, env, program, size, cleanup, owner_words=None):
    """MiB/s of one load of `program`: quorvel-cli run holding the link, or
    attached to an owner started with `owner_words`."""
    target = TimedTarget(binaries, network, CHUNK, cleanup)
    cli = [binaries.cli, "--target", network.target.address, "--no-reset"]
    owner = None
    try:
        if owner_words:
            owner = network.program.start([*cli, "--quiet", *owner_words], env=env,
                                          stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
            target.wait("[conn] request connection accepted", 0, 15)
        mark = target.mark()
        result = network.program.run(
            [*cli, "--no-progress", "--exit-on", r"^large\.elf finished$", "--timeout", "120",
             "run", program], env=env, timeout=150)
        if result.returncode != 0:
            raise Failure(f"quorvel-cli run ended with {result.returncode}: {result.stderr}")
        if bool(owner_words) != ("attached to" in result.stderr):
            raise Failure(f"the run was not where it was meant to be: {result.stderr}")
        began, _ = target.wait(f"[out] Loading host:{program}", mark, 5)
        ended, line = target.wait(f"[out] Loaded {program}: {size} bytes", mark, 5)
        return mib_per_second(size, ended - began)
    finally:
        if owner:
            stop(owner)
        target.stop()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("build", help="the build folder")
    parser.add_argument("--rate", type=int, default=20000)
    parser.add_argument("--seconds", type=float, default=3)
    parser.add_argument("--size-mib", type=int, default=32)
    parser.add_argument("--repeat", type=int, default=3)
    options = parser.parse_args()
    binaries = Binaries(options.build)
    size = options.size_mib << 20
    with cleanup_stack() as cleanup:
        folder = tempfile.mkdtemp(prefix="quorvel-shared-bench-")
        cleanup.callback(shutil.rmtree, folder, ignore_errors=True)
        runtime = os.path.join(folder, "runtime")
        os.makedirs(runtime, mode=0o700)
        env = {name: value for name, value in os.environ.items() if name != "QUORVEL_TARGET"}
        env.update(XDG_RUNTIME_DIR=runtime, XDG_CONFIG_HOME=os.path.join(folder, "config"))
        program = write_program(folder, size)
        try:
            network = Network(os.path.join(HERE, "..", "scripts"), cleanup)
        except Skip as why:
            print(f"shared_bench: skipped ({why})")
            return 0
        try:
            target = TimedTarget(binaries, network, CHUNK, cleanup)
            log = shared_log(binaries, network, env, options.rate, options.seconds, cleanup)
            target.stop()
            own = [timed_run(binaries, network, env, program, size, cleanup)
                   for _ in range(options.repeat)]
            attached = [timed_run(binaries, network, env, program, size, cleanup, ["serve"])
                        for _ in range(options.repeat)]
        except Failure as failure:
            print(f"shared_bench: {failure}", file=sys.stderr)
            return 1
    print(f"log at {options.rate} lines/s for {options.seconds:g} s: sent {log['sent']}, "
          f"the owner printed {log['owner']}, the attached log {log['attached']}, "
          f"byte for byte the same: {'yes' if log['same'] else 'NO'}")
    print(f"  added delay of the attached log: median {log['median']:.2f} ms "
          f"(goal at most 5 ms), 99th percentile {log['p99']:.2f} ms")
    own_rate, attached_rate = statistics.median(own), statistics.median(attached)
    print(f"run of {options.size_mib} MiB in {CHUNK // 1024} KiB reads (median of "
          f"{options.repeat}): holding the link {own_rate:.1f} MiB/s, attached "
          f"{attached_rate:.1f} MiB/s ({attached_rate / own_rate * 100:.0f} %, goal at least 90 %)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
