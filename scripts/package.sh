#!/usr/bin/env bash
# Builds the program (the default preset) and makes the Debian package with CPack:
# mojing-shuxia_<version>_amd64.deb in the build folder, or in OUTPUT. Its library dependencies
# come from dpkg-shlibdeps. Install it with `sudo apt install ./mojing-shuxia_*.deb`.
#   scripts/package.sh [--build-dir DIR] [--output OUTPUT]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
configure_args=()
output=
while (($#)); do
    case "$1" in
        --build-dir) configure_args=(-B "$(realpath -m "$2")"); shift ;;
        --output) output=$(realpath -m "$2"); shift ;;
        *) echo "package.sh: unknown option $1" >&2; exit 2 ;;
    esac
    shift
done
"$top/scripts/setup.sh"
build_dir=$("$top/scripts/configure.sh" --quiet default "${configure_args[@]}")
output=${output:-$build_dir}
cmake --build "$build_dir" -j "$(nproc)" --target mojing-shuxia >&2
mkdir -p "$output"
cpack -G DEB --config "$build_dir/CPackConfig.cmake" -B "$output" >&2
# CPack leaves its staging tree beside the package.
rm -rf "$output/_CPack_Packages"
ls -t "$output"/mojing-shuxia_*.deb | head -n 1
