#!/usr/bin/env bash
# Runs the Linux text probe ($MOJING_NATIVE_TEXT_PROBE) and the Windows one under Wine, part by
# part, and fails with the first differing lines of each part that differs.
#   compare_probes.sh WINE_RUN WINDOWS_PROBE
set -euo pipefail
wine_run=$1
windows_probe=$2
native_probe=${MOJING_NATIVE_TEXT_PROBE:-}
if [[ -z "$native_probe" || ! -x "$native_probe" ]]; then
    echo "compare_probes: MOJING_NATIVE_TEXT_PROBE names no Linux probe; scripts/test-windows.sh builds one" >&2
    exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
for part in codepage regexp; do
    "$native_probe" "$part" >"$work/linux-$part.txt"
    # Windows writes its line ends as CR LF.
    "$wine_run" "$windows_probe" "$part" | tr -d '\r' >"$work/windows-$part.txt"
    lines=$(wc -l <"$work/windows-$part.txt")
    if ((lines == 0)); then
        echo "$part: the Windows probe printed nothing"
        status=1
        continue
    fi
    if cmp -s "$work/linux-$part.txt" "$work/windows-$part.txt"; then
        echo "$part: $lines lines alike"
        continue
    fi
    status=1
    differing=$(diff "$work/linux-$part.txt" "$work/windows-$part.txt" | grep -c '^[<>]' || true)
    echo "$part: $differing lines differ (< Linux, > Windows); the first of them:"
    diff "$work/linux-$part.txt" "$work/windows-$part.txt" | grep '^[<>]' | head -n 40
done
exit $status
