#!/usr/bin/env bash
# Installs a Quorvel package with dpkg, runs the programs from /usr/bin,
# removes the package and checks that nothing of it is left: no file, no
# folder of its own, no MIME type or desktop entry in the desktop's caches.
# usage: scripts/package-check.sh build-deb/quorvel_VERSION_ARCH.deb
set -euo pipefail
deb=${1:?the .deb file}

as_root=()
if [[ $(id -u) -ne 0 ]]; then
    as_root=(sudo)
fi
fail() {
    echo "package-check: $*" >&2
    exit 1
}

# Minimal images tell dpkg to leave manual pages out; these are checked.
"${as_root[@]}" dpkg --path-include='/usr/share/man/man1/quorvel*' -i "$deb"
# A failed check must not leave the package on the machine.
trap '"${as_root[@]}" dpkg -r quorvel >/dev/null 2>&1 || true' EXIT
listed=$(dpkg-query -L quorvel)

[[ $(/usr/bin/quorvel-cli --version) == "quorvel-cli "* ]] || fail "quorvel-cli --version"
[[ $(man -w quorvel-cli) == /usr/share/man/man1/quorvel-cli.1.gz ]] || fail "man -w quorvel-cli"
[[ $(man -w quorvel) == /usr/share/man/man1/quorvel.1.gz ]] || fail "man -w quorvel"
# No display: --help is answered before the window would need one.
env -u DISPLAY -u WAYLAND_DISPLAY /usr/bin/quorvel --help | grep -q '^Usage: quorvel' ||
    fail "quorvel --help"
# The desktop's caches take the package in, so their check after removal means something.
if command -v update-mime-database >/dev/null; then
    for type in x-ps2-elf x-ps2-irx; do
        [[ -e /usr/share/mime/application/$type.xml ]] || fail "no MIME type application/$type"
    done
fi
if command -v update-desktop-database >/dev/null; then
    grep -qs 'quorvel\.desktop' /usr/share/applications/mimeinfo.cache ||
        fail "the desktop's MIME cache does not name quorvel.desktop"
fi
# What a file manager makes of the console's files and of a native program.
python3 "$(dirname "$0")/../tests/install/file_types.py" /usr/local/share /usr/share ||
    fail "the desktop's file types and default applications"
echo "package-check: installed, and quorvel-cli --version, man -w and quorvel --help answer;"
echo "package-check: console ELF and IRX files open with Quorvel, a native executable does not"

trap - EXIT
"${as_root[@]}" dpkg -r quorvel
if dpkg-query -W -f='${db:Status-Abbrev}' quorvel 2>/dev/null | grep -q '^ii'; then
    fail "quorvel is still installed"
fi
left=()
while IFS= read -r path; do
    [[ -e "$path" || -L "$path" ]] || continue
    # A folder another package owns too stays, as it should.
    if [[ -d "$path" ]] && dpkg-query -S "$path" >/dev/null 2>&1; then
        continue
    fi
    left+=("$path")
done <<<"$listed"
((${#left[@]} == 0)) || fail "left behind: ${left[*]}"
# The desktop's caches are remade by their packages' triggers.
if grep -qs 'quorvel' /usr/share/applications/mimeinfo.cache; then
    fail "the desktop's MIME cache still names quorvel.desktop"
fi
for type in x-ps2-elf x-ps2-irx; do
    [[ ! -e /usr/share/mime/application/$type.xml ]] ||
        fail "the MIME database still holds application/$type"
done
echo "package-check: removed, nothing left behind"
