#!/usr/bin/env python3
"""End to end: the namespaces every end-to-end test runs in lead nowhere
but to each other. From either side, a send to an address outside their /30
fails at once with "Network is unreachable", while the peer is reached.

usage: no_route_test.py SCRIPTS_DIR
Exits 0 when every step passed, 77 when the machine cannot host the run
(no root, no namespace), 1 on a failure."""
import sys
import traceback

from harness import SKIP, Network, Skip, cleanup_stack, step
from no_route import expect_no_route_out


def main():
    scripts = sys.argv[1]
    with cleanup_stack() as cleanup:
        try:
            network = Network(scripts, cleanup)
        except Skip as why:
            print(f"SKIPPED: {why}")
            return SKIP
        try:
            for side, namespace, other, peer in (
                    ("program", network.program, "target", network.target),
                    ("target", network.target, "program", network.program)):
                step(f"the {side}'s namespace reaches the {other}'s alone")
                expect_no_route_out(namespace, namespace.address, peer.address)
        except Exception:
            traceback.print_exc()
            return 1
        print("no route: every step passed")
        return 0


if __name__ == "__main__":
    sys.exit(main())
