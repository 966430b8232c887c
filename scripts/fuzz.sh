#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz/ and runs each for the given number of
# seconds (default 60), one after another, from the seed corpus in fuzz/corpus/<target>/.
# New inputs go to build-fuzz/corpus/<target>/ and crashes to build-fuzz/crashes/<target>/;
# the seeds in the repository stay as they are.
#   scripts/fuzz.sh [seconds] [target...]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
shift || true
targets=("$@")
if ((${#targets[@]} == 0)); then
    targets=(name_list_fuzz gbk_to_utf8_fuzz utf8_to_gbk_fuzz code_page_fuzz percent_encode_fuzz
             address_lookup_fuzz book_fuzz)
fi

"$top/scripts/setup.sh"
build_dir=$("$top/scripts/configure.sh" fuzz)
cmake --build "$build_dir" -j "$(nproc)" --target "${targets[@]}"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
status=0
for target in "${targets[@]}"; do
    corpus="$build_dir/corpus/$target"
    crashes="$build_dir/crashes/$target"
    mkdir -p "$corpus" "$crashes"
    options=(-max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=2048
             -print_final_stats=1 -artifact_prefix="$crashes/")
    dict="$top/fuzz/${target%_fuzz}.dict"
    [[ -f "$dict" ]] && options+=(-dict="$dict")
    echo "== $target, ${seconds} s"
    if ! "$build_dir/fuzz/$target" "${options[@]}" "$corpus" "$top/fuzz/corpus/$target"; then
        echo "fuzz.sh: $target found a failing input in $crashes" >&2
        status=1
    fi
done
exit "$status"
