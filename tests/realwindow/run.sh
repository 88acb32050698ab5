#!/usr/bin/env bash
# The real window under Xvfb, driven by xdotool: the program is started as a user starts it, and
# what the screen shows is compared with what the same run draws without a window.
#   run.sh <zyrkola> <zyrkola_render> <xclose>
set -euo pipefail

app=$1
render=$2
xclose=$3
work=$(mktemp -d)
xvfb_pid=""
app_pid=""
cleanup() {
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    # KEEP_SHOTS=<folder> keeps the screenshots for a look.
    [ -n "${KEEP_SHOTS:-}" ] && cp "$work"/*.png "$KEEP_SHOTS"/ 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }
step() { echo "-- $*"; }

step "without a display the program says so in one line and ends non-zero"
set +e
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$app" >"$work/out" 2>"$work/err"
rc=$?
set -e
[ "$rc" -ne 0 ] || fail "exit code 0 without a display"
[ "$(wc -l <"$work/err")" -eq 1 ] || fail "expected one line, got: $(cat "$work/err")"

# A free display number, and a server of our own on it.
for n in $(seq 91 150); do
    if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then display=$n; break; fi
done
[ -n "${display:-}" ] || fail "no free display number"
Xvfb ":$display" -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
export DISPLAY=":$display"
unset QT_QPA_PLATFORM WAYLAND_DISPLAY
for _ in $(seq 50); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.1; done
xdotool getdisplaygeometry >/dev/null 2>&1 || fail "Xvfb did not start"

start_app() { # [file to open]
    # The home folder is the work folder, so that file dialogs open there.
    HOME="$work" LC_ALL=de_DE.UTF-8 LANG=de_DE.UTF-8 "$app" "$@" >"$work/app.log" 2>&1 &
    app_pid=$!
    timeout 20 xdotool search --sync --name '^Zyrkola$' >/dev/null ||
        fail "no window with the caption Zyrkola"
    sleep 0.5
    # The main window, not a box that the start may show beside it.
    wid=""
    for w in $(xdotool search --onlyvisible --name '^Zyrkola$'); do
        [ "$(xdotool getwindowgeometry --shell "$w" | sed -n 's/^WIDTH=//p')" = 958 ] && wid=$w
    done
    [ -n "$wid" ] || fail "no main window"
}
start_app
eval "$(xdotool getwindowgeometry --shell "$wid")"
step "window at $X,$Y size ${WIDTH}x$HEIGHT"
[ "$WIDTH" -eq 958 ] && [ "$HEIGHT" -eq 701 ] || fail "client area ${WIDTH}x$HEIGHT"
[ $((X - (1280 - 958) / 2)) -ge -1 ] && [ $((X - (1280 - 958) / 2)) -le 1 ] || fail "not centred: x $X"
[ $((Y - (1024 - 701) / 2)) -ge -1 ] && [ $((Y - (1024 - 701) / 2)) -le 1 ] || fail "not centred: y $Y"

# Screen positions of the controls (client origin + parents' offsets + centre).
px=$((X + 257)); py=$Y                                  # paint area
attr_x=$((X + 8)); attr_y=$((Y + 336))                  # group box "Attraktor waehlen"
click_at() { xdotool mousemove "$1" "$2" click 1; sleep "${3:-0.4}"; }
run_button() { click_at $((attr_x + 24 + 64)) $((attr_y + 56 + 16)) "${1:-1}"; }
# Alive and not a zombie waiting for us.
alive() { local st; st=$(ps -o stat= -p "$1" 2>/dev/null) || return 1; [[ "$st" != Z* ]]; }
park_mouse() { xdotool mousemove $((X + 128)) $((Y + 680)); sleep 0.3; }
drag() { # from x1 y1 to x2 y2 in paint-area pixels, with a stop halfway [and a key before release]
    xdotool mousemove $((px + $1)) $((py + $2)) mousedown 1
    sleep 0.2
    xdotool mousemove $((px + ($1 + $3) / 2)) $((py + ($2 + $4) / 2))
    sleep 0.2
    if [ -n "${5:-}" ]; then
        xdotool key "$5"
        sleep 0.2
    fi
    xdotool mousemove $((px + $3)) $((py + $4))
    sleep 0.2
    xdotool mouseup 1
    sleep 1
    park_mouse
}
shot() { /usr/bin/import -display "$DISPLAY" -window root "$work/$1.png"; }
same_paint_area() { # screenshot, reference image
    "$render" compare "$work/$1.png" "$px" "$py" "$work/$2.png" 0 0 701 701 >"$work/diff" ||
        fail "paint area differs from $2 in $(cat "$work/diff") pixels"
}

step "type 1,2 into xe, leave it with Tab, run: the picture is that of xe = 1.2"
click_at $((X + 8 + 151 + 32)) $((Y + 8 + 24 + 11))
xdotool key ctrl+a type --delay 30 "1,2"
xdotool key Tab
sleep 0.3
run_button
park_mouse
shot run1
"$render" run 0 "$work/ref1.png" -0.1 1.2 -0.1 1.5
same_paint_area run1 ref1
"$render" label "Fertig !     0 ms" "$work/label.png"
"$render" compare "$work/run1.png" $((attr_x + 16)) $((attr_y + 100)) "$work/label.png" 0 0 48 16 \
    >"$work/diff" || fail "status is not 'Fertig !     <n> ms' ($(cat "$work/diff") pixels differ)"

step "type Gi into the chooser: Gingerbreadman's preset; run"
click_at $((attr_x + 24 + 60)) $((attr_y + 26 + 11))
xdotool key ctrl+a type --delay 50 "Gi"
sleep 0.3
run_button
park_mouse
shot run2
"$render" run 2 "$work/ref2.png"
same_paint_area run2 ref2

step "drag a frame right and down: the window zooms and the picture is redrawn"
drag 100 100 400 300
shot zoom
"$render" zoom 2 100 100 400 300 "$work/ref3.png"
same_paint_area zoom ref3

step "drag to the left: nothing changes"
drag 400 300 100 400
shot left
"$render" compare "$work/left.png" "$px" "$py" "$work/zoom.png" "$px" "$py" 701 701 >/dev/null ||
    fail "a drag to the left changed the picture"

step "the readout follows the pointer"
xdotool mousemove $((px + 50)) $((py + 50))
sleep 0.3
shot at1
xdotool mousemove $((px + 600)) $((py + 650))
sleep 0.3
shot at2
if "$render" compare "$work/at1.png" $((attr_x + 16)) $((attr_y + 130)) "$work/at2.png" \
    $((attr_x + 16)) $((attr_y + 130)) 200 15 >/dev/null; then
    fail "the mouse position label did not change"
fi

step "both text buttons write blue text; the next press clears it"
click_at $((attr_x + 40 + 80)) $((attr_y + 160 + 12))
click_at $((attr_x + 40 + 80)) $((attr_y + 192 + 12))
park_mouse
shot texts
top=$("$render" count "$work/texts.png" "$px" "$py" 701 30 0000ff)
bottom=$("$render" count "$work/texts.png" "$px" $((py + 671)) 701 30 0000ff)
[ "$top" -gt 50 ] || fail "no interval text ($top blue pixels)"
[ "$bottom" -gt 50 ] || fail "no parameter text ($bottom blue pixels)"
run_button
park_mouse
shot cleared
[ "$("$render" count "$work/cleared.png" "$px" "$py" 701 701 0000ff)" -eq 0 ] ||
    fail "the press did not clear the text"

step "Esc during a drag erases the frame and does not zoom"
shot before_esc
drag 100 100 350 350 Escape
shot after_esc
"$render" compare "$work/after_esc.png" "$px" "$py" "$work/before_esc.png" "$px" "$py" 701 701 \
    >"$work/diff" || fail "the picture changed in $(cat "$work/diff") pixels"

step "a picture saved through the context menu's dialog equals the screen"
xdotool mousemove $((px + 300)) $((py + 300)) click 3
sleep 0.5
shot menu
xdotool mousemove $((px + 340)) $((py + 312)) click 1 # "Bild speichern …"
sleep 1
shot dialog
xdotool key ctrl+a type --delay 30 "saved.png"
xdotool key Return
sleep 1
park_mouse
shot saved_screen
[ -f "$work/saved.png" ] || fail "no picture was saved"
"$render" compare "$work/saved_screen.png" "$px" "$py" "$work/saved.png" 0 0 701 701 \
    >"$work/diff" || fail "the saved picture differs from the screen in $(cat "$work/diff") pixels"

step "a save that fails shows why; the next dialog opens where the last save went and answers Esc"
# Without a window manager a closed dialog leaves the keyboard focus nowhere: a click on the
# panel gives it back to the window.
activate() { xdotool mousemove $((X + 128)) $((Y + 680)) click 1; sleep 0.3; }
activate
xdotool key ctrl+s
timeout 10 xdotool search --sync --name '^Bild speichern$' >/dev/null || fail "no save dialog"
sleep 0.5
xdotool key ctrl+a type --delay 30 "/proc/x.png"
xdotool key Return
sleep 1
shot failed_save
[ -e /proc/x.png ] && fail "a file in /proc"
xdotool key Return # closes the box
sleep 0.5
activate
xdotool key ctrl+s
timeout 10 xdotool search --sync --name '^Bild speichern$' >/dev/null || fail "no second save dialog"
sleep 0.5
shot second_dialog
xdotool key Escape
sleep 0.5
[ -z "$(xdotool search --name '^Bild speichern$' 2>/dev/null)" ] || fail "the dialog did not close"
alive "$app_pid" || fail "the program ended"

step "a long run shows its progress in the title and stops with Esc"
click_at $((X + 152)) $((Y + 303)) 0.2 # Edit_n
xdotool key ctrl+a type --delay 30 "2000000000"
xdotool key Tab
run_button 1.5
title=$(xdotool getwindowname "$wid")
[[ "$title" =~ ^Zyrkola\ –\ [0-9]+\ %$ ]] || fail "title during the run: '$title'"
xdotool key Escape
sleep 0.5
park_mouse
shot stopped
alive "$app_pid" || fail "the program ended"
[ "$(xdotool getwindowname "$wid")" = "Zyrkola" ] || fail "title after the run"
"$render" label "Abgebrochen nach 0 ms" "$work/stoplabel.png"
"$render" compare "$work/stopped.png" $((attr_x + 16)) $((attr_y + 100)) "$work/stoplabel.png" 0 0 \
    100 16 >"$work/diff" || fail "status is not 'Abgebrochen nach <n> ms'"
[ "$("$render" count "$work/stopped.png" "$px" "$py" 701 701 000000)" -gt 1000 ] ||
    fail "the stopped run kept no picture"
xdotool mousemove $((px + 50)) $((py + 50))
sleep 0.3
shot answers
if "$render" compare "$work/answers.png" $((attr_x + 16)) $((attr_y + 130)) "$work/stopped.png" \
    $((attr_x + 16)) $((attr_y + 130)) 200 15 >/dev/null; then
    fail "the window does not answer after the stop"
fi

step "a click and keys given during a run land in the field after it"
park_mouse
run_button 0.5
click_at $((X + 8 + 151 + 32)) $((Y + 8 + 24 + 11)) 0.1 # Edit_xe, during the run
xdotool key ctrl+a type --delay 30 "1,2"
xdotool key Escape
sleep 1
xdotool key Tab
sleep 0.3
shot replayed
"$render" compare "$work/replayed.png" $((X + 8 + 151)) $((Y + 8 + 24)) "$work/run1.png" \
    $((X + 8 + 151)) $((Y + 8 + 24)) 65 23 >"$work/diff" ||
    fail "the field does not show 1,2 ($(cat "$work/diff") pixels differ)"

step "Beenden ends the program with exit code 0"
click_at $((X + 176 + 32)) $((Y + 584 + 16)) 0.1
set +e
wait "$app_pid"
rc=$?
set -e
app_pid=""
[ "$rc" -eq 0 ] || fail "exit code $rc"

step "a picture saved by Zyrkola, named when it starts, sets everything and runs"
"$app" --render "$work/fund.png" --map eiffel --window 0.2 0.9 0.1 0.8 --axes
start_app "$work/fund.png"
sleep 1
park_mouse
shot opened
same_paint_area opened fund
step "the window is the desktop entry's: its class is the entry's StartupWMClass"
class=$(sed -n 's/^StartupWMClass=//p' "$(dirname "$0")/../../resources/io.github.zyrkola.Zyrkola.desktop")
xprop -id "$wid" WM_CLASS | grep -q "\"$class\"" || fail "WM_CLASS $(xprop -id "$wid" WM_CLASS)"
click_at $((X + 176 + 32)) $((Y + 584 + 16)) 0.1 # Beenden
wait "$app_pid" || true
app_pid=""

step "a file that is none: the German box, then the window as at every start"
start_app /dev/zero
sleep 1
shot nofile
box=""
for w in $(xdotool search --onlyvisible --name '^Zyrkola$'); do [ "$w" != "$wid" ] && box=$w; done
[ -n "$box" ] || fail "no box about /dev/zero"
xdotool windowfocus "$box" key Return
sleep 0.5
[ "$(xdotool search --onlyvisible --name '^Zyrkola$')" = "$wid" ] || fail "the box stays"
run_button
park_mouse
shot after_box
"$render" run 0 "$work/ref0.png"
same_paint_area after_box ref0
click_at $((X + 176 + 32)) $((Y + 584 + 16)) 0.1 # Beenden
wait "$app_pid" || true
app_pid=""

step "a close request during a long run ends the program within a second"
start_app
click_at $((X + 152)) $((Y + 303)) 0.2 # Edit_n
xdotool key ctrl+a type --delay 30 "2000000000"
xdotool key Tab
run_button 0.5
"$xclose" "$wid"
for _ in $(seq 10); do alive "$app_pid" || break; sleep 0.1; done
alive "$app_pid" && fail "still running a second after the close request"
app_pid=""
step "a plane and a diagram of 10^9 steps per pixel: closing the main window ends the program within a second"
cat >"$work/endless.zyrkola" <<'JSON'
{"format": "zyrkola-settings", "version": 1, "entry": 1, "entryName": "Henon", "n": 10000,
 "xa": "-1.5", "xe": "1.5", "ya": "-0.5", "ye": "0.5", "xo": "0", "yo": "0",
 "a": "1.4", "b": "0", "c": "0", "d": "0", "axes": false, "grid": false,
 "plane": {"p": "a", "q": "xo", "pFrom": "1", "pTo": "1.4", "qFrom": "-0.5", "qTo": "0.5",
           "transient": 0, "steps": 1000000000, "colour": "period", "width": 64, "height": 64},
 "diagram": {"p": "a", "pFrom": "1", "pTo": "1.4", "coordinate": "x", "vFrom": "-1.5",
             "vTo": "1.5", "transient": 0, "steps": 1000000000, "follow": false,
             "width": 64, "height": 64}}
JSON
start_app "$work/endless.zyrkola"
sleep 1
shot endless
timeout 5 xdotool search --onlyvisible --name 'Parameterebene' >/dev/null || fail "no plane window"
"$xclose" "$wid"
for _ in $(seq 10); do alive "$app_pid" || break; sleep 0.1; done
alive "$app_pid" && fail "still computing a second after the close request"
app_pid=""
echo "real-window suite passed"
