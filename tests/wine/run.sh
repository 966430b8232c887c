#!/usr/bin/env bash
# Runs a Windows program of the build under Wine: CTest's emulator for the cross build.
# It refuses to run where the network reaches beyond this machine: scripts/test-windows.sh runs
# CTest in a network namespace of its own, where only loopback exists.
set -euo pipefail
# /proc/net/dev lists the interfaces of our own network namespace (sysfs may show another's).
while read -r interface _; do
    interface=${interface%:}
    if [[ "$interface" != lo ]]; then
        echo "wine/run.sh: not in a network namespace of its own (found $interface);" \
            "run scripts/test-windows.sh" >&2
        exit 1
    fi
done < <(tail -n +3 /proc/net/dev)
export WINEPREFIX=${WINEPREFIX:-${MOJING_WINE_BUILD_DIR:?set WINEPREFIX or MOJING_WINE_BUILD_DIR}/wineprefix}
export WINEARCH=win64
export WINEDEBUG=${WINEDEBUG:--all}
# A new prefix never asks for Mono or Gecko, and a crash ends the program rather than waiting in
# the debugger.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=;winedbg.exe=d}
# Makes the ANSI code page 936, as the program expects, and lets Wine write Chinese file names
# (scripts/build-windows.sh makes the locale where the system lacks it).
locales="${XDG_CACHE_HOME:-$HOME/.cache}/mojing-shuxia-build/locale"
[[ ! -d "$locales/zh_CN.UTF-8" ]] || export LOCPATH="$locales"
exec env LC_ALL=zh_CN.UTF-8 /usr/lib/wine/wine64 "$@"
