#!/usr/bin/env python3
"""End to end: a quorvel-cli run that owns the link, and an attached
quorvel-cli run that takes the target from it. The owner's run ends with 6,
naming who took the target, never with 0 on the other run's text; the run
that took the target is still served to its end. No window is involved.

usage: run_owner_taken_test.py QUORVEL_CLI TARGET_SIM SCRIPTS_DIR
Exits 0 when every step passed, 77 when the machine cannot host the run
(no root, no namespace), 1 on a failure."""
import sys

from cli_fixture import Run
from harness import run_scenario
from shared_commands_test import taken_runs


def scenario(quorvel_cli, target_sim, scripts, cleanup, seen):
    run = Run(quorvel_cli, target_sim, scripts, cleanup)
    seen["target"] = run.target
    taken_runs(run, "quorvel-cli run", "owned")


def main():
    quorvel_cli, target_sim, scripts = sys.argv[1:4]
    return run_scenario("run_owner_taken", scenario, quorvel_cli, target_sim, scripts)


if __name__ == "__main__":
    sys.exit(main())
