#!/usr/bin/env bash
# The Windows installer that `scripts/windows.sh --package` made, installed
# silently into a new Wine prefix, the window started from where it went and
# an .elf file opened with Quorvel there, run against the simulated target
# (built for Linux by scripts/windows.sh) in network namespaces of their own
# (root); then removed silently, leaving nothing behind. Fails when the
# installer, the zip or the target is not there, and when the run cannot be
# hosted here.
set -euo pipefail
cd "$(dirname "$0")/.."
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build-windows/CMakeCache.txt)
msi=build-windows/quorvel-$version-windows-x64.msi
zip=build-windows/quorvel-$version-windows-x64.zip
sim=build-windows-sim/tools/target-sim/quorvel-target-sim
for needed in "$msi" "$zip" "$sim"; do
    if [[ ! -f $needed ]]; then
        echo "$0: no $needed; run scripts/windows.sh --package first" >&2
        exit 1
    fi
done
exec python3 tests/install/windows_msi_test.py "$msi" "$zip" ui/windows/quorvel.ico "$sim" scripts
