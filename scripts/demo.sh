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

# Only the namespace needs root. Run through sudo, everything else runs as the
# user who called it, so nothing of theirs (the build folder above all) ends
# up owned by root and in the way of their next build.
user=""
if [[ -n "${SUDO_USER:-}" && "$SUDO_USER" != root ]]; then
    user=$SUDO_USER
fi
as_user() {
    if [[ -n "$user" ]]; then
        runuser -u "$user" -- "$@"
    else
        "$@"
    fi
}

scripts/deps.sh test
# A build folder of its own: scripts/run.sh configures build/ without the
# tests, and so without the simulated target.
as_user cmake -S . -B build-demo -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVEL_TESTS=ON >/dev/null
as_user cmake --build build-demo --target quorvel quorvel-target-sim

name="qvdemo$$"
work=$(as_user mktemp -d)
sim_pid=""
cleanup() {
    if [[ -n "$sim_pid" ]]; then
        kill "$sim_pid" 2>/dev/null || true
        wait "$sim_pid" 2>/dev/null || true
    fi
    scripts/netns.sh down "$name"
    rm -rf "$work"
}
trap cleanup EXIT
addresses=$(scripts/netns.sh up "$name")
read -r host_address target_address <<<"$addresses"

ip netns exec "$name" ./build-demo/tools/target-sim/quorvel-target-sim \
    --address "$target_address" --host "$host_address" >"$work/target.log" 2>&1 &
sim_pid=$!

as_user mkdir -p "$work/config/quorvel" "$work/files"
printf '[SOFTWARE\\QUORVEL]\nResetForElfIrx=dword:00000001\nClearLog=dword:00000000\nPS2IP=sz:%s\n' \
    "$target_address" | as_user tee "$work/config/quorvel/settings.ini" >/dev/null
head -c 200000 /dev/urandom | as_user tee "$work/files/demo.elf" >/dev/null
head -c 20000 /dev/urandom | as_user tee "$work/files/module.irx" >/dev/null

cat <<TXT
Simulated target at $target_address (its log: $work/target.log).
Programs to run: $work/files/demo.elf and $work/files/module.irx
Close the Quorvel window to end the demo; everything is removed afterwards.
TXT
XDG_CONFIG_HOME="$work/config" as_user ./build-demo/ui/quorvel
