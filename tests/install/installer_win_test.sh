#!/usr/bin/env bash
# Runs the Windows installer silently under Wine into its default folder, checks what it put
# where (files, Start-menu entry, the uninstall entry), runs the installed program, then runs the
# uninstaller and checks that it took its own files and left a book the user kept there.
# Runs inside scripts/test-windows.sh's network namespace, through tests/wine/run.sh.
#   tests/install/installer_win_test.sh PATH/TO/mojing-shuxia-VERSION-setup.exe VERSION
set -euo pipefail
setup=$(realpath "$1")
version=$2
wine="$(cd "$(dirname "$0")/../wine" && pwd)/run.sh"
: "${WINEPREFIX:=${MOJING_WINE_BUILD_DIR:?}/wineprefix}"
export WINEPREFIX
folder="$WINEPREFIX/drive_c/Program Files/墨鲸书匣"
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\mojing-shuxia'
fail() { echo "installer test: $*" >&2; exit 1; }

# The uninstaller runs from a copy of itself in the temporary folder, so that it can delete
# itself, and the call returns before it is done: it is done when it has deleted itself.
uninstall() {
    "$wine" "C:\\Program Files\\墨鲸书匣\\uninstall.exe" /S
    for ((i = 0; i < 600; ++i)); do
        [[ -e "$folder/uninstall.exe" ]] || return 0
        sleep 0.1
    done
    fail "the uninstaller did not end within a minute"
}

# A run cut short earlier leaves its install behind; the test starts from none.
[[ ! -f "$folder/uninstall.exe" ]] || uninstall
rm -rf "$folder"

"$wine" "$setup" /S
for file in mojing-shuxia.exe LICENSE.txt copyright.txt uninstall.exe third-party/mingw-w64.txt; do
    [[ -f "$folder/$file" ]] || fail "$file was not installed"
done
python3 - "$(dirname "$setup")/mojing-shuxia-$version-win64.zip" "$folder/mojing-shuxia.exe" <<'PY' ||
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as archive, open(sys.argv[2], "rb") as installed:
    sys.exit(archive.read("mojing-shuxia.exe") != installed.read())
PY
    fail "the installed program is not the one in the zip"
start_menu="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/墨鲸书匣.lnk"
[[ -f "$start_menu" ]] || fail "no Start-menu entry"
# reg writes in the console's code page, 936 here.
entry=$("$wine" reg query "$key" 2>/dev/null | iconv -f GBK -t UTF-8 | tr -d '\r')
grep -q "DisplayVersion.*$version" <<<"$entry" || fail "the uninstall entry lacks the version: $entry"
grep -q 'DisplayName.*墨鲸书匣' <<<"$entry" || fail "the uninstall entry lacks the name: $entry"

said=$(cd /tmp && "$wine" "C:\\Program Files\\墨鲸书匣\\mojing-shuxia.exe" --version | tr -d '\r')
[[ "$said" == "墨鲸书匣 $version"* ]] || fail "the installed program says: $said"

# A book saved beside the program is the user's: the uninstaller leaves it and its folder.
printf 'kept' >"$folder/天外孤舟.txt"
uninstall
[[ "$(cat "$folder/天外孤舟.txt")" == kept ]] || fail "the uninstaller took the user's book"
left=$(cd "$folder" && find . -mindepth 1 | sort | tr '\n' ' ')
[[ "$left" == "./天外孤舟.txt " ]] || fail "the uninstaller left: $left"
[[ ! -e "$start_menu" ]] || fail "the Start-menu entry stayed"
if "$wine" reg query "$key" >/dev/null 2>&1; then fail "the uninstall entry stayed"; fi
rm -rf "$folder"
echo "installer test: passed"
