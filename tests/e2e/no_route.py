"""Whether a network namespace leads anywhere but to its peer: no route out,
so a send to any other address fails at once in the kernel, before a packet
exists. Nothing is sent until the routes have been read and found closed:
a namespace that leads out must not be proved so with a real packet."""
import ipaddress
import subprocess
import sys

from harness import Failure, expect

# The first-run default address, someone's console on someone's network;
# and another private address, of the kind a typing slip gives.
OUTSIDE = ("192.168.0.10", "10.0.0.1")
# Well under any round trip: the refusal comes from the routing table.
AT_ONCE = 0.5

PROBE = """
import errno, socket, sys, time
kind, address = sys.argv[1], sys.argv[2]
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM if kind == "udp" else socket.SOCK_STREAM)
s.settimeout(5)
began = time.monotonic()
try:
    if kind == "udp":
        s.sendto(b"probe", (address, 9))
    else:
        s.connect((address, 9))
    result = "sent"
except OSError as e:
    result = errno.errorcode.get(e.errno, str(e.errno))
print(result, time.monotonic() - began)
"""


class Entered:
    """The network namespace a running process is in, whatever made it."""

    def __init__(self, pid):
        self.pid = pid

    def run(self, args, timeout=30, **kwargs):
        return subprocess.run(["nsenter", "-t", str(self.pid), "-n", "--", *args],
                              capture_output=True, text=True, timeout=timeout, **kwargs)


def routes(namespace, family):
    listed = namespace.run(["ip", family, "route", "show", "table", "main"], timeout=10)
    expect(f"ip {family} route failed", listed.returncode == 0, listed.stderr)
    return listed.stdout.splitlines()


def expect_routes_closed(namespace, own_address, prefix=30):
    """The main table holds the link's own /30 and IPv6 link-local routes,
    nothing else: no default route, no route through another machine."""
    link = ipaddress.ip_network(f"{own_address}/{prefix}", strict=False)
    four, six = routes(namespace, "-4"), routes(namespace, "-6")
    expect(f"the IPv4 routes lead further than {link}",
           [line.split()[0] for line in four] == [str(link)], "\n".join(four))
    expect("the IPv6 routes lead further than the link",
           all(line.startswith("fe80::/64 ") for line in six), "\n".join(six))


def probe(namespace, kind, address):
    """What a send from the namespace gets: "sent" or the error's name, and
    how long it took."""
    result = namespace.run([sys.executable, "-c", PROBE, kind, address], timeout=20)
    expect(f"the {kind} probe to {address} failed to run", result.returncode == 0, result.stderr)
    outcome, seconds = result.stdout.split()
    return outcome, float(seconds)


def expect_no_route_out(namespace, own_address, peer_address):
    expect_routes_closed(namespace, own_address)
    # The probe can send at all: to the peer, UDP goes out and TCP is
    # answered, by a refusal if nothing listens.
    for kind, allowed in (("udp", {"sent"}), ("tcp", {"sent", "ECONNREFUSED"})):
        outcome, _ = probe(namespace, kind, peer_address)
        expect(f"a {kind} send to the peer {peer_address} got {outcome}", outcome in allowed)
    for address in OUTSIDE:
        for kind in ("udp", "tcp"):
            outcome, seconds = probe(namespace, kind, address)
            if outcome != "ENETUNREACH" or seconds > AT_ONCE:
                raise Failure(f"a {kind} send to {address} got {outcome} after {seconds:.3f} s, "
                              "not ENETUNREACH at once")


def no_route_count(pid):
    """The kernel's count of sends refused for want of a route, in the
    process's network namespace."""
    with open(f"/proc/{pid}/net/snmp") as f:
        names, values = [line.split() for line in f if line.startswith("Ip:")][:2]
    return int(values[names.index("OutNoRoutes")])
