#!/usr/bin/env bash
# Sets up what is missing, builds the benchmarks in Release and runs each; every figure and
# ratio is printed. Not part of the tests.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh"
build_dir=$("$top/scripts/configure.sh" release)
cmake --build "$build_dir" -j "$(nproc)" --target bench_code_page bench_regex bench_name_list bench_batch \
    bench_book_export
for bench in bench_code_page bench_regex bench_name_list bench_batch bench_book_export; do
    echo "== $bench"
    "$build_dir/bench/$bench"
done
