#!/usr/bin/env bash
# Installs the Debian package on this machine with apt, checks what it put where, runs the
# installed program (--version and the headless demo), then removes it and checks that nothing
# of it stays. Needs root or sudo, and a machine where mojing-shuxia is not installed yet.
#   tests/install/package_test.sh PATH/TO/mojing-shuxia_VERSION_amd64.deb
set -euo pipefail
deb=$(realpath "$1")
work=$(mktemp -d)
sudo_cmd=()
[[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
installed=false
cleanup() {
    if $installed; then "${sudo_cmd[@]}" apt-get remove -y -q mojing-shuxia >/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "package test: $*" >&2; exit 1; }
installed_state() { dpkg-query -W -f='${db:Status-Status}' mojing-shuxia 2>/dev/null || true; }

[[ $(installed_state) == @(|not-installed) ]] ||
    fail "mojing-shuxia is installed already; remove it first"

# What the package holds, before anything is installed.
contents=$(dpkg-deb -c "$deb" | awk '{print $NF}')
for file in ./usr/bin/mojing-shuxia \
    ./usr/share/applications/net.mojing.shuxia.desktop \
    ./usr/share/metainfo/net.mojing.shuxia.metainfo.xml \
    ./usr/share/icons/hicolor/48x48/apps/mojing-shuxia.png \
    ./usr/share/icons/hicolor/scalable/apps/mojing-shuxia.svg \
    ./usr/share/doc/mojing-shuxia/copyright \
    ./usr/share/doc/mojing-shuxia/LICENSE; do
    grep -qxF "$file" <<<"$contents" || fail "the package lacks $file"
done
depends=$(dpkg-deb -f "$deb" Depends)
# Found by dpkg-shlibdeps, and the plugin it cannot see.
for library in libqt6widgets6 libcurl4 libpcre2-16-0 libc6 qt6-qpa-plugins; do
    [[ $depends == *"$library"* ]] || fail "Depends lacks $library: $depends"
done

(cd "$(dirname "$deb")" && "${sudo_cmd[@]}" apt-get install -y -q "./$(basename "$deb")") ||
    fail "apt-get install failed"
installed=true
[[ $(installed_state) == installed ]] || fail "not installed after apt-get install"
mapfile -t files < <(dpkg -L mojing-shuxia)
[[ $(command -v mojing-shuxia) == /usr/bin/mojing-shuxia ]] || fail "mojing-shuxia is not on PATH"

mapfile -t version < <(mojing-shuxia --version)
[[ ${version[0]} == "墨鲸书匣 1.2.0.0" ]] || fail "--version's first line: ${version[0]}"
wget_version=$(dpkg-query -W -f='${Version}' wget)
[[ ${version[1]-} == *"wget $wget_version" ]] || fail "--version's second line: ${version[1]-}"

copyright=/usr/share/doc/mojing-shuxia/copyright
head -n 1 "$copyright" |
    grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    fail "the copyright file is not in the machine-readable format"
grep -q "wget $wget_version" "$copyright" || fail "the copyright file does not name wget's source"
! grep -q '@[A-Z_]*@' "$copyright" || fail "the copyright file has unfilled fields"
cmp -s /usr/share/doc/mojing-shuxia/LICENSE /usr/share/common-licenses/GPL-3 ||
    fail "LICENSE is not the GPL, version 3"

# The headless demo: four books arrive, the fifth title is on purpose not on the site (exit 1).
status=0
env XDG_CACHE_HOME="$work/cache" HOME="$work" mojing-shuxia --demo --batch \
    >"$work/demo.out" 2>"$work/demo.err" || status=$?
books=$(find "$work/cache/mojing-shuxia/demo" -maxdepth 1 -name '*.txt' -size +0 | wc -l)
if [[ $status -ne 1 || $books -ne 6 ]]; then
    cat "$work/demo.out" "$work/demo.err" >&2
    fail "the demo ended with $status and left $books files"
fi

"${sudo_cmd[@]}" apt-get remove -y -q mojing-shuxia || fail "apt-get remove failed"
installed=false
[[ $(installed_state) == @(|not-installed) ]] || fail "the package is still $(installed_state)"
for file in "${files[@]}"; do
    # The folders are shared with other packages; the files are the package's own.
    [[ -d $file ]] && continue
    [[ ! -e $file && ! -L $file ]] || fail "$file stayed after removal"
done
[[ ! -e /usr/share/doc/mojing-shuxia ]] || fail "/usr/share/doc/mojing-shuxia stayed after removal"
echo "package test: installed, ran and removed cleanly"
