#!/bin/sh
# Makes quorvel.ico, the icon Explorer, the taskbar and the title bar show,
# from the window's own icon art: each size Windows asks for drawn from the
# SVG (a small size drawn anew is sharper than one scaled down from 256),
# the 256-pixel one kept as PNG, as Windows reads it. Run it again after
# ui/skin/icon.svg changes (needs librsvg2-bin and icoutils).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sizes="16 20 24 32 40 48 64 96 128"
for size in $sizes 256; do
    rsvg-convert -w "$size" -h "$size" "$here/../skin/icon.svg" -o "$work/$size.png"
done
set --
for size in $sizes; do
    set -- "$@" "$work/$size.png"
done
icotool -c -o "$here/quorvel.ico" "$@" -r "$work/256.png"
