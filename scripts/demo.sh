#!/usr/bin/env bash
# Quorvel against the simulated target, for trying it without a console.
# The target gets a network namespace of its own (root is needed for that),
# since its ports are the same numbers as the port Quorvel binds for the
# target's text output.
set -euo pipefail
cd "$(dirname "$0")/.."
if [[ $(id -u) -ne 0 ]]; then
    echo "The demo creates a network namespace and needs root: sudo -E $0" >&2
    exit 1
fi
if [[ -z "${DISPLAY:-}" ]]; then
    echo "The demo opens Quorvel's window and needs a display (DISPLAY is not set)." >&2
    exit 1
fi
scripts/deps.sh test
cmake --preset default >/dev/null
cmake --build --preset default --target quorvel quorvel-target-sim

name="qvdemo$$"
work=$(mktemp -d)
sim_pid=""
cleanup() {
    if [[ -n "$sim_pid" ]]; then kill "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true; fi
    scripts/netns.sh down "$name"
    rm -rf "$work"
}
trap cleanup EXIT
read -r host_address target_address < <(scripts/netns.sh up "$name")

ip netns exec "$name" ./build/tools/target-sim/quorvel-target-sim \
    --address "$target_address" --host "$host_address" >"$work/target.log" 2>&1 &
sim_pid=$!

mkdir -p "$work/config/quorvel" "$work/files"
printf '[SOFTWARE\\QUORVEL]\nResetForElfIrx=dword:00000001\nClearLog=dword:00000000\nPS2IP=sz:%s\n' \
    "$target_address" >"$work/config/quorvel/settings.ini"
head -c 200000 /dev/urandom >"$work/files/demo.elf"
head -c 20000 /dev/urandom >"$work/files/module.irx"

cat <<TXT
Simulated target at $target_address (its log: $work/target.log).
Programs to run: $work/files/demo.elf and $work/files/module.irx
Close the Quorvel window to end the demo; everything is removed afterwards.
TXT
XDG_CONFIG_HOME="$work/config" ./build/ui/quorvel
