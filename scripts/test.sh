#!/usr/bin/env bash
# Builds Quorvel with its tests and runs them all.
#   scripts/test.sh             the normal build
#   scripts/test.sh --sanitize  the AddressSanitizer and UndefinedBehaviorSanitizer build
#   scripts/test.sh --core      the core and the command line alone, with Qt neither
#                               needed nor looked for
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh test
case "${1:-}" in
"") preset=default ;;
--sanitize) preset=asan ;;
--core) preset=core ;;
*)
    echo "usage: $0 [--sanitize|--core]" >&2
    exit 2
    ;;
esac
# Warnings are errors here, for the project's own code; a user's build with
# another compiler only warns.
cmake --preset "$preset" -DQUORVEL_TESTS=ON -DCMAKE_COMPILE_WARNING_AS_ERROR=ON >/dev/null
cmake --build --preset "$preset"
ctest --preset "$preset" -j2
