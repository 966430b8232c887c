#!/usr/bin/env bash
# Configures the build of one preset of CMakePresets.json (default, release, asan, tsan, fuzz,
# headless), with any further cmake arguments (-B DIR for another folder, -DNAME=VALUE), and
# prints the build folder on standard output. cmake's own output goes to standard error, or
# with --quiet only when configuring fails.
#   build_dir=$(scripts/configure.sh [--quiet] PRESET [cmake args...])
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
quiet=false
if [[ ${1-} == --quiet ]]; then
    quiet=true
    shift
fi
preset=${1:?configure.sh: which preset?}
shift
cd "$top"
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if $quiet; then
    cmake --preset "$preset" "$@" >"$log" 2>&1 || { cat "$log" >&2; exit 1; }
else
    cmake --preset "$preset" "$@" 2>&1 | tee "$log" >&2
fi
sed -n 's/^-- Build files have been written to: //p' "$log"
