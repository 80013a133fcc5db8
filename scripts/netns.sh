#!/usr/bin/env bash
# A private network for the simulated target: a namespace joined to this
# machine by a veth pair. The console's ports are the same numbers as the
# program's log port, so the target needs an address of its own.
#   scripts/netns.sh up NAME    creates it and prints "HOST_ADDRESS TARGET_ADDRESS"
#   scripts/netns.sh down NAME  removes it
set -euo pipefail

action=${1:?up or down}
name=${2:?namespace name}
host_if="${name:0:10}-h"
target_if="${name:0:10}-t"
# A /30 of its own per namespace name, so two runs never share addresses.
sum=$(printf '%s' "$name" | cksum | cut -d' ' -f1)
third=$(( sum % 250 + 1 ))
host_address="10.213.${third}.1"
target_address="10.213.${third}.2"

case "$action" in
up)
    ip netns add "$name"
    ip link add "$host_if" type veth peer name "$target_if"
    ip link set "$target_if" netns "$name"
    ip addr add "$host_address/30" dev "$host_if"
    ip link set "$host_if" up
    ip netns exec "$name" ip addr add "$target_address/30" dev "$target_if"
    ip netns exec "$name" ip link set "$target_if" up
    ip netns exec "$name" ip link set lo up
    echo "$host_address $target_address"
    ;;
down)
    ip link del "$host_if" 2>/dev/null || true
    ip netns del "$name" 2>/dev/null || true
    ;;
*)
    echo "usage: $0 up|down NAME" >&2
    exit 2
    ;;
esac
