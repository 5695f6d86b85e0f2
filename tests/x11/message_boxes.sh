#!/usr/bin/env bash
# With a display, each message of unpack_assets is a modal box that the run waits for.
# Starts a virtual X server, runs the program where archive files are missing and checks
# the boxes by looking at the server's windows: one at a time, in run order, the program
# waiting while one is open, exit status 0 once they are dismissed.
#
# usage: message_boxes.sh PROGRAM [--screenshot FILE]
# Exit status 77 (skipped) when the X server or its tools are not there.
set -uo pipefail
source "$(dirname "$0")/../x_session.sh"
require_tools Xvfb xdotool xprop xmessage xwininfo

scratch=$(mktemp -d)
run_pid=
# Ends the program and the box it may have open.
stop_program() {
  [[ -n $run_pid ]] && { pkill -KILL -P "$run_pid"; kill -KILL "$run_pid"; } 2>/dev/null
  run_pid=
}
cleanup() {
  stop_program
  stop_x_server
  rm -rf "$scratch"
}
trap cleanup EXIT
start_x_server

boxes() { xdotool search --name '^xmessage$' 2>/dev/null; }

# The text of a box: the last word of the command the box was started with.
box_text() { xprop -id "$1" WM_COMMAND | sed -E 's/.*, "(.*)" \}$/\1/; s/\\n$//'; }

expect_box() { # text
  local box text
  box=$(wait_for_box) || exit 1
  text=$(box_text "$box")
  [[ $text == "$1" ]] || fail "box says '$text', expected '$1'"
  expect_waiting "$box" "$1"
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

start_program() { # folder
  (cd "$1" && exec "$program" >"$scratch/stdout") &
  run_pid=$!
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

# Allegro shows each box as an xmessage process it starts. Once, on a loaded machine, the
# program ended with no box shown. A run that ends so is tried again, three runs in all,
# with what the program printed; any other failure fails at once.
for ((try = 1; try <= 3; try++)); do
  (run_cases) 2>"$scratch/errors"
  status=$?
  cat "$scratch/errors" >&2
  if ((status == 0)); then
    echo "both cases passed"
    exit 0
  fi
  grep -q "exited before showing a box" "$scratch/errors" || exit 1
  echo "run $try: the program printed: $(cat "$scratch/stdout" 2>/dev/null)" >&2
done
exit 1
