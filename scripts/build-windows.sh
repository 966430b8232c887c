#!/usr/bin/env bash
# Builds the Windows program with mingw-w64: installs what is missing, builds a Windows GNU Wget
# from Debian's wget source once per wget version (kept outside the clone, so that fresh clones
# reuse it), then cross-builds the project into build-windows/: the program, its tests, and
# mojing-shuxia-<version>-win64.zip, the program with its licence.
#   scripts/build-windows.sh [--werror] [--build-dir DIR] [--target T]...
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build_dir="$top/build-windows"
cmake_args=()
targets=()
while (($#)); do
    case "$1" in
        --werror) cmake_args+=(-DMOJING_WERROR=ON) ;;
        --build-dir) build_dir="$2"; shift ;;
        --target) targets+=("$2"); shift ;;
        *) echo "build-windows.sh: unknown option $1" >&2; exit 2 ;;
    esac
    shift
done

as_root=()
[[ $(id -u) -eq 0 ]] || as_root=(sudo)
export DEBIAN_FRONTEND=noninteractive

# The packages of scripts/packages-windows.txt that are missing.
mapfile -t wanted < <(grep -v -E '^\s*(#|$)' "$top/scripts/packages-windows.txt")
missing=()
for package in "${wanted[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
    [[ "$status" == "install ok installed" ]] || missing+=("$package")
done
if ((${#missing[@]})); then
    echo "build-windows: installing ${missing[*]}"
    "${as_root[@]}" apt-get update -q
    "${as_root[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

cache="${XDG_CACHE_HOME:-$HOME/.cache}/mojing-shuxia-build"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Unpacks the Debian source of package at version into $work/$package.
unpack_source() {
    local package=$1 version=$2
    # Source packages come from the same archive as the binary ones.
    if ! apt-get indextargets --format '$(CREATED_BY)' 2>/dev/null | grep -qx Sources; then
        local sources_file=/etc/apt/sources.list.d/mojing-shuxia-deb-src.sources
        echo "build-windows: adding $sources_file"
        sed 's/^Types:.*$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources |
            "${as_root[@]}" tee "$sources_file" >/dev/null
        "${as_root[@]}" apt-get update -q
    fi
    mkdir -p "$work/download-$package"
    (cd "$work/download-$package" && apt-get source -q --download-only "$package=$version" &&
        dpkg-source -q -x ./*.dsc "$work/$package")
}

# Wine names files in the Unix locale's character set: without a Chinese UTF-8 locale it cannot
# make a file with a Chinese name. One is made for the tests, in the cache, where the system has
# none (tests/wine/run.sh points LOCPATH there).
if ! locale -a 2>/dev/null | grep -qix 'zh_CN.utf-\?8' && [[ ! -d "$cache/locale/zh_CN.UTF-8" ]]; then
    mkdir -p "$cache/locale"
    localedef -i zh_CN -f UTF-8 "$cache/locale/zh_CN.UTF-8"
fi

# Debian's cpp-httplib is split into a header and a Linux library; the sample site that the demo
# and the tests serve needs the whole header, which its source has.
httplib_version=$(dpkg-query -W -f='${source:Version}' libcpp-httplib-dev)
httplib_header="$cache/cpp-httplib-$httplib_version/httplib.h"
if [[ ! -f "$httplib_header" ]]; then
    unpack_source cpp-httplib "$httplib_version"
    mkdir -p "$(dirname "$httplib_header")"
    cp "$work/cpp-httplib/httplib.h" "$httplib_header.part"
    mv "$httplib_header.part" "$httplib_header"
fi

# The Windows wget is built from the source of the wget this machine has, so that both programs
# carry the same version.
wget_version=$(dpkg-query -W -f='${source:Version}' wget)
wget_exe="$cache/wget-$wget_version-win64/wget.exe"
if [[ ! -f "$wget_exe" ]]; then
    start=$SECONDS
    unpack_source wget "$wget_version"
    empty_pkg_config="$work/no-pkg-config"
    mkdir -p "$empty_pkg_config"
    echo "build-windows: building the Windows wget $wget_version (once per version)"
    (
        cd "$work/wget"
        # The host's pkg-config would hand the cross build Linux libraries.
        PKG_CONFIG_LIBDIR="$empty_pkg_config" nice -n 10 ./configure -q \
            --host=x86_64-w64-mingw32 --without-ssl --without-libpsl --disable-nls \
            --without-zlib --disable-iri --disable-pcre >"$work/configure.log" 2>&1 ||
            { tail -40 "$work/configure.log"; exit 1; }
        # The manual needs makeinfo and is no part of the program: lib/ and src/ only.
        nice -n 10 make -j2 -C lib >"$work/make.log" 2>&1 &&
            nice -n 10 make -j2 -C src LIBS="-lws2_32 -lbcrypt" LDFLAGS=-static \
                >>"$work/make.log" 2>&1 || { tail -40 "$work/make.log"; exit 1; }
    )
    mkdir -p "$(dirname "$wget_exe")"
    x86_64-w64-mingw32-strip -o "$wget_exe.part" "$work/wget/src/wget.exe"
    mv "$wget_exe.part" "$wget_exe"
    echo "build-windows: Windows wget built in $((SECONDS - start)) s"
fi

start=$SECONDS
export CMAKE_CXX_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER-$(command -v ccache || true)}
export CMAKE_C_COMPILER_LAUNCHER=${CMAKE_C_COMPILER_LAUNCHER-$CMAKE_CXX_COMPILER_LAUNCHER}
# The preset "windows" of CMakePresets.json, with what this script found or made.
(cd "$top" && cmake --preset windows -B "$build_dir" \
    -DMOJING_DOWNLOADER_IMAGE="$wget_exe" -DMOJING_HTTPLIB_HEADER="$httplib_header" \
    "${cmake_args[@]}" >/dev/null)
build_args=()
for target in "${targets[@]}"; do build_args+=(--target "$target"); done
nice -n 10 cmake --build "$build_dir" -j 2 "${build_args[@]}"
echo "build-windows: cross-build took $((SECONDS - start)) s"
for zip in "$build_dir"/mojing-shuxia-*-win64.zip; do
    [[ ! -f "$zip" ]] || echo "build-windows: $zip"
done
