"""Program loads served across the network namespaces by quorvel-cli, by the
window (the real quorvel, offscreen) and by the minimal file server, by
turns, each timed by the same simulated loader: bench/cli_bench.py prints
them. A slow mode shows as itself in the spread of the loader's waits for
its reads, not only as a lower mean."""
import os
import statistics
import subprocess
import threading

from harness import Failure, stop, wait_until

SERVERS = ("quorvel-cli", "window", "file server")
TIME_GOAL = 1.25  # time per request, at most this times the file server's
CPU_GOAL = 1.5    # CPU per request, median of the per-run ratios


def pinned(cpus, which):
    """The command prefix that keeps a process on the CPU `cpus` names for
    the loader (0) or the server (1); none when `cpus` is None. taskset runs
    the command in place of itself, so the process stays the one started."""
    return [] if cpus is None else ["taskset", "-c", str(cpus[which])]


class LoaderTarget:
    """The timing loader (quorvel_cli_bench_parts target) in the target's
    namespace, each line it prints kept in order."""

    def __init__(self, binaries, network, chunk, cleanup, cpus=None):
        self.process = network.target.start(
            [*pinned(cpus, 0), binaries.parts, "target", network.target.address,
             network.program.address, str(chunk), "600"],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        cleanup.callback(stop, self.process)
        self.lines, self.lock = [], threading.Lock()
        threading.Thread(target=self.read, daemon=True).start()
        self.wait("[sim] ready", 10)

    def read(self):
        for line in self.process.stdout:
            with self.lock:
                self.lines.append(line.rstrip("\n"))

    def wait(self, prefix, timeout, server=None):
        """The first line that begins with `prefix`; `server`, when given, is
        the process whose end would mean the line never comes."""
        def seen():
            if self.process.poll() is not None:
                raise Failure(f"the timing loader ended: {self.process.stderr.read()}")
            if server is not None and server.poll() is not None and server.returncode != 0:
                raise Failure(f"{server.args[-2:]} ended with status {server.returncode}")
            with self.lock:
                return next((line for line in self.lines if line.startswith(prefix)), None)
        return wait_until(f'the loader\'s line "{prefix}..."', seen, timeout)

    def watch(self, pid):
        """The loader reads this process's CPU and sleeps itself, as the load
        begins and ends: a look from here would come too late."""
        self.process.stdin.write(f"watch {pid}\n")
        self.process.stdin.flush()

    def stop(self):
        stop(self.process)


def own_folders(folder, name):
    """An environment with configuration and runtime folders of `name`'s own:
    another Quorvel on this machine would otherwise be the owner it hands
    its run to, and the load would go to that one's target."""
    config = os.path.join(folder, f"{name}-config")
    runtime = os.path.join(folder, f"{name}-runtime")
    os.makedirs(os.path.join(config, "quorvel"), exist_ok=True)
    os.makedirs(runtime, mode=0o700, exist_ok=True)
    env = {key: value for key, value in os.environ.items() if key != "QUORVEL_TARGET"}
    env.update(XDG_CONFIG_HOME=config, XDG_RUNTIME_DIR=runtime)
    return env


def window_settings(folder, target):
    """The window's own folders, its settings this target and no reset
    before a run, as on a first run otherwise."""
    env = own_folders(folder, "window")
    with open(os.path.join(env["XDG_CONFIG_HOME"], "quorvel", "settings.ini"), "w") as f:
        f.write("[SOFTWARE\\QUORVEL]\nResetForElfIrx=dword:00000000\nClearLog=dword:00000000\n"
                f"PS2IP=sz:{target}\n")
    env["QT_QPA_PLATFORM"] = "offscreen"
    return env


def serve_with(binaries, network, server, program, folder, cpus=None):
    """Starts `server` on the program's side; its process."""
    if server == "quorvel-cli":
        # No --exit-on: it serves on until stopped, so it is still there to
        # be measured when the load has ended.
        command = [binaries.cli, "--target", network.target.address, "--no-reset",
                   "--no-progress", "--quiet", "--timeout", "120", "run", program]
        env = own_folders(folder, "cli")
    elif server == "window":
        command = [binaries.window, program]
        env = window_settings(folder, network.target.address)
    else:
        command = [binaries.parts, "serve", network.target.address, program]
        env = None
    return network.program.start([*pinned(cpus, 1), *command], env=env, stdin=subprocess.DEVNULL,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def timed_load(binaries, network, server, program, size, chunk, folder, cleanup, cpus=None):
    """One load of `program`: a dict of time, CPU and wake-ups per request
    and the spread of the loader's waits for its reads."""
    target = LoaderTarget(binaries, network, chunk, cleanup, cpus)
    process = serve_with(binaries, network, server, program, folder, cpus)
    cleanup.callback(stop, process)
    try:
        # It starts up, connects and asks for the run first: well before the
        # load begins.
        target.watch(process.pid)
        requests = -(-size // chunk) + 4  # the reads, the open, two seeks, the close
        try:
            line = target.wait("[out] Loaded ", 150, process)
        except Failure as failure:
            raise Failure(f"the load through the {server} in reads of {chunk} bytes: {failure}")
        if f": {size} bytes" not in line:
            raise Failure(f"the load through the {server} went wrong: {line}")
        _, median, p90, longest, elapsed, cpu_ns, sleeps = target.wait("[reads] ", 10).split()[1:]
        cpu_ns, sleeps = float(cpu_ns), int(sleeps)
        if cpu_ns < 0:
            raise Failure(f"the loader could not watch the {server}")
        if server == "file server" and process.wait(timeout=30) != 0:
            raise Failure("the file server failed")
        return {"us": float(elapsed) / requests, "median": float(median), "p90": float(p90),
                "max": float(longest),
                "cpu": cpu_ns / 1e3 / requests, "wakes": sleeps / requests,
                "mib_s": size / (1 << 20) / (float(elapsed) / 1e6)}
    finally:
        stop(process)
        target.stop()


def run_loads(binaries, network, program, size, chunks, repeat, folder, cleanup, log, cpus=None):
    """Every size `repeat` times, the servers by turns within each round;
    `cpus`, when given, the loader's CPU and the servers'."""
    servers = [s for s in SERVERS if s != "window" or binaries.window]
    results = {chunk: {server: [] for server in servers} for chunk in chunks}
    for chunk in chunks:
        for run in range(repeat):
            for server in servers:
                results[chunk][server].append(timed_load(binaries, network, server, program,
                                                         size, chunk, folder, cleanup, cpus))
            log(f"  timed reads of {chunk // 1024} KiB, round {run + 1} of {repeat}")
    return results


def print_loads(results, size, repeat):
    print(f"Program loads of {size >> 20} MiB across the namespaces, {repeat} rounds, the servers "
          "by turns: per request the time (in brackets the loader's wait for a read: median, "
          "90th percentile, longest), CPU of the serving process, and wake-ups of its main thread; the "
          "ratios are to the file server of the same round")
    for chunk, by_server in results.items():
        server_runs = by_server["file server"]
        for name, runs in by_server.items():
            for index, (r, s) in enumerate(zip(runs, server_runs), start=1):
                ratios = "" if name == "file server" else (
                    f"   ratios {r['us'] / s['us']:4.2f}, {r['cpu'] / s['cpu']:4.2f}")
                print(f"  {chunk // 1024:2d} KiB #{index:<2d} {name:<12} {r['us']:7.1f} us "
                      f"({r['median']:6.1f}, {r['p90']:6.1f}, {r['max']:7.1f})  "
                      f"CPU {r['cpu']:6.1f} us  {r['wakes']:5.2f} wake-ups{ratios}")
        for name, runs in by_server.items():
            if name == "file server":
                continue
            time_ratios = [r["us"] / s["us"] for r, s in zip(runs, server_runs)]
            cpu_ratio = statistics.median(r["cpu"] / s["cpu"] for r, s in zip(runs, server_runs))
            slow = sum(r["median"] > TIME_GOAL * s["median"] for r, s in zip(runs, server_runs))
            print(f"  {chunk // 1024:2d} KiB {name}: CPU ratio {cpu_ratio:.2f} (median; goal at "
                  f"most {CPU_GOAL:.2f}), worst time ratio {max(time_ratios):.2f} (goal at most "
                  f"{TIME_GOAL:.2f}), {slow} of {len(runs)} with the median read beyond "
                  f"{TIME_GOAL:.2f} x the file server's")
