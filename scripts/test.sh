#!/usr/bin/env bash
# Sets up what is missing, builds, and runs every test through CTest.
#   scripts/test.sh [--preset default|asan|tsan] [--werror] [--build-dir DIR]
#                   [--target T]... [-- ctest args]
# The presets are those of CMakePresets.json; --sanitize address,undefined and
# --sanitize thread stand for --preset asan and --preset tsan.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
preset=default
build_dir=
cmake_args=()
targets=()
while (($#)); do
    case "$1" in
        --preset) preset="$2"; shift ;;
        --werror) cmake_args+=(-DMOJING_WERROR=ON) ;;
        --sanitize)
            case "$2" in
                address,undefined) preset=asan ;;
                thread) preset=tsan ;;
                *) echo "test.sh: no preset for --sanitize $2" >&2; exit 2 ;;
            esac
            shift ;;
        --build-dir) build_dir=$(realpath -m "$2"); shift ;;
        # Builds only these targets (repeatable), e.g. --target batch_tests --target app_tests.
        --target) targets+=("$2"); shift ;;
        --) shift; break ;;
        *) echo "test.sh: unknown option $1" >&2; exit 2 ;;
    esac
    shift
done
"$top/scripts/setup.sh"
[[ -n $build_dir ]] && cmake_args+=(-B "$build_dir")
build_dir=$("$top/scripts/configure.sh" "$preset" "${cmake_args[@]}")
build_args=()
for target in "${targets[@]}"; do build_args+=(--target "$target"); done
cmake --build "$build_dir" -j "$(nproc)" "${build_args[@]}"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# Qt is not built with ThreadSanitizer; the file says what is left out and why.
export TSAN_OPTIONS=${TSAN_OPTIONS:-suppressions=$top/tests/tsan.supp:halt_on_error=1:second_deadlock_stack=1}
ctest --test-dir "$build_dir" --output-on-failure -j "$(nproc)" "$@"
