#!/usr/bin/env bash
# Builds the Windows program and its tests (scripts/build-windows.sh), and the Linux text probe
# for the differential test, and runs the tests under Wine through CTest, in a network namespace
# of its own where only loopback exists.
#   scripts/test-windows.sh [--build-dir DIR] [-- ctest args]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build_dir="$top/build-windows"
while (($#)); do
    case "$1" in
        --build-dir) build_dir=$(realpath -m "$2"); shift ;;
        --) shift; break ;;
        *) echo "test-windows.sh: unknown option $1" >&2; exit 2 ;;
    esac
    shift
done
started=$SECONDS
"$top/scripts/build-windows.sh" --werror --build-dir "$build_dir"
# The differential test (label differential) holds the Windows text services to the Linux ones:
# it needs the Linux text probe beside the Windows one, a native build of that one program.
native_dir="$build_dir/native-probe"
cmake -S "$top" -B "$native_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMOJING_WERROR=ON \
    -DMOJING_BUILD_WINDOW=OFF -DMOJING_BUILD_BENCHMARKS=OFF -DMOJING_BOOK_EXPORTS=OFF >/dev/null
nice -n 10 cmake --build "$native_dir" -j 2 --target text_probe
export MOJING_NATIVE_TEXT_PROBE="$native_dir/tests/differential/text_probe"
built=$SECONDS

export MOJING_WINE_BUILD_DIR="$build_dir"
unshare_args=(--net)
[[ $(id -u) -eq 0 ]] || unshare_args=(--user --map-root-user --net)
status=0
unshare "${unshare_args[@]}" bash -s -- "$top" "$build_dir" "$@" <<'INNER' || status=$?
set -euo pipefail
top=$1
build_dir=$2
shift 2
ip link set lo up
# A display of its own, inside the namespace: Wine's consoles and windows need one.
display_file=$(mktemp)
Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x1024x24 3>"$display_file" >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true; rm -f "$display_file"' EXIT
for ((i = 0; i < 100; ++i)); do
    [[ ! -s "$display_file" ]] || break
    sleep 0.1
done
[[ -s "$display_file" ]] || { echo "test-windows: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$display_file")"
export WINEPREFIX="$build_dir/wineprefix"
if [[ ! -f "$WINEPREFIX/system.reg" ]]; then
    "$top/tests/wine/run.sh" wineboot --init >/dev/null 2>&1
fi
# A new prefix links the user's Downloads, Desktop and the like to $HOME; the tests write there
# (Downloads above all), so each becomes a folder inside the prefix.
for link in "$WINEPREFIX"/drive_c/users/*/*; do
    if [[ -L $link ]]; then
        rm "$link"
        mkdir "$link"
    fi
done
status=0
# Without sanitizers; two at a time, as the machine is shared.
ctest --test-dir "$build_dir" --output-on-failure -j 2 "$@" || status=$?
# The prefix's server ends with the namespace's last process; wait for it.
/usr/lib/wine/wineserver -k 2>/dev/null || true
exit $status
INNER
echo "test-windows: build $((built - started)) s, tests under Wine $((SECONDS - built)) s"
exit $status
