#!/usr/bin/env bash
# Private networks for the simulated target. The console's ports are the same
# numbers as the program's log port, which the program binds on every
# address, so the target needs an address, and a namespace, of its own.
#   scripts/netns.sh up NAME    the namespace NAME for the target, joined to
#                               this machine by a veth pair (the demo: the
#                               program stays on the desktop); prints
#                               "HOST_ADDRESS TARGET_ADDRESS"
#   scripts/netns.sh pair NAME  the namespace NAME for the target and
#                               NAME-program for the program, joined to each
#                               other by a veth pair and to nothing else (the
#                               end-to-end tests: a Quorvel open on the desktop
#                               cannot take their ports); prints
#                               "PROGRAM_ADDRESS TARGET_ADDRESS"
#   scripts/netns.sh down NAME  removes what either made
set -euo pipefail

action=${1:?up, pair or down}
name=${2:?namespace name}
program_namespace="$name-program"
host_if="${name:0:10}-h"
target_if="${name:0:10}-t"
# A /30 of its own per namespace name, so two runs never share addresses.
sum=$(printf '%s' "$name" | cksum | cut -d' ' -f1)
third=$((sum % 250 + 1))
host_address="10.213.${third}.1"
target_address="10.213.${third}.2"

target_side() {
    ip link set "$target_if" netns "$name"
    ip netns exec "$name" ip addr add "$target_address/30" dev "$target_if"
    ip netns exec "$name" ip link set "$target_if" up
    ip netns exec "$name" ip link set lo up
}

case "$action" in
up)
    ip netns add "$name"
    ip link add "$host_if" type veth peer name "$target_if"
    target_side
    ip addr add "$host_address/30" dev "$host_if"
    ip link set "$host_if" up
    echo "$host_address $target_address"
    ;;
pair)
    ip netns add "$name"
    ip netns add "$program_namespace"
    ip link add "$host_if" type veth peer name "$target_if"
    target_side
    ip link set "$host_if" netns "$program_namespace"
    ip netns exec "$program_namespace" ip addr add "$host_address/30" dev "$host_if"
    ip netns exec "$program_namespace" ip link set "$host_if" up
    ip netns exec "$program_namespace" ip link set lo up
    echo "$host_address $target_address"
    ;;
down)
    # Removing a namespace removes the veth end in it, and with it the peer.
    ip link del "$host_if" 2>/dev/null || true
    ip netns del "$program_namespace" 2>/dev/null || true
    ip netns del "$name" 2>/dev/null || true
    ;;
*)
    echo "usage: $0 up|pair|down NAME" >&2
    exit 2
    ;;
esac
