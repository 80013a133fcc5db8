#!/usr/bin/env bash
# Builds Quorvel with its tests and runs them all. With --sanitize, the same
# in the AddressSanitizer and UndefinedBehaviorSanitizer build.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh test
preset=default
[[ "${1:-}" == "--sanitize" ]] && preset=asan
cmake --preset "$preset" -DQUORVEL_TESTS=ON >/dev/null
cmake --build --preset "$preset"
ctest --preset "$preset" -j2
