#!/usr/bin/env bash
# Installs the Debian packages Quorvel needs to build, run and test, when any
# are missing. Usage: scripts/deps.sh [run|test|package]
#   run      build and start it (scdoc: configuring makes the manual pages)
#   test     the whole test suite, which also reads what an install puts in place
#            with the shells and the desktop's own tools
#   package  build the Debian package and check it with lintian
set -euo pipefail

# fonts-liberation2: the dialogs are laid out for Liberation Sans; the fallback
# font is wider and clips their texts.
run_packages=(cmake ninja-build g++ pkg-config libcli11-dev libre2-dev qt6-base-dev qt6-svg-dev libgl-dev fonts-dejavu-core fonts-liberation2
    scdoc)
test_packages=(libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth xdotool x11-utils imagemagick iproute2 python3
    clang-14 libclang-rt-14-dev llvm-14
    man-db bash-completion fish zsh desktop-file-utils appstream shared-mime-info xdg-utils libglib2.0-bin)
# xdg-utils and gio: the installed package is asked what the desktop makes of
# a console ELF and of a native executable.
package_packages=(dpkg-dev file lintian man-db python3 xdg-utils libglib2.0-bin shared-mime-info
    desktop-file-utils)

case "${1:-run}" in
run) packages=("${run_packages[@]}") ;;
test) packages=("${run_packages[@]}" "${test_packages[@]}") ;;
package) packages=("${run_packages[@]}" "${package_packages[@]}") ;;
*)
    echo "usage: $0 [run|test|package]" >&2
    exit 2
    ;;
esac

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

if [[ $(id -u) -eq 0 ]]; then
    as_root=()
elif command -v sudo >/dev/null 2>&1; then
    as_root=(sudo)
else
    cat >&2 <<TXT
Quorvel needs Debian packages that are not installed: ${missing[*]}
Installing them needs root, and sudo is not installed. Run as root:
    apt-get update && apt-get install --no-install-recommends ${missing[*]}
then run $0 again (or install sudo and give this user the right to use it).
TXT
    exit 1
fi

echo "Installing: ${missing[*]}"
# sudo resets the environment, so the variable is handed to apt-get through env.
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
