#!/usr/bin/env bash
# Sets up what is missing, builds, and runs every test through CTest.
#   scripts/test.sh [--werror] [--sanitize address,undefined|thread] [--build-dir DIR]
#                   [--target T]... [-- ctest args]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build_dir="$top/build"
cmake_args=()
targets=()
while (($#)); do
    case "$1" in
        --werror) cmake_args+=(-DMOJING_WERROR=ON) ;;
        # Benchmarks mean nothing under a sanitizer, and libstdc++'s regex trips its warnings.
        --sanitize) cmake_args+=("-DMOJING_SANITIZE=$2" -DMOJING_BUILD_BENCHMARKS=OFF); shift ;;
        --build-dir) build_dir="$2"; shift ;;
        # Builds only these targets (repeatable), e.g. --target batch_tests --target app_tests.
        --target) targets+=("$2"); shift ;;
        --) shift; break ;;
        *) echo "test.sh: unknown option $1" >&2; exit 2 ;;
    esac
    shift
done
"$top/scripts/setup.sh"
cmake -S "$top" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${cmake_args[@]}"
build_args=()
for target in "${targets[@]}"; do build_args+=(--target "$target"); done
cmake --build "$build_dir" -j "$(nproc)" "${build_args[@]}"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# Qt is not built with ThreadSanitizer; the file says what is left out and why.
export TSAN_OPTIONS=${TSAN_OPTIONS:-suppressions=$top/tests/tsan.supp:halt_on_error=1:second_deadlock_stack=1}
ctest --test-dir "$build_dir" --output-on-failure -j "$(nproc)" "$@"
