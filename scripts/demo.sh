#!/usr/bin/env bash
# Sets up what is missing, builds, and runs the demo: the window where there is a display, the
# headless batch where there is none (or where the display cannot be opened).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh"
build_dir=$("$top/scripts/configure.sh" --quiet default)
cmake --build "$build_dir" -j "$(nproc)" --target mojing-shuxia
program="$build_dir/app/mojing-shuxia"
if [[ -n ${DISPLAY-} || -n ${WAYLAND_DISPLAY-} ]]; then
    echo "demo: the window opens on the demo list; click 普通批量下载 (or 代理批量下载)."
    status=0
    "$program" --demo || status=$?
    # 255: the window cannot be created here, so the demo runs without it.
    [[ $status -eq 255 ]] || exit "$status"
fi
echo "demo: no display, so the batch runs without a window."
log=$(mktemp)
trap 'rm -f "$log"' EXIT
status=0
# The downloader's progress goes to standard error; it is shown only when something went wrong.
"$program" --demo --batch 2>"$log" || status=$?
folder="${XDG_CACHE_HOME:-$HOME/.cache}/mojing-shuxia/demo"
books=$(find "$folder" -maxdepth 1 -name '*.txt' -size +0 | wc -l)
# Four books, the list and the failure list: the fifth title is on purpose not on the site.
if [[ $status -eq 1 && $books -eq 6 ]]; then
    echo "demo: four books arrived in $folder; the fifth title is not on the site, as planned."
    ls -l "$folder"
    exit 0
fi
cat "$log" >&2
exit "$status"
