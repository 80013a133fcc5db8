#!/usr/bin/env bash
# Builds the Debian package of Quorvel with CPack and checks it with lintian.
#   scripts/package.sh            build-deb/quorvel_VERSION_ARCH.deb, lintian-clean of errors
#   scripts/package.sh --install  then installs it with dpkg, runs the programs from
#                                 /usr/bin, removes it and checks that nothing is left
#                                 (root, or sudo)
# The package holds the program alone, built with Debian's hardening flags in
# a build folder of its own (build-deb/, tests off), so it never waits for or
# disturbs the test builds.
set -euo pipefail
cd "$(dirname "$0")/.."

case "${1:-}" in
"" | --install) ;;
*)
    sed -n '2,9p' "$0" >&2
    exit 2
    ;;
esac

scripts/deps.sh package
# Every hardening feature, immediate binding included.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
# CMake reads no CPPFLAGS: the preprocessor's flags go with the compiler's.
cmake --preset deb \
    -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)" \
    -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" >/dev/null
cmake --build --preset deb
rm -f build-deb/quorvel_*.deb
(cd build-deb && cpack -G DEB >/dev/null)
deb=$(echo build-deb/quorvel_*.deb)
echo "package: $deb"
dpkg-deb --info "$deb" | sed -n '/Package:/,$p'

# Warnings are reported; the ones that remain are explained in README.
lintian --fail-on error "$deb"

[[ "${1:-}" == --install ]] || exit 0
exec scripts/package-check.sh "$deb"
