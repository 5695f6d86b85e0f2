#!/usr/bin/env bash
# With a display, each message of unpack_assets is a modal box that the run waits for.
# Starts a virtual X server, runs the program where archive files are missing and checks
# the boxes by looking at the server's windows: one at a time, in run order, the program
# waiting while one is open, exit status 0 once they are dismissed.
#
# usage: message_boxes.sh PROGRAM [--screenshot FILE]
# Exit status 77 (skipped) when the X server or its tools are not there.
set -uo pipefail
program=$(realpath "$1")
screenshot=${3:-}
[[ ${2:-} == --screenshot && -n $screenshot ]] && screenshot=$(realpath -m "$screenshot") || screenshot=

skip() { echo "SKIPPED: $*" >&2; exit 77; }
fail() { echo "FAILED: $*" >&2; exit 1; }
for tool in Xvfb xdotool xprop xmessage xwininfo; do
  command -v "$tool" >/dev/null || skip "$tool is not installed"
done

scratch=$(mktemp -d)
xvfb_pid= run_pid=
# Ends the program and the box it may have open.
stop_program() {
  [[ -n $run_pid ]] && { pkill -KILL -P "$run_pid"; kill -KILL "$run_pid"; } 2>/dev/null
  run_pid=
}
cleanup() {
  stop_program
  [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT

# Xvfb picks a free display and writes its number once it accepts clients.
Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp 3>"$scratch/display" 2>"$scratch/xvfb.log" &
xvfb_pid=$!
for ((i = 0; i < 100; i++)); do
  [[ -s $scratch/display ]] && break
  kill -0 "$xvfb_pid" 2>/dev/null || skip "the X server did not start: $(tail -1 "$scratch/xvfb.log")"
  sleep 0.1
done
[[ -s $scratch/display ]] || skip "the X server did not start in 10 s"
export DISPLAY=:$(cat "$scratch/display")

boxes() { xdotool search --name '^xmessage$' 2>/dev/null; }

# Waits up to 30 s (a box program starts slowly on a loaded machine) for exactly one box
# and prints its window id.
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

# The text of a box: the last word of the command the box was started with.
box_text() { xprop -id "$1" WM_COMMAND | sed -E 's/.*, "(.*)" \}$/\1/; s/\\n$//'; }

expect_box() { # text
  local box text
  box=$(wait_for_box) || exit 1
  text=$(box_text "$box")
  [[ $text == "$1" ]] || fail "box says '$text', expected '$1'"
  sleep 1
  kill -0 "$run_pid" 2>/dev/null || fail "the program did not wait while '$1' was open"
  [[ $(boxes) == "$box" ]] || fail "another box opened while '$1' was open"
  echo "$box"
}

# Dismisses a box as a user would: presses Return, which presses its default button, OK.
# The key goes to that window alone. The box is known by its process, since the next box
# may get the same window id; a box not yet taking keys gets another try.
dismiss() {
  local pid
  pid=$(pgrep -x xmessage -P "$run_pid") || fail "the box has no process"
  for ((try = 0; try < 5; try++)); do
    xdotool key --window "$1" Return 2>/dev/null
    for ((i = 0; i < 10; i++)); do
      kill -0 "$pid" 2>/dev/null || return 0
      sleep 0.1
    done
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

start_program() { # folder
  (cd "$1" && exec "$program" >"$scratch/stdout") &
  run_pid=$!
}

expect_exit_0() {
  for ((i = 0; i < 100; i++)); do
    kill -0 "$run_pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$run_pid" 2>/dev/null && fail "the program did not exit in 10 s"
  wait "$run_pid"
  local status=$?
  run_pid=
  ((status == 0)) || fail "exit status $status"
}

run_cases() {
  trap stop_program EXIT
  echo "case 1: no archive files"
  dir=$scratch/none && rm -rf "$dir" && mkdir "$dir"
  start_program "$dir"
  box=$(expect_box "Could not open gx00.idx") || exit 1
  [[ -n $screenshot ]] && take_screenshot "$box" "$screenshot"
  dismiss "$box"
  box=$(expect_box "Could not open pnglib.idx") || exit 1
  dismiss "$box"
  expect_exit_0
  [[ -z $(ls -A "$dir") ]] || fail "files were created: $(ls -A "$dir")"
  echo "ok"

  echo "case 2: image archive present, PNG library missing"
  dir=$scratch/images && rm -rf "$dir" && mkdir -p "$dir/bmp"
  printf '\x01\x00\x00\x00\x01\x00\x00\x00\x00\x00\x00\x00\x02\x00\x00\x00\x01\x00\x00\x00\x00\x00\x00\x00' >"$dir/gx00.idx"
  printf '\x1f\x00\xe0\x07' >"$dir/gx00.dat"
  start_program "$dir"
  box=$(expect_box "Could not open pnglib.idx") || exit 1
  [[ $(ls "$dir/bmp" | tr '\n' ' ') == "00000.bmp 00001.bmp " ]] ||
    fail "the images were not converted before the box: $(ls "$dir/bmp")"
  dismiss "$box"
  expect_exit_0
  echo "ok"
}

if (run_cases); then
  echo "both cases passed"
  exit 0
fi
exit 1
