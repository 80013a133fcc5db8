#!/usr/bin/env python3
"""How fast quorvel-cli and the window serve a program load and how little
quorvel-cli costs while idle, each figure beside its ceiling measured in the
same run: these machines are shared and noisy, so only figures from one run
compare.

One command (root, for the network namespaces):
    sudo python3 bench/cli_bench.py BUILD_DIR [--idle-seconds 60] [--size-mib 32] [--repeat 5]
                                    [--ceiling-repeat 3] [--only loads|idle] [--cpus A,B]
or, with the defaults:
    sudo cmake --build BUILD_DIR --target cli_bench

Timed loads: a simulated loader in the target's namespace reads a large file
in reads of 4, 16 and 64 KiB and times each read; quorvel-cli, the window
(the real quorvel, offscreen) and a minimal file server serve it from the
program's namespace, by turns, --repeat rounds of each size. Printed per
load: the time per request, the spread of the loader's waits for its reads
(median, 90th percentile, longest), the server's CPU per request and its main
thread's wake-ups per request; per size, the median of the CPU ratios to the
file server and the worst time ratio, against their goals. --cpus keeps the
loader on CPU A and each server on CPU B: unpinned, the scheduler puts the
two on one CPU in some runs and on two in others, and a run's figures follow
that placement more than the server.

Ceilings: the loads in MiB/s beside a bare request/reply loop of the same
sizes over loopback TCP and across the two namespaces, and the link core
driven at one poll step per 1 ms tick. Idle: quorvel-cli log, and serve with
the target connected, with nothing arriving, beside a process asleep in
poll() for the same span. Without root only the parts outside the namespaces
run."""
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
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
from harness import Failure, Network, Skip, cleanup_stack, stop, udp_bound, wait_until  # noqa: E402
from timed_loads import own_folders, print_loads as print_timed_loads, run_loads  # noqa: E402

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
        # A build without the window has its timed loads without it.
        window = os.path.join(build, "ui", "quorvel")
        self.window = window if os.access(window, os.X_OK) else None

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


def ceilings(binaries, network, program, size, repeat):
    rows = []
    for chunk in CHUNKS:
        row = {"chunk": chunk,
               "ceiling": median(lambda: binaries.figure("loopback", chunk, size), repeat),
               "ticked": median(lambda: binaries.figure("ticked", program, size, chunk), repeat)}
        if network:
            row["veth"] = median(lambda: namespace_loop(binaries, network, size, chunk), repeat)
        rows.append(row)
        print(f"  measured the ceilings of reads of {chunk // 1024} KiB", file=sys.stderr,
              flush=True)
    return rows


def print_loads(rows, timed, size, repeat):
    """`timed`: the timed loads, whose quorvel-cli rate is the median of its
    rounds."""
    print(f"Program load of {size >> 20} MiB, MiB/s (ceilings: median of {repeat}); in brackets "
          "the ratio to the loopback ceiling")
    print("  reads   quorvel-cli        1 ms tick          bare loop across   "
          "bare loop on        cli / tick")
    print("                                                the namespaces     "
          "loopback (ceiling)")
    for row in rows:
        if timed:
            row["cli"] = statistics.median(r["mib_s"] for r in timed[row["chunk"]]["quorvel-cli"])
        ceiling = row["ceiling"]
        cell = lambda key: (f"{row[key]:8.1f} ({row[key] / ceiling:4.2f})"  # noqa: E731
                            if key in row else f"{'skipped':>15}")
        ratio = f"{row['cli'] / row['ticked']:8.1f} x" if "cli" in row else "skipped"
        print(f"  {row['chunk'] // 1024:2d} KiB  {cell('cli')}   {cell('ticked')}   "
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


def idle(binaries, network, seconds, folder, cleanup):
    rows = []
    for command in ("log", "serve"):
        target = None
        if command == "serve":
            target = TimedTarget(binaries, network, 4096, cleanup)
            mark = target.mark()
        cli = network.program.start([binaries.cli, "--target", network.target.address, command],
                                    env=own_folders(folder, "idle-cli"),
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
    parser.add_argument("--repeat", type=int, default=5, help="rounds of the timed loads")
    parser.add_argument("--ceiling-repeat", type=int, default=3)
    parser.add_argument("--only", choices=("loads", "idle"))
    parser.add_argument("--cpus", metavar="LOADER,SERVER",
                        help="keep the timed loads' loader and servers on these two CPUs, "
                        "so the scheduler's placement is the same for every server")
    options = parser.parse_args()
    binaries = Binaries(options.build)
    size = options.size_mib << 20
    log = lambda text: print(text, file=sys.stderr, flush=True)  # noqa: E731
    with cleanup_stack() as cleanup:
        folder = tempfile.mkdtemp(prefix="quorvel-cli-bench-")
        cleanup.callback(shutil.rmtree, folder, ignore_errors=True)
        program = write_program(folder, size)
        try:
            network = Network(os.path.join(HERE, "..", "scripts"), cleanup)
        except Skip as why:
            print(f"quorvel-cli timed loads and idle: skipped ({why})")
            network = None
        try:
            if options.only != "idle":
                timed = None
                if network:
                    cpus = tuple(options.cpus.split(",")) if options.cpus else None
                    if cpus is not None and len(cpus) != 2:
                        parser.error("--cpus takes two CPUs, the loader's and the servers'")
                    timed = run_loads(binaries, network, program, size, CHUNKS, options.repeat,
                                      folder, cleanup, log, cpus)
                    print_timed_loads(timed, size, options.repeat)
                rows = ceilings(binaries, network, program, size, options.ceiling_repeat)
                print_loads(rows, timed, size, options.ceiling_repeat)
            if network and options.only != "loads":
                print_idle(idle(binaries, network, options.idle_seconds, folder, cleanup),
                           options.idle_seconds)
        except Failure as failure:
            print(f"cli_bench: {failure}", file=sys.stderr)
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
