# Shared by the tests with a display (sourced): a virtual X server of their own, and what
# they do with its windows. A test defines boxes (the ids of the open boxes, a line each) and
# run_pid (the program), and calls start_x_server once it has made $scratch.

# Arguments: PROGRAM [--screenshot FILE]; sets program and screenshot.
program=$(realpath "$1")
screenshot=${3:-}
[[ ${2:-} == --screenshot && -n $screenshot ]] && screenshot=$(realpath -m "$screenshot") || screenshot=

skip() { echo "SKIPPED: $*" >&2; exit 77; }
fail() { echo "FAILED: $*" >&2; exit 1; }

require_tools() {
  for tool in "$@"; do
    command -v "$tool" >/dev/null || skip "$tool is not installed"
  done
}

# Xvfb picks a free display and writes its number once it accepts clients; its screen is
# 800x600 unless a larger window needs more. It never resets: by default it does whenever
# its last client leaves, and a program connecting just as a look with xdotool ended could
# not open the display.
xvfb_pid=
start_x_server() { # [screen: WIDTHxHEIGHTxDEPTH]
  Xvfb -displayfd 3 -screen 0 "${1:-800x600x24}" -nolisten tcp -noreset 3>"$scratch/display" 2>"$scratch/xvfb.log" &
  xvfb_pid=$!
  for ((i = 0; i < 100; i++)); do
    [[ -s $scratch/display ]] && break
    kill -0 "$xvfb_pid" 2>/dev/null || skip "the X server did not start: $(tail -1 "$scratch/xvfb.log")"
    sleep 0.1
  done
  [[ -s $scratch/display ]] || skip "the X server did not start in 10 s"
  export DISPLAY=:$(cat "$scratch/display")
}

stop_x_server() {
  [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  xvfb_pid=
}

# Waits up to 30 s (a box starts slowly on a loaded machine) for exactly one box and
# prints its window id.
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

# After a box has shown its text: the program still runs, and no other box opened.
expect_waiting() { # box, text
  sleep 1
  kill -0 "$run_pid" 2>/dev/null || fail "the program did not wait while '$2' was open"
  [[ $(boxes) == "$1" ]] || fail "another box opened while '$2' was open"
}

take_screenshot() { # window, file, [margin in pixels, 24 by default]
  local x y w h
  eval "$(xwininfo -id "$1" | awk '/Absolute upper-left X/ {print "x=" $4} /Absolute upper-left Y/ {print "y=" $4}
                                   /Width:/ {print "w=" $2} /Height:/ {print "h=" $2}')"
  /usr/bin/python3 - "$DISPLAY" "$x" "$y" "$w" "$h" "$2" "${3:-24}" <<'PY' || fail "no screenshot"
import sys
from PIL import ImageGrab
display, x, y, w, h, out, m = sys.argv[1], *map(int, sys.argv[2:6]), sys.argv[6], int(sys.argv[7])
ImageGrab.grab(xdisplay=display).crop((x - m, y - m, x + w + m, y + h + m)).save(out)
PY
  echo "screenshot: $2"
}

# Waits up to SECONDS for the program to end, and expects its exit status.
expect_exit() { # status, seconds
  for ((i = 0; i < $2 * 10; i++)); do
    kill -0 "$run_pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$run_pid" 2>/dev/null && fail "the program did not exit in $2 s"
  wait "$run_pid"
  local status=$?
  run_pid=
  ((status == $1)) || fail "exit status $status, expected $1"
}

expect_exit_0() { expect_exit 0 30; }

# Makes the Wine prefix WINEPREFIX on this display and starts its services, their output
# away from the runs', so that they do not hold a run's output open. Wine's own fonts
# (Debian's fonts-wine) go where its programs look for them: frames' buttons are drawn with
# Marlett.
start_wine_prefix() {
  mkdir -p "$WINEPREFIX"
  wineserver -p >/dev/null 2>&1
  timeout 300 wineboot -i >/dev/null 2>&1 || fail "the Wine prefix could not be made"
  cp /usr/share/wine/fonts/*.ttf "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null
}
