#!/usr/bin/env bash
# Quorvel against the simulated target, for trying it without a console.
# The target gets a network namespace of its own (root is needed for that),
# since its ports are the same numbers as the port Quorvel binds for the
# target's text output; the window gets another, joined to the target's and
# to nothing else, so an address typed wrong in the preferences reaches no
# machine on any network.
#   sudo -E scripts/demo.sh                 builds in build-demo/ and starts
#   sudo -E scripts/demo.sh --built DIR     starts what DIR holds, built with
#                                           the tests (the simulated target)
set -euo pipefail
built=""
if [[ "${1:-}" == --built ]]; then
    built=$(realpath "${2:?--built needs a build folder}")
elif [[ $# -gt 0 ]]; then
    echo "usage: $0 [--built BUILD_DIR]" >&2
    exit 2
fi
cd "$(dirname "$0")/.."
if [[ $(id -u) -ne 0 ]]; then
    echo "The demo creates network namespaces and needs root: sudo -E $0" >&2
    exit 1
fi
if [[ -z "${DISPLAY:-}" ]]; then
    echo "The demo opens Quorvel's window and needs a display (DISPLAY is not set)." >&2
    exit 1
fi

# Only the namespaces need root. Run through sudo, everything else runs as the
# user who called it, so nothing of theirs (the build folder above all) ends
# up owned by root and in the way of their next build.
as_caller=()
if [[ -n "${SUDO_USER:-}" && "$SUDO_USER" != root ]]; then
    as_caller=(runuser -u "$SUDO_USER" --)
fi
as_user() {
    "${as_caller[@]}" "$@"
}

if [[ -z "$built" ]]; then
    scripts/deps.sh test
    # A build folder of its own: scripts/run.sh configures build/ without the
    # tests, and so without the simulated target.
    as_user cmake -S . -B build-demo -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVEL_TESTS=ON >/dev/null
    as_user cmake --build build-demo --target quorvel quorvel-target-sim
    built=$PWD/build-demo
fi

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
addresses=$(scripts/netns.sh pair "$name")
read -r program_address target_address <<<"$addresses"

ip netns exec "$name" "$built/tools/target-sim/quorvel-target-sim" \
    --address "$target_address" --host "$program_address" >"$work/target.log" 2>&1 &
sim_pid=$!

as_user mkdir -p "$work/config/quorvel" "$work/files"
printf '[SOFTWARE\\QUORVEL]\nResetForElfIrx=dword:00000001\nClearLog=dword:00000000\nPS2IP=sz:%s\n' \
    "$target_address" | as_user tee "$work/config/quorvel/settings.ini" >/dev/null
head -c 200000 /dev/urandom | as_user tee "$work/files/demo.elf" >/dev/null
head -c 20000 /dev/urandom | as_user tee "$work/files/module.irx" >/dev/null

cat <<TXT
Simulated target at $target_address (its log: $work/target.log).
The window runs in the network namespace $name-program, where only
$program_address/30 leads anywhere: to the simulated target.
Programs to run: $work/files/demo.elf and $work/files/module.irx
Close the Quorvel window to end the demo; everything is removed afterwards.
TXT
# The display's and the desktop's sockets are reached by their paths, which
# every network namespace shares: X clients fall back to the socket file in
# /tmp/.X11-unix when the X server's abstract socket, which belongs to the
# machine's own namespace, cannot be seen; Wayland and the session bus live
# in XDG_RUNTIME_DIR.
XDG_CONFIG_HOME="$work/config" ip netns exec "$name-program" "${as_caller[@]}" "$built/ui/quorvel"
