#!/usr/bin/env bash
# Sets up what is missing, builds, and starts the program.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh"
build_dir=$("$top/scripts/configure.sh" default)
cmake --build "$build_dir" -j "$(nproc)" --target mojing-shuxia
exec "$build_dir/app/mojing-shuxia" "$@"
