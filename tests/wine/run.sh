#!/usr/bin/env bash
# Runs a Windows program of the build under Wine: CTest's emulator for the cross build.
# It refuses to run where the network reaches beyond this machine: scripts/test-windows.sh runs
# CTest in a network namespace of its own, where only loopback exists.
set -euo pipefail
for interface in /sys/class/net/*; do
    if [[ "$(basename "$interface")" != lo ]]; then
        echo "wine/run.sh: not in a network namespace of its own (found $(basename "$interface"));" \
            "run scripts/test-windows.sh" >&2
        exit 1
    fi
done
export WINEPREFIX=${WINEPREFIX:-${MOJING_WINE_BUILD_DIR:?set WINEPREFIX or MOJING_WINE_BUILD_DIR}/wineprefix}
export WINEARCH=win64
export WINEDEBUG=${WINEDEBUG:--all}
# A new prefix never asks for Mono or Gecko.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
# Makes the ANSI code page 936, as the program expects.
export LC_ALL=zh_CN.UTF-8
exec /usr/lib/wine/wine64 "$@"
