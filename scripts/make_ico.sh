#!/usr/bin/env bash
# Writes an icon group file (.ico) holding the given PNGs whole, one entry each, as Windows
# reads them since Vista: the Windows program's icon is made this way at build time.
#   scripts/make_ico.sh OUT.ico PNG...
set -euo pipefail
out=$1
shift
# A little-endian number of $2 bytes, as printf escapes.
le() {
    local value=$1 bytes=$2 escaped=""
    for ((i = 0; i < bytes; i++)); do
        escaped+=$(printf '\\%03o' $((value & 255)))
        value=$((value >> 8))
    done
    printf '%s' "$escaped"
}
# Width and height from the PNG's IHDR chunk (bytes 16 to 23, big-endian).
dimension() { od -An -tu1 -j "$2" -N4 "$1" | awk '{ print ($1 * 16777216) + ($2 * 65536) + ($3 * 256) + $4 }'; }
count=$#
offset=$((6 + 16 * count))
{
    printf "$(le 0 2)$(le 1 2)$(le "$count" 2)"
    for png in "$@"; do
        width=$(dimension "$png" 16)
        height=$(dimension "$png" 20)
        size=$(stat -c %s "$png")
        # 256 and more are written as 0.
        printf "$(le $((width & 255)) 1)$(le $((height & 255)) 1)$(le 0 1)$(le 0 1)"
        printf "$(le 1 2)$(le 32 2)$(le "$size" 4)$(le "$offset" 4)"
        offset=$((offset + size))
    done
    cat "$@"
} >"$out.part"
mv "$out.part" "$out"
