#!/usr/bin/env python3
"""How fast quorvel-cli serves a program load and how little it costs while
idle, each figure beside its ceiling measured in the same run: these
machines are shared and noisy, so only figures from one run compare.

One command (root, for the network namespaces):
    sudo python3 bench/cli_bench.py BUILD_DIR [--idle-seconds 60] [--size-mib 32] [--repeat 3]
or, with the defaults:
    sudo cmake --build BUILD_DIR --target cli_bench

Loads: the simulated target's loader reads a large file in reads of 4, 16
and 64 KiB, timed from its "Loading" line (just before its open) to its
"Loaded" line. quorvel-cli serves it from the program's namespace with the
target in its own; beside it, a bare request/reply loop of the same sizes
over loopback TCP (the ceiling) and across the same two namespaces, and the
link core driven at one poll step per 1 ms tick. Idle: quorvel-cli log, and
serve with the target connected, with nothing arriving, beside a process
asleep in poll() for the same span. Without root only the parts outside the
namespaces run."""
import argparse
import os
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
from harness import Failure, Network, Skip, cleanup_stack, stop, udp_bound, wait_until  # noqa: E402

LOG_PORT = 0x4712
BARE_LOOP_PORT = 0x4800
CHUNKS = (4096, 16384, 65536)
AIM = 5.0  # quorvel-cli at 4 KiB reads against the 1 ms tick


class Binaries:
    def __init__(self, build):
        self.cli = os.path.join(build, "cli", "quorvel-cli")
        self.sim = os.path.join(build, "tools", "target-sim", "quorvel-target-sim")
        self.parts = os.path.join(build, "bench", "quorvel_cli_bench_parts")
        for path in (self.cli, self.sim, self.parts):
            if not os.access(path, os.X_OK):
                raise SystemExit(f"{path} is missing: build the targets quorvel-cli, "
                                 "quorvel-target-sim and quorvel_cli_bench_parts first")

    def figure(self, *words, namespace=None, timeout=300):
        command = [self.parts, *map(str, words)]
        result = subprocess.run(namespace.command(command) if namespace else command,
                                capture_output=True, text=True, timeout=timeout)
        if result.returncode != 0:
            raise Failure(f"{' '.join(command)} failed: {result.stderr.strip()}")
        return float(result.stdout)


class TimedTarget:
    """The simulated target in its namespace, each line it prints stamped
    with the time it arrived here."""

    def __init__(self, binaries, network, chunk, cleanup):
        self.process = network.target.start(
            [binaries.sim, "--strict", "--address", network.target.address,
             "--host", network.program.address, "--chunk", str(chunk)],
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        cleanup.callback(stop, self.process)
        self.lines, self.lock = [], threading.Lock()
        threading.Thread(target=self.read, daemon=True).start()
        self.wait("[sim] requests on ", 0, 10)

    def read(self):
        for line in self.process.stdout:
            with self.lock:
                self.lines.append((time.monotonic(), line.rstrip("\n")))

    def mark(self):
        with self.lock:
            return len(self.lines)

    def wait(self, prefix, after, timeout):
        """The time and text of the first line from `after` on that begins
        with `prefix`."""
        def seen():
            with self.lock:
                return next((entry for entry in self.lines[after:]
                             if entry[1].startswith(prefix)), None)
        return wait_until(f'the target line "{prefix}..."', seen, timeout)

    def stop(self):
        stop(self.process)


def write_program(folder, size):
    """A large.elf of `size` bytes (whole MiB) in `folder`, the same bytes
    every run."""
    program = os.path.join(folder, "large.elf")
    with open(program, "wb") as f:
        f.write(bytes((i * 2654435761 >> 24) & 0xFF for i in range(1 << 20)) * (size >> 20))
    return program


def mib_per_second(size, seconds):
    return size / (1024 * 1024) / seconds


def cli_load(binaries, network, program, size, chunk, cleanup):
    """quorvel-cli serving one load: MiB/s between the loader's two lines,
    and the CPU quorvel-cli used in all as a percentage of one core over
    that span (well under 100: it waits for the target, not the other way)."""
    target = TimedTarget(binaries, network, chunk, cleanup)
    try:
        mark = target.mark()
        # ip netns exec runs quorvel-cli in its own place, so the only child
        # waited for meanwhile is quorvel-cli.
        children = resource.getrusage(resource.RUSAGE_CHILDREN)
        result = network.program.run(
            [binaries.cli, "--target", network.target.address, "--no-reset", "--no-progress",
             "--quiet", "--exit-on", r"^large\.elf finished$", "--timeout", "120",
             "run", program], timeout=150)
        after = resource.getrusage(resource.RUSAGE_CHILDREN)
        cpu = (after.ru_utime + after.ru_stime) - (children.ru_utime + children.ru_stime)
        if result.returncode != 0:
            raise Failure(f"quorvel-cli ended with {result.returncode}: {result.stderr.strip()}")
        began, _ = target.wait(f"[out] Loading host:{program}", mark, 5)
        ended, line = target.wait(f"[out] Loaded {program}: ", mark, 5)
        with open(program, "rb") as f:
            expected = f"[out] Loaded {program}: {size} bytes, checksum {zlib.crc32(f.read()):08x}"
        if line != expected:
            raise Failure(f"the load went wrong: {line}")
        return mib_per_second(size, ended - began), cpu / (ended - began) * 100
    finally:
        target.stop()


def namespace_loop(binaries, network, size, chunk):
    """The bare loop with its answering end in the target's namespace."""
    count = size // chunk
    answer = network.target.start([binaries.parts, "answer", str(BARE_LOOP_PORT), str(chunk),
                                   str(count)], stdout=subprocess.DEVNULL)
    try:
        return binaries.figure("ask", network.target.address, BARE_LOOP_PORT, chunk, count,
                               namespace=network.program)
    finally:
        stop(answer)


def median(measure, repeat):
    return statistics.median(measure() for _ in range(repeat))


def loads(binaries, network, program, size, repeat, cleanup):
    rows = []
    for chunk in CHUNKS:
        row = {"chunk": chunk,
               "ceiling": median(lambda: binaries.figure("loopback", chunk, size), repeat),
               "ticked": median(lambda: binaries.figure("ticked", program, size, chunk), repeat)}
        if network:
            runs = sorted(cli_load(binaries, network, program, size, chunk, cleanup)
                          for _ in range(repeat))
            row["cli"], row["cli_cpu"] = runs[len(runs) // 2]
            row["veth"] = median(lambda: namespace_loop(binaries, network, size, chunk), repeat)
        rows.append(row)
        print(f"  measured reads of {chunk // 1024} KiB", file=sys.stderr, flush=True)
    return rows


def print_loads(rows, size, repeat):
    print(f"Program load of {size >> 20} MiB, MiB/s (median of {repeat}); in brackets the ratio "
          "to the loopback ceiling")
    print("  reads   quorvel-cli        its CPU   1 ms tick          bare loop across   "
          "bare loop on        cli / tick")
    print("                             (% core)                     the namespaces     "
          "loopback (ceiling)")
    for row in rows:
        ceiling = row["ceiling"]
        cell = lambda key: (f"{row[key]:8.1f} ({row[key] / ceiling:4.2f})"  # noqa: E731
                            if key in row else f"{'skipped':>15}")
        cpu = f"{row['cli_cpu']:6.0f}" if "cli" in row else f"{'-':>6}"
        ratio = f"{row['cli'] / row['ticked']:8.1f} x" if "cli" in row else "skipped"
        print(f"  {row['chunk'] // 1024:2d} KiB  {cell('cli')}   {cpu}    {cell('ticked')}   "
              f"{cell('veth')}   {ceiling:8.1f}          {ratio}")
    first = rows[0]
    if "cli" in first:
        times = first["cli"] / first["ticked"]
        print(f"  aim: quorvel-cli at 4 KiB reads at least {AIM:.0f} x the 1 ms tick rate: "
              f"{times:.1f} x, {'met' if times >= AIM else 'NOT met'}", flush=True)


def usage(pid):
    """CPU seconds and voluntary context switches of a process so far, all
    its threads counted."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    cpu = (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
    switches = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        with open(f"/proc/{pid}/task/{task}/status") as f:
            switches += next(int(line.split()[1]) for line in f
                             if line.startswith("voluntary_ctxt_switches:"))
    return cpu, switches


def watch_idle(processes, seconds):
    """Percent of one core and wake-ups per second of each process, over
    the same span."""
    before = [usage(p.pid) for p in processes]
    began = time.monotonic()
    time.sleep(seconds)
    elapsed = time.monotonic() - began
    after = [usage(p.pid) for p in processes]
    for p in processes:
        if p.poll() is not None:
            raise Failure(f"{p.args} ended with {p.returncode} while idle")
    return [((a[0] - b[0]) / elapsed * 100, (a[1] - b[1]) / elapsed)
            for b, a in zip(before, after)]


def idle(binaries, network, seconds, cleanup):
    rows = []
    for command in ("log", "serve"):
        target = None
        if command == "serve":
            target = TimedTarget(binaries, network, 4096, cleanup)
            mark = target.mark()
        cli = network.program.start([binaries.cli, "--target", network.target.address, command],
                                    stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL)
        cleanup.callback(stop, cli)
        if target:
            target.wait("[conn] request connection accepted", mark, 10)
        else:
            wait_until("quorvel-cli's log port", lambda: udp_bound(network.program, LOG_PORT), 10)
        bare = network.program.start([binaries.parts, "sleep", str(seconds + 10)])
        cleanup.callback(stop, bare)
        # Starting up is not idling.
        time.sleep(1)
        print(f"  watching {command} for {seconds:g} s", file=sys.stderr, flush=True)
        (cli_cpu, cli_wakes), (bare_cpu, bare_wakes) = watch_idle([cli, bare], seconds)
        label = "quorvel-cli log" if command == "log" else "quorvel-cli serve, online"
        rows.append((label, cli_cpu, cli_wakes, bare_cpu, bare_wakes))
        stop(cli)
        stop(bare)
        if target:
            target.stop()
    return rows


def print_idle(rows, seconds):
    print(f"Idle over {seconds:g} s, nothing arriving      CPU, % of one core   wake-ups/s   "
          "bare poll() beside it: CPU %, wake-ups/s")
    for label, cpu, wakes, bare_cpu, bare_wakes in rows:
        print(f"  {label:<38}{cpu:10.3f}        {wakes:10.2f}        {bare_cpu:8.3f}  {bare_wakes:8.2f}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("build", help="the build folder")
    parser.add_argument("--idle-seconds", type=float, default=60)
    parser.add_argument("--size-mib", type=int, default=32)
    parser.add_argument("--repeat", type=int, default=3)
    options = parser.parse_args()
    binaries = Binaries(options.build)
    size = options.size_mib << 20
    with cleanup_stack() as cleanup:
        folder = tempfile.mkdtemp(prefix="quorvel-cli-bench-")
        cleanup.callback(shutil.rmtree, folder, ignore_errors=True)
        program = write_program(folder, size)
        try:
            network = Network(os.path.join(HERE, "..", "scripts"), cleanup)
        except Skip as why:
            print(f"quorvel-cli loads and idle: skipped ({why})")
            network = None
        try:
            rows = loads(binaries, network, program, size, options.repeat, cleanup)
            print_loads(rows, size, options.repeat)
            if network:
                print_idle(idle(binaries, network, options.idle_seconds, cleanup),
                           options.idle_seconds)
        except Failure as failure:
            print(f"cli_bench: {failure}", file=sys.stderr)
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
