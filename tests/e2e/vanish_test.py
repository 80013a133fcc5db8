#!/usr/bin/env python3
"""End to end: a console that goes away without a word. The target's
namespace loses its link while quorvel-cli is connected and no request is
under way; the request connection's watch notices within seconds. A run
ends with exit status 3 at once, whether it owns the link or is attached to
a serve that does; a serve says so and connects again once the link is
back. An idle connection whose target is there is left alone.

usage: vanish_test.py QUORVEL_CLI TARGET_SIM SCRIPTS_DIR
Exits 0 when every step passed, 77 when the machine cannot host the run
(no root, no namespace), 1 on a failure."""
import contextlib
import re
import statistics
import sys
import time

from cli_fixture import Run, expect_exit, program_bytes
from harness import Failure, expect, run_scenario, step, stop, wait_until

# The watch's span: a probe after 1 s of quiet, then one a second, the
# connection given up 4 s after the target last answered.
WATCH_SPAN = 4.0
# What a run may take beyond the span to see it and end.
SLACK = 2.5
# A console that vanishes is told within this, as the median of the tries.
GOAL = 5.0
STOPPED = "The console stopped answering; reconnecting..."
# The median of this many tries is what counts: one probe may be lost.
TRIES = 5


@contextlib.contextmanager
def cut(namespace):
    """Takes the namespace's end of the veth pair down: the target is gone
    from the network, though its program still runs."""
    shown = namespace.run(["ip", "-o", "link", "show"], timeout=10).stdout
    found = re.search(r"^\d+:\s+([^:@\s]+)(@\S+)?:.*link/ether", shown, re.M)
    if not found:
        raise Failure(f"no veth end in the target's namespace:\n{shown}")
    device = found.group(1)
    namespace.run(["ip", "link", "set", device, "down"], timeout=10, check=True)
    try:
        yield
    finally:
        namespace.run(["ip", "link", "set", device, "up"], timeout=10, check=True)


def finished(cli, last_line, timeout=15):
    wait_until("the run's program to finish on the target",
               lambda: last_line in cli.stdout(), timeout)


def runs_end(run, attached=False):
    """`attached`: each run is attached to a serve that owns the link, which
    stays and connects again for the next."""
    if attached:
        step("a run attached to the owner of the link ends alike when its console goes away")
        mark = run.target.mark()
        owner = run.start(["--timeout", "300", "serve"])
        # A run started before the serve holds the link would not attach to it.
        run.target.wait_line("[conn] request connection accepted", 15, mark)
    else:
        step("a run whose console goes away ends with status 3 within the watch's span")
    elf = run.file("vanish.elf", program_bytes(4000, 3))
    took = []
    for attempt in range(TRIES):
        cli = run.start(["--no-reset", "--timeout", "60", "run", elf])
        if attached:
            wait_until("the run to attach", lambda: "attached to quorvel-cli serve" in cli.stderr(),
                       10)
        finished(cli, "vanish.elf finished", 30 if attached else 15)
        # Nothing is under way: the target has closed the file and prints no more.
        time.sleep(0.5)
        with cut(run.network.target):
            began = time.monotonic()
            code = cli.wait(WATCH_SPAN + SLACK + 5)
            took.append(time.monotonic() - began)
        out, err = cli.stdout(), cli.stderr()
        expect_exit(f"try {attempt + 1}", code, 3, out, err)
        expect(f"try {attempt + 1}: stderr does not say the console stopped answering",
               STOPPED in err.splitlines() and "stopped answering: the run ended" in err, err)
        if attached:
            expect(f"try {attempt + 1}: the owner ended with the run's console",
                   owner.process.poll() is None and STOPPED in owner.stderr(), owner.stderr())
    median = statistics.median(took)
    print(f"{'attached ' if attached else ''}run ended {', '.join(f'{t:.1f}' for t in took)} s after the cut, median {median:.1f} s")
    expect(f"the run took {median:.1f} s (median) to end, more than {GOAL} s", median <= GOAL)
    if attached:
        stop(owner.process)


def idle_kept(run):
    step("an idle connection to a target that is there stays up")
    cli = run.start(["--timeout", "12", "serve"])
    wait_until("the serve to be online", lambda: "[conn]" in run.target.text(), 10)
    code = cli.wait(20)
    err = cli.stderr()
    expect_exit("serve --timeout 12", code, 124, cli.stdout(), err)
    expect("an idle, answering target was taken for gone", STOPPED not in err, err)


def serve_reconnects(run):
    step("a serve says so and connects again once the console is back")
    cli = run.start(["--timeout", "40", "serve"])
    mark = run.target.mark()
    wait_until("the serve to connect", lambda: any(
        line.startswith("[conn]") for line in run.target.since(mark)), 10)
    time.sleep(0.5)
    with cut(run.network.target):
        wait_until("the serve to notice", lambda: STOPPED in cli.stderr(),
                   WATCH_SPAN + SLACK)
        expect("the serve ended with its console", cli.process.poll() is None, cli.stderr())
    back = run.target.mark()
    wait_until("a new request connection", lambda: any(
        line.startswith("[conn] ") and "closed" not in line for line in run.target.since(back)),
               20)
    run.target.say("back again")
    wait_until("the target's text after the reconnect", lambda: "back again" in cli.stdout(), 10)


def scenario(cli, target_sim, scripts, cleanup, seen):
    run = Run(cli, target_sim, scripts, cleanup)
    seen["target"] = run.target
    idle_kept(run)
    runs_end(run)
    runs_end(run, attached=True)
    serve_reconnects(run)


if __name__ == "__main__":
    sys.exit(run_scenario("vanish", scenario, *sys.argv[1:4]))
