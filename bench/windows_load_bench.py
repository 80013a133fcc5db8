#!/usr/bin/env python3
"""How fast quorvel-cli.exe under Wine loads a program beside quorvel-cli on
Linux, in the same run: the same timing loader (the simulated target,
timing each of its reads) in the target's namespace, the same program, the
same namespaces, by turns within each round, each beside the minimal file
server of its system (the ceiling: what the system's sockets allow with
nothing around them; under Wine, what Wine's allow). These machines are
shared and noisy, so only figures from one run compare.

By hand (root, for the network namespaces), after scripts/windows.sh has
built the Windows side and its Wine prefix, and a Linux build has built
quorvel-cli, quorvel-target-sim and quorvel_cli_bench_parts:
    sudo python3 bench/windows_load_bench.py LINUX_BUILD WINDOWS_BUILD
        [--size-mib 32] [--repeat 5] [--chunks 4096,65536] [--cpus A,B]

Printed per load: the rate, the time per request, the loader's wait for a
read (median, 90th percentile, longest) and the CPU of the serving process
per request; under Wine also the CPU its wineserver spent during the load
(read from here in clock ticks, so coarse), a cost that Windows itself does
not have. Per read size: the median rates, quorvel-cli.exe's ratio to
quorvel-cli against the goal, Windows at least half the Linux rate, and the
Wine file server's ratio to quorvel-cli: what any program could reach
under this Wine.

quorvel-cli.exe runs with a copy of WINDOWS_BUILD/wine-prefix and a
wineserver started inside the program's namespace, since Wine's sockets are
made by the server. --cpus keeps the loader on CPU A and each server, with
Wine's, on CPU B."""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
from cli_bench import usage, write_program  # noqa: E402
from harness import Failure, Network, Skip, cleanup_stack, stop, wait_until  # noqa: E402
from timed_loads import LoaderTarget, own_folders, pinned  # noqa: E402
from windows_wine import windows_path  # noqa: E402

GOAL = 0.5  # Windows' rate at least this part of Linux's
# quorvel-cli on each system, and the minimal file server on each: what
# the system's own sockets allow, Wine's included, with nothing around them.
SIDES = ("Linux", "Wine", "Linux file server", "Wine file server")


class Binaries:
    def __init__(self, linux_build, windows_build):
        self.cli = os.path.join(linux_build, "cli", "quorvel-cli")
        self.parts = os.path.join(linux_build, "bench", "quorvel_cli_bench_parts")
        self.exe = os.path.abspath(os.path.join(windows_build, "cli", "quorvel-cli.exe"))
        self.file_server = os.path.abspath(
            os.path.join(windows_build, "tests", "quorvel_windows_file_server.exe"))
        self.template = os.path.join(windows_build, "wine-prefix")
        for path in (self.cli, self.parts):
            if not os.access(path, os.X_OK):
                raise SystemExit(f"{path} is missing: build quorvel-cli and "
                                 "quorvel_cli_bench_parts in the Linux build first")
        for path in (self.exe, self.file_server, os.path.join(self.template, "system.reg")):
            if not os.path.isfile(path):
                raise SystemExit(f"{path} is missing: run scripts/windows.sh first")
        if not shutil.which("wine") or not shutil.which("wineserver"):
            raise SystemExit("Wine is needed")


class Wine:
    """A prefix of the run's own and its server, inside the program's
    namespace for the whole run."""

    def __init__(self, binaries, network, folder, cpus, cleanup):
        prefix = os.path.join(folder, "wine-prefix")
        shutil.copytree(binaries.template, prefix, symlinks=True)
        self.env = {name: value for name, value in os.environ.items()
                    if name not in ("QUORVEL_TARGET", "DISPLAY", "WAYLAND_DISPLAY")}
        self.env.update(WINEPREFIX=prefix, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
        self.server = network.program.start([*pinned(cpus, 1), "wineserver", "-f", "-p"],
                                            env=self.env)
        cleanup.callback(stop, self.server)
        cleanup.callback(subprocess.run, ["wineserver", "-k"], env=self.env,
                         capture_output=True, timeout=30)
        # Up once a client has talked to it; the first start of a prefix
        # also does what later ones need not. The output goes to a file: the
        # prefix's own services inherit a pipe and hold it open.
        said = os.path.join(folder, "version.txt")
        with open(said, "wb") as out:
            code = network.program.start(["wine", binaries.exe, "--version"], env=self.env,
                                         stdin=subprocess.DEVNULL, stdout=out,
                                         stderr=subprocess.STDOUT).wait(timeout=120)
        if code != 0:
            with open(said, errors="replace") as f:
                raise Failure(f"quorvel-cli.exe --version failed with {code}: {f.read()}")


def start_server(binaries, network, wine, side, program, folder, cpus):
    address = network.target.address
    # No --exit-on: it serves until stopped, so it is there to be watched
    # until the load has ended.
    words = ["--target", address, "--no-reset", "--no-progress", "--quiet", "--timeout", "120",
             "run"]
    command, env = {
        "Linux": ([binaries.cli, *words, program], own_folders(folder, "cli")),
        "Wine": (["wine", binaries.exe, *words, windows_path(program)], wine.env),
        "Linux file server": ([binaries.parts, "serve", address, program], None),
        "Wine file server": (["wine", binaries.file_server, address, windows_path(program)],
                             wine.env),
    }[side]
    return network.program.start([*pinned(cpus, 1), *command], env=env, stdin=subprocess.DEVNULL,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def seen(target, prefix):
    with target.lock:
        return next((line for line in target.lines if line.startswith(prefix)), None)


def timed_load(binaries, network, wine, side, program, size, checksum, chunk, folder, cleanup,
               cpus):
    target = LoaderTarget(binaries, network, chunk, cleanup, cpus)
    process = start_server(binaries, network, wine, side, program, folder, cpus)
    cleanup.callback(stop, process)
    try:
        target.watch(process.pid)
        # Wine's server is looked at from here as the load begins and ends:
        # a few milliseconds late, on a load of a second or more.
        server_at = {}

        def at(prefix):
            def came():
                if process.poll() is not None and process.returncode != 0:
                    raise Failure(f"the {side} side ended with {process.returncode}")
                return seen(target, prefix)
            line = wait_until(f"the loader's line {prefix}", came, 150)
            if side.startswith("Wine"):
                server_at[prefix] = usage(wine.server.pid)[0]
            return line
        at("[out] Loading ")
        line = at("[out] Loaded ")
        if f": {size} bytes, checksum {checksum:08x}" not in line:
            raise Failure(f"the load through the {side} side went wrong: {line}")
        _, median, p90, longest, elapsed, cpu_ns, _ = target.wait("[reads] ", 10).split()[1:]
        requests = -(-size // chunk) + 4  # the reads, the open, two seeks, the close
        seconds = float(elapsed) / 1e6
        server = (server_at["[out] Loaded "] - server_at["[out] Loading "]
                  if side.startswith("Wine") else None)
        return {"mib_s": size / (1 << 20) / seconds, "us": float(elapsed) / requests,
                "median": float(median), "p90": float(p90), "max": float(longest),
                "cpu": float(cpu_ns) / 1e3 / requests if float(cpu_ns) >= 0 else None,
                "server": server * 1e6 / requests if server is not None else None}
    finally:
        stop(process)
        target.stop()


def show(value, width, unit):
    return f"{value:{width}.1f}{unit}" if value is not None else f"{'-':>{width + len(unit)}}"


def print_results(results, size, repeat):
    print(f"Program load of {size >> 20} MiB, {repeat} rounds, by turns: quorvel-cli on Linux, "
          "quorvel-cli.exe under Wine, and the minimal file server on each; per request the time "
          "(in brackets the loader's wait for a read: median, 90th percentile, longest), the CPU "
          "of the serving process, and under Wine its wineserver's CPU as well")
    for chunk, by_side in results.items():
        for round_index in range(repeat):
            for side in SIDES:
                r = by_side[side][round_index]
                print(f"  {chunk // 1024:2d} KiB #{round_index + 1:<2d} {side:<18}"
                      f"{r['mib_s']:8.1f} MiB/s {r['us']:7.1f} us ({r['median']:6.1f}, "
                      f"{r['p90']:6.1f}, {r['max']:7.1f})  CPU {show(r['cpu'], 6, ' us')}  "
                      f"wineserver {show(r['server'], 6, ' us')}")
    print(f"  MiB/s, medians        Linux   Wine   Wine / Linux (worst round)  goal: at least "
          f"{GOAL:.2f}   file servers: Linux   Wine   Wine / Linux quorvel-cli")
    for chunk, by_side in results.items():
        rate = {side: statistics.median(r["mib_s"] for r in by_side[side]) for side in SIDES}
        worst = min(w["mib_s"] / l["mib_s"] for l, w in zip(by_side["Linux"], by_side["Wine"]))
        ratio = rate["Wine"] / rate["Linux"]
        print(f"  reads of {chunk // 1024:2d} KiB     {rate['Linux']:7.1f} {rate['Wine']:6.1f}   "
              f"{ratio:4.2f} ({worst:4.2f})      {'met' if ratio >= GOAL else 'NOT met':<8}"
              f"                   {rate['Linux file server']:7.1f} "
              f"{rate['Wine file server']:6.1f}   "
              f"{rate['Wine file server'] / rate['Linux']:4.2f}", flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("linux_build", help="the Linux build folder")
    parser.add_argument("windows_build", help="the Windows build folder (build-windows)")
    parser.add_argument("--size-mib", type=int, default=32)
    parser.add_argument("--repeat", type=int, default=5, help="rounds, the sides by turns")
    parser.add_argument("--chunks", default="4096,65536",
                        help="the loader's read sizes in bytes, comma-separated")
    parser.add_argument("--cpus", metavar="LOADER,SERVER",
                        help="keep the loader on one CPU and quorvel-cli with Wine's server on "
                        "another")
    options = parser.parse_args()
    binaries = Binaries(options.linux_build, options.windows_build)
    chunks = [int(c, 0) for c in options.chunks.split(",")]
    cpus = tuple(options.cpus.split(",")) if options.cpus else None
    if cpus is not None and len(cpus) != 2:
        parser.error("--cpus takes two CPUs, the loader's and the servers'")
    size = options.size_mib << 20
    with cleanup_stack() as cleanup:
        folder = tempfile.mkdtemp(prefix="quorvel-windows-bench-")
        cleanup.callback(shutil.rmtree, folder, ignore_errors=True)
        program = write_program(folder, size)
        with open(program, "rb") as f:
            checksum = zlib.crc32(f.read())
        try:
            network = Network(os.path.join(HERE, "..", "scripts"), cleanup)
            wine = Wine(binaries, network, folder, cpus, cleanup)
            results = {chunk: {side: [] for side in SIDES} for chunk in chunks}
            for chunk in chunks:
                for round_index in range(options.repeat):
                    # The order turns round every round, so no side always
                    # follows the same other's leftovers.
                    order = SIDES if round_index % 2 == 0 else SIDES[::-1]
                    for side in order:
                        results[chunk][side].append(timed_load(
                            binaries, network, wine, side, program, size, checksum, chunk,
                            folder, cleanup, cpus))
                    print(f"  reads of {chunk // 1024} KiB, round {round_index + 1} of "
                          f"{options.repeat}", file=sys.stderr, flush=True)
            print_results(results, size, options.repeat)
        except Skip as why:
            print(f"windows_load_bench: skipped ({why})")
            return 77
        except Failure as failure:
            print(f"windows_load_bench: {failure}", file=sys.stderr)
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
