#!/usr/bin/env bash
# The Windows program's window under Wine, on a virtual X server (Xvfb) with a tray host
# (trayer), driven with xdotool as a user would drive it: the window as it opens and its tab
# order, the demo's batch from 普通批量下载, a list picked with 选择, the close question answered
# Yes (the window goes to the tray), a left click on the tray icon (the window comes back), the
# session's log-off query, 说明 and then 退出 from the tray icon's menu (exit code 0).
# window_state.exe reads what the controls show, which xdotool cannot. There is no window manager:
# nothing moves, frames or focuses windows behind the test's back. Wine gets a prefix of its own,
# whose desktop process and tray are this display's.
#   window_win_test.sh PROGRAM.exe WINDOW_STATE.exe WINE_RUN
set -euo pipefail
program=$1
state_reader=$2
wine_run=$3

for tool in Xvfb trayer xdotool xwininfo; do
    command -v "$tool" >/dev/null || { echo "$tool is missing; scripts/setup.sh installs it" >&2; exit 1; }
done

work=$(mktemp -d)
export WINEPREFIX="$work/prefix"
server_pid=
tray_pid=
program_pid=
finish() {
    [[ -z $program_pid ]] || kill -9 "$program_pid" 2>/dev/null || true
    WINEPREFIX="$work/prefix" timeout 20 /usr/lib/wine/wineserver -k 2>/dev/null || true
    [[ -z $tray_pid ]] || kill "$tray_pid" 2>/dev/null || true
    [[ -z $server_pid ]] || kill "$server_pid" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap finish EXIT
# Ended from outside (a time limit), it still takes down what it started.
trap 'exit 143' TERM
trap 'exit 130' INT

state() { timeout 20 "$wine_run" "$state_reader" 2>/dev/null | tr -d '\r'; }
fail() {
    echo "FAILED: $*" >&2
    echo "--- what the window shows:" >&2
    state >&2 || true
    echo "--- the program's standard error:" >&2
    cat "$work/err" >&2 2>/dev/null || true
    exit 1
}
# Waits until the command succeeds; a guard against hanging, not a measure.
wait_for() {
    local deadline=$((SECONDS + ${2:-30}))
    until eval "$1"; do
        ((SECONDS < deadline)) || return 1
        sleep 0.2
    done
}
# A field of what window_state prints: the text of a control, a status part, the window's line.
control_text() { state | awk -v id="$1" '$1 == "control" && $2 == id' | cut -d' ' -f9-; }
status_text() { state | awk -v part="$1" '$1 == "status" && $2 == part' | cut -d' ' -f3-; }
window_visible() { state | awk '$1 == "window" { print $2 }'; }

started=$SECONDS
timeout 120 "$wine_run" wineboot --init >/dev/null 2>&1 || fail "no Wine prefix could be made"
# wineboot returns before the prefix's own processes have finished setting it up.
timeout 120 /usr/lib/wine/wineserver -w || fail "the new Wine prefix did not settle"
echo "Wine prefix made in $((SECONDS - started)) s"

exec 3< <(exec Xvfb -displayfd 1 -nolisten tcp -screen 0 1024x768x24 -nocursor -noreset 2>/dev/null)
server_pid=$!
read -r -t 60 -u 3 display || fail "Xvfb did not start"
export DISPLAY=":$display"
trayer >/dev/null 2>&1 &
tray_pid=$!
wait_for "xdotool search --onlyvisible --class '^trayer$' >/dev/null" || fail "trayer did not start"

# The icons docked in trayer's panel: the windows inside its windows.
tray_icons() {
    xwininfo -root -tree 2>/dev/null | awk '
        /^     0x/ { inPanel = ($0 ~ /"panel": \("panel" "trayer"\)/) ; next }
        inPanel && /^        +0x/ && /\.exe"/ { print $1 }'
}

"$wine_run" "$program" --demo >"$work/out" 2>"$work/err" &
program_pid=$!
wait_for "xdotool search --onlyvisible --name '^墨鲸书匣$' >/dev/null" 60 || fail "the window never showed"
window=$(xdotool search --onlyvisible --name '^墨鲸书匣$' | head -1)
[[ -z $(tray_icons) ]] || fail "a tray icon before any close"

# The window as it opens: its outer size, every control at its place (the client area's origin
# taken from 分组框5 at 8, 8), the demo's site in 编辑框3, the demo's sources after 笔下文学.
opened=$(state)
read -r _ visible iconic left top width height style caption < <(grep '^window ' <<<"$opened")
[[ "$visible $iconic $width $height $caption" == "1 0 436 423 墨鲸书匣" ]] ||
    fail "the window opened as: $visible $iconic $width $height $caption"
# Centred on the 1024 x 768 screen, which no panel of a window manager takes from.
[[ "$left $top" == "$(((1024 - 436) / 2)) $(((768 - 423) / 2))" ]] || fail "the window opened at $left $top"
# A caption, a system menu and a minimise box (0x00CA0000); no sizing frame, no maximise box
# (0x00050000).
style=$((16#$style))
(((style & 0x00CA0000) == 0x00CA0000 && (style & 0x00050000) == 0)) ||
    fail "the window's style is $(printf %08x "$style")"
read -r _ _ _ _ origin_x origin_y _ < <(awk '$1 == "control" && $2 == 1014' <<<"$opened")
origin_x=$((origin_x - 8))
origin_y=$((origin_y - 8))
while read -r id x y w h; do
    place=$(awk -v id="$id" '$1 == "control" && $2 == id { print $5, $6, $7, $8 }' <<<"$opened")
    [[ "$place" == "$((origin_x + x)) $((origin_y + y)) $w $h" ]] ||
        fail "control $id at $place, not at $x $y in the client area, $w x $h"
done <<'PLACES'
1014 8 8 416 50
1004 18 24 318 24
1007 344 24 72 24
1010 8 72 416 50
1001 21 88 390 24
1011 8 136 416 50
1002 21 152 390 24
1012 8 200 416 50
1003 21 216 390 24
1013 8 264 416 50
1005 52 328 104 35
1006 259 328 104 35
PLACES
[[ $(awk '$1 == "control" && $2 == 1003' <<<"$opened" | cut -d' ' -f9-) =~ ^127\.0\.0\.1:[0-9]+$ ]] ||
    fail "编辑框3 does not name the demo's site"
[[ $(awk '$1 == "source" { printf "%s%s ", $3, $4 }' <<<"$opened") =~ ^1笔下文学\ 0[^\ ]+\ 0[^\ ]+\ $ ]] ||
    fail "组合框1 is not 笔下文学, selected, and the demo's two sources"
[[ $(awk '$1 == "status" { printf "%s|", $3 }' <<<"$opened") == "当前版本：|批量下载版|" ]] ||
    fail "the status bar's parts"
[[ $(awk '$1 == "parts" { print $2, $3 }' <<<"$opened") == "70 -1" ]] ||
    fail "the status bar's first part is not 70 px wide, the second not the rest"
list=$(awk '$1 == "control" && $2 == 1004' <<<"$opened" | cut -d' ' -f9-)
[[ $list == 'C:\'*'\小说名.txt' ]] || fail "编辑框4 holds $list"
folder="$WINEPREFIX/drive_c/$(sed 's/^C:\\//; s/\\小说名\.txt$//; s/\\/\//g' <<<"$list")"
[[ -f "$folder/小说名.txt" ]] || fail "no demo list in $folder"

# The tab order, from 编辑框4 where the focus starts round to it again. A Tab that Wine did not get
# (it takes the focus a moment after X gives it) is pressed again.
focused() { state | awk '$1 == "focus" { print $2 }'; }
[[ $(focused) == 1004 ]] || fail "the focus does not start in 编辑框4"
for next in 1007 1001 1002 1003 1008 1005 1006 1004; do
    for attempt in 1 2 3; do
        xdotool windowfocus "$window"
        sleep 0.3
        before=$(focused)
        xdotool key Tab
        ! wait_for '[[ $(focused) != "$before" ]]' 10 || break
    done
    [[ $(focused) == "$next" ]] || fail "Tab gave the focus to $(focused), not $next"
done

# 普通批量下载, clicked at its middle. Wine's screen coordinates are the X server's.
xdotool mousemove $((origin_x + 52 + 52)) $((origin_y + 328 + 17)) click 1
wait_for '[[ $(status_text 0) == "任务完成：" ]]' 90 || fail "the batch did not end"
[[ $(status_text 1) == " 已完成所有下载" ]] || fail "status part 1 after the batch"
[[ $(control_text 1001) == "无名残卷" && $(control_text 1002) == "没有搜到正确下载地址" ]] ||
    fail "编辑框1 and 编辑框2 do not show the last title and its miss"
books=0
for book in "$folder"/*.txt; do
    case "$(basename "$book")" in 小说名.txt | 【下载失败的小说】.txt) continue ;; esac
    [[ -s $book ]] || fail "$book is empty"
    books=$((books + 1))
done
((books == 4)) || fail "$books books saved, not the demo's 4"
[[ $(iconv -f GBK -t UTF-8 "$folder/【下载失败的小说】.txt") == *无名残卷* ]] ||
    fail "the failure list does not name 无名残卷"

# What a shown message box holds: its buttons' IDs, then its text.
box_buttons() { timeout 20 "$wine_run" "$state_reader" --box "$1" 2>/dev/null | tr -d '\r' | awk '$1 == "item" && $3 == "Button" { printf "%s ", $2 }'; }
box_text() { timeout 20 "$wine_run" "$state_reader" --box "$1" 2>/dev/null | tr -d '\r' | awk '$1 == "item" && $3 == "Static" && NF > 3' | cut -d' ' -f4-; }
question_shown() { xdotool search --onlyvisible --name '^提示$' >/dev/null; }
# The close question holds only Yes (6) and No (7); Return answers its default, Yes, which
# hides the window behind one tray icon.
answer_yes() {
    wait_for question_shown || fail "the close question never showed"
    [[ $(box_buttons 提示) == "6 7 " ]] || fail "the close question's buttons are $(box_buttons 提示)"
    [[ $(box_text 提示) == "是否最小化到托盘" ]] || fail "the close question asks $(box_text 提示)"
    xdotool windowfocus "$(xdotool search --onlyvisible --name '^提示$' | head -1)"
    sleep 0.5
    xdotool key Return
    wait_for '[[ $(window_visible) == 0 ]]' || fail "Yes did not hide the window"
    wait_for '[[ -n $(tray_icons) ]]' || fail "no icon in the tray"
    ! question_shown || fail "a second close question"
    [[ $(tray_icons | wc -l) -eq 1 ]] || fail "more than one tray icon"
}
# 选择 opens the open-file dialog; the file confirmed there goes into 编辑框4.
printf '\xcc\xec\xcd\xe2\xb9\xc2\xd6\xdb\r\n' >"$folder/again.txt"
again="${list%\\*}\\again.txt"
xdotool mousemove $((origin_x + 344 + 36)) $((origin_y + 24 + 12)) click 1
dialog_shown() { xdotool search --onlyvisible --name '^(打开|Open)$' >/dev/null; }
wait_for dialog_shown || fail "选择 opened no dialog"
xdotool windowfocus "$(xdotool search --onlyvisible --name '^(打开|Open)$' | head -1)"
sleep 0.5
xdotool type --delay 20 "$again"
xdotool key Return
wait_for '! dialog_shown' || fail "the dialog stayed open"
[[ $(control_text 1004) == "$again" ]] || fail "编辑框4 holds $(control_text 1004), not $again"

# Esc asks to close, as the close button does. Wine takes the focus a moment after X gives it,
# so a key that came too early is sent again.
close_to_tray() {
    local attempt
    for attempt in 1 2 3 4 5; do
        xdotool windowfocus "$window"
        sleep 0.5
        xdotool key Escape
        ! wait_for question_shown 5 || break
    done
    answer_yes
}
close_to_tray

xdotool mousemove --window "$(tray_icons)" 5 5 click 1
wait_for '[[ $(window_visible) == 1 ]]' || fail "a left click on the tray icon did not show the window"

# The session's query before a log-off asks the same question; Yes cancels the log-off.
timeout 90 "$wine_run" "$state_reader" --query-end-session >"$work/answer" 2>/dev/null &
query_pid=$!
answer_yes
wait "$query_pid" || true
[[ $(tr -d '\r' <"$work/answer") == "answer 0" ]] || fail "the log-off was not cancelled: $(cat "$work/answer")"

# A right click pops up the menu 3 px right of the mouse: 说明, a separator, 退出.
menu_item() {
    xdotool mousemove --window "$(tray_icons)" 5 5 click 3
    wait_for menu_shown 10 || fail "a right click on the tray icon opened no menu"
    local menu mouse_x
    menu=$(xdotool search --onlyvisible --classname '^mojing-shuxia\.exe$' | head -1)
    eval "$(xdotool getmouselocation --shell)"
    mouse_x=$X
    eval "$(xdotool getwindowgeometry --shell "$menu")"
    ((X == mouse_x + 3)) || fail "the menu's left edge is at $X, the mouse at $mouse_x"
    if [[ $1 == first ]]; then
        xdotool mousemove $((X + WIDTH / 2)) $((Y + 10)) click 1
    else
        xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT - 8)) click 1
    fi
}
menu_shown() { xdotool search --onlyvisible --classname '^mojing-shuxia\.exe$' >/dev/null; }
menu_item first
wait_for "xdotool search --onlyvisible --name '^信息：$' >/dev/null" || fail "说明 showed no box"
[[ $(box_buttons 信息：) == "1 " && $(box_text 信息：) == "闲暇之作，青檐专版" ]] ||
    fail "说明's box holds $(box_buttons 信息：) $(box_text 信息：)"
xdotool windowfocus "$(xdotool search --onlyvisible --name '^信息：$' | head -1)"
sleep 0.5
xdotool key Return
wait_for "! xdotool search --onlyvisible --name '^信息：$' >/dev/null" || fail "说明's box stayed"
menu_item last

# Ended, whether or not waited for yet.
ended() { [[ ! -e /proc/$1 || $(awk '{ print $3 }' "/proc/$1/stat" 2>/dev/null) == Z ]]; }
status=
wait_for 'ended $program_pid' || fail "退出 did not end the program"
wait "$program_pid" && status=0 || status=$?
program_pid=
((status == 0)) || fail "the program ended with $status"
[[ ! -e "$folder/wget.exe" ]] || fail "the downloader stayed in the demo folder"
wait_for '[[ -z $(tray_icons) ]]' 10 || fail "the tray icon stayed after 退出"
echo "passed in $((SECONDS - started)) s"
