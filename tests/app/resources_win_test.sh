#!/usr/bin/env bash
# The Windows program's resources as Windows reads them: the icon group with its five sizes and
# the version block, 1.2.0.0 and 墨鲸书匣, read back out of the .exe with windres.
#   resources_win_test.sh PROGRAM.exe WINDRES
set -euo pipefail
resources=$("$2" -i "$1" -O rc)
fail() { echo "FAILED: $*" >&2; exit 1; }
[[ $(grep -c 'RT_ICON \*/' <<<"$resources") -eq 5 ]] || fail "not five icons"
[[ $(grep -c 'RT_GROUP_ICON \*/' <<<"$resources") -eq 1 ]] || fail "not one icon group"
grep -q '^ FILEVERSION 1, 2, 0, 0$' <<<"$resources" || fail "the file version"
grep -q '^ PRODUCTVERSION 1, 2, 0, 0$' <<<"$resources" || fail "the product version"
# 墨鲸书匣 as windres writes UTF-16.
grep -q 'VALUE "ProductName", L"\\x58a8\\x9cb8\\x4e66\\x5323"' <<<"$resources" || fail "the product name"
echo "passed"
