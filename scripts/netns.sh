#!/usr/bin/env bash
# Private networks for the simulated target and the program that talks to it.
# The console's ports are the same numbers as the program's log port, which
# the program binds on every address, so the target needs an address, and a
# namespace, of its own. The program gets one too, joined to the target's
# alone: a Quorvel open on the desktop cannot take its ports, and an address
# typed wrong goes nowhere, since no route leads out of either namespace.
#   scripts/netns.sh pair NAME  the namespace NAME for the target and
#                               NAME-program for the program, joined to each
#                               other by a veth pair and to nothing else (the
#                               demo and the end-to-end tests); prints
#                               "PROGRAM_ADDRESS TARGET_ADDRESS"
#   scripts/netns.sh down NAME  removes what pair made
set -euo pipefail

action=${1:?pair or down}
name=${2:?namespace name}
program_namespace="$name-program"
program_if="${name:0:10}-h"
target_if="${name:0:10}-t"
# A /30 of its own per namespace name, so two runs never share addresses.
sum=$(printf '%s' "$name" | cksum | cut -d' ' -f1)
third=$((sum % 250 + 1))
program_address="10.213.${third}.1"
target_address="10.213.${third}.2"

# Each end is configured inside its namespace, so the machine's own network
# never holds an address of the pair, not even for a moment.
configure() {
    local namespace=$1 interface=$2 address=$3
    ip link set "$interface" netns "$namespace"
    ip netns exec "$namespace" ip addr add "$address/30" dev "$interface"
    ip netns exec "$namespace" ip link set "$interface" up
    ip netns exec "$namespace" ip link set lo up
}

case "$action" in
pair)
    ip netns add "$name"
    ip netns add "$program_namespace"
    ip link add "$program_if" type veth peer name "$target_if"
    configure "$name" "$target_if" "$target_address"
    configure "$program_namespace" "$program_if" "$program_address"
    echo "$program_address $target_address"
    ;;
down)
    # Removing a namespace removes the veth end in it, and with it the peer.
    ip link del "$program_if" 2>/dev/null || true
    ip netns del "$program_namespace" 2>/dev/null || true
    ip netns del "$name" 2>/dev/null || true
    ;;
*)
    echo "usage: $0 pair|down NAME" >&2
    exit 2
    ;;
esac
