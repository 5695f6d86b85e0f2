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
source "$(dirname "$0")/../x_session.sh"
require_tools Xvfb xdotool xprop xwininfo wine wineserver

scratch=$(mktemp -d)
export WINEPREFIX=$scratch/prefix WINEDEBUG=-all
run_pid=
stop_program() {
  [[ -n $run_pid ]] && kill -KILL "$run_pid" 2>/dev/null
  run_pid=
}
cleanup() {
  stop_program
  wineserver -k 2>/dev/null
  stop_x_server
  rm -rf "$scratch"
}
trap cleanup EXIT
start_x_server

start_wine_prefix
# Wine draws the boxes' frames, there being no window manager.
timeout 60 wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1

title=$(basename "$program" .exe)
boxes() { xdotool search --onlyvisible --name "^$title\$" 2>/dev/null; }
opened() { grep -c 'MSGBOX_OnInit' "$scratch/trace"; }

expect_box() { # number, text
  local box text owner
  box=$(wait_for_box) || exit 1
  (($(opened) == $1)) || fail "box $1 is the program's box number $(opened)"
  text=$(grep 'MSGBOX_OnInit' "$scratch/trace" | tail -1 | sed -E 's/.*MSGBOX_OnInit L"(.*)"$/\1/')
  [[ $text == "$2" ]] || fail "box $1 says '$text', expected '$2'"
  [[ $(xdotool getwindowname "$box") == "$title" ]] || fail "box $1 is titled '$(xdotool getwindowname "$box")'"
  owner=$(xprop -id "$box" WM_TRANSIENT_FOR | sed -n -E 's/.*# (0x[0-9a-f]+).*/\1/p')
  [[ -n $owner ]] || fail "box $1 has no owner window"
  expect_waiting "$box" "$2"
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

dir=$scratch/game && mkdir "$dir"
(cd "$dir" && WINEDEBUG=trace+msgbox exec wine "$program" >"$scratch/stdout" 2>"$scratch/trace") &
run_pid=$!
box=$(expect_box 1 "Could not open gx00.idx") || exit 1
[[ -n $screenshot ]] && take_screenshot "$box" "$screenshot"
dismiss "$box"
box=$(expect_box 2 "Could not open pnglib.idx") || exit 1
dismiss "$box"
expect_exit_0
(($(opened) == 2)) || fail "$(opened) boxes were shown, expected 2"
[[ -z $(ls -A "$dir") ]] || fail "files were created: $(ls -A "$dir")"
echo "both boxes in order, the run waited for each, exit status 0, no file made"
