#!/usr/bin/env bash
# With a display, each message of unpack_assets.exe is a modal Windows box that the run
# waits for. Starts a virtual X server and a Wine prefix of its own on it (Wine drawing
# the windows' frames as Windows does, there being no window manager), runs the program
# in an empty folder and checks: the two boxes come one at a time, in run order, each
# titled with the program's name and owned by the program's window; the program waits
# while one is open; it exits 0 once both are dismissed; it made no file. Wine's msgbox
# trace channel gives each box's text as it opens.
#
# usage: message_boxes.sh PROGRAM.exe [--screenshot FILE]
# Exit status 77 (skipped) when the X server or its tools are not there.
set -uo pipefail
program=$(realpath "$1")
screenshot=${3:-}
[[ ${2:-} == --screenshot && -n $screenshot ]] && screenshot=$(realpath -m "$screenshot") || screenshot=

skip() { echo "SKIPPED: $*" >&2; exit 77; }
fail() { echo "FAILED: $*" >&2; exit 1; }
for tool in Xvfb xdotool xprop xwininfo wine wineserver; do
  command -v "$tool" >/dev/null || skip "$tool is not installed"
done

scratch=$(mktemp -d)
export WINEPREFIX=$scratch/prefix WINEDEBUG=-all
xvfb_pid= run_pid=
stop_program() {
  [[ -n $run_pid ]] && kill -KILL "$run_pid" 2>/dev/null
  run_pid=
}
cleanup() {
  stop_program
  wineserver -k 2>/dev/null
  [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  [[ -n ${KEEP:-} ]] && echo "kept $scratch" || rm -rf "$scratch"
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp 3>"$scratch/display" 2>"$scratch/xvfb.log" &
xvfb_pid=$!
for ((i = 0; i < 100; i++)); do
  [[ -s $scratch/display ]] && break
  kill -0 "$xvfb_pid" 2>/dev/null || skip "the X server did not start: $(tail -1 "$scratch/xvfb.log")"
  sleep 0.1
done
[[ -s $scratch/display ]] || skip "the X server did not start in 10 s"
export DISPLAY=:$(cat "$scratch/display")

# The prefix and its services first, on this display, their output away from the run's.
mkdir -p "$WINEPREFIX"
wineserver -p >/dev/null 2>&1
timeout 300 wineboot -i >/dev/null 2>&1 || fail "the Wine prefix could not be made"
timeout 60 wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
# Wine's own fonts (Debian's fonts-wine), where its programs look for them: the frames'
# buttons are drawn with Marlett.
cp /usr/share/wine/fonts/*.ttf "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null

title=$(basename "$program" .exe)
boxes() { xdotool search --onlyvisible --name "^$title\$" 2>/dev/null; }
opened() { grep -c 'MSGBOX_OnInit' "$scratch/trace"; }

# Waits up to 30 s for exactly one box and prints its window id.
wait_for_box() {
  local ids
  for ((i = 0; i < 300; i++)); do
    ids=$(boxes)
    if [[ -n $ids ]]; then
      sleep 0.3 # a second box, if there were one, would show by now
      ids=$(boxes)
      (($(wc -l <<<"$ids") == 1)) || fail "more than one box is open"
      echo "$ids"
      return
    fi
    kill -0 "$run_pid" 2>/dev/null || fail "the program exited before showing a box"
    sleep 0.1
  done
  fail "no box appeared in 30 s"
}

expect_box() { # number, text
  local box text owner
  box=$(wait_for_box) || exit 1
  (($(opened) == $1)) || fail "box $1 is the program's box number $(opened)"
  text=$(grep 'MSGBOX_OnInit' "$scratch/trace" | tail -1 | sed -E 's/.*MSGBOX_OnInit L"(.*)"$/\1/')
  [[ $text == "$2" ]] || fail "box $1 says '$text', expected '$2'"
  [[ $(xdotool getwindowname "$box") == "$title" ]] || fail "box $1 is titled '$(xdotool getwindowname "$box")'"
  owner=$(xprop -id "$box" WM_TRANSIENT_FOR | sed -n -E 's/.*# (0x[0-9a-f]+).*/\1/p')
  [[ -n $owner ]] || fail "box $1 has no owner window"
  sleep 1
  kill -0 "$run_pid" 2>/dev/null || fail "the program did not wait while '$2' was open"
  [[ $(boxes) == "$box" ]] || fail "another box opened while '$2' was open"
  echo "$box"
}

# Presses Return, which presses the box's one button, OK, and waits up to 10 s for the box
# to go. The key goes through the X server's keyboard (XTEST) to the box, which has the
# focus: keys sent to a window instead reach Wine twice when it draws the frames itself,
# and the second one would dismiss the next box.
dismiss() {
  xdotool key Return 2>/dev/null
  for ((i = 0; i < 100; i++)); do
    xwininfo -id "$1" 2>/dev/null | grep -q 'IsViewable' || return 0
    sleep 0.1
  done
  fail "the box did not close"
}

take_screenshot() { # window, file
  local x y w h
  eval "$(xwininfo -id "$1" | awk '/Absolute upper-left X/ {print "x=" $4} /Absolute upper-left Y/ {print "y=" $4}
                                   /Width:/ {print "w=" $2} /Height:/ {print "h=" $2}')"
  /usr/bin/python3 - "$DISPLAY" "$x" "$y" "$w" "$h" "$2" <<'PY' || fail "no screenshot"
import sys
from PIL import ImageGrab
display, x, y, w, h, out = sys.argv[1], *map(int, sys.argv[2:6]), sys.argv[6]
m = 24
ImageGrab.grab(xdisplay=display).crop((x - m, y - m, x + w + m, y + h + m)).save(out)
PY
  echo "screenshot: $2"
}

dir=$scratch/game && mkdir "$dir"
(cd "$dir" && WINEDEBUG=trace+msgbox exec wine "$program" >"$scratch/stdout" 2>"$scratch/trace") &
run_pid=$!
box=$(expect_box 1 "Could not open gx00.idx") || exit 1
[[ -n $screenshot ]] && take_screenshot "$box" "$screenshot"
dismiss "$box"
box=$(expect_box 2 "Could not open pnglib.idx") || exit 1
dismiss "$box"
for ((i = 0; i < 300; i++)); do
  kill -0 "$run_pid" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$run_pid" 2>/dev/null && fail "the program did not exit in 30 s"
wait "$run_pid"
status=$?
run_pid=
((status == 0)) || fail "exit status $status"
(($(opened) == 2)) || fail "$(opened) boxes were shown, expected 2"
[[ -z $(ls -A "$dir") ]] || fail "files were created: $(ls -A "$dir")"
echo "both boxes in order, the run waited for each, exit status 0, no file made"
