#!/usr/bin/env bash
# The Windows zip that `scripts/windows.sh --package` made, unpacked into a
# new Wine prefix and run from there: `--version`, then one run against the
# simulated target (built for Linux by scripts/windows.sh), in network
# namespaces of their own (root). Fails when the zip or the target is not
# there, and when the run cannot be hosted here.
set -euo pipefail
cd "$(dirname "$0")/.."
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build-windows/CMakeCache.txt)
zip=build-windows/quorvel-$version-windows-x64.zip
sim=build-windows-sim/tools/target-sim/quorvel-target-sim
for needed in "$zip" "$sim"; do
    if [[ ! -f $needed ]]; then
        echo "$0: no $needed; run scripts/windows.sh --package first" >&2
        exit 1
    fi
done
exec python3 tests/install/windows_zip_test.py "$zip" "$sim" scripts
