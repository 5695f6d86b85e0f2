#!/usr/bin/env bash
# A double-click on pack_assets.exe gives it a console window of its own, which closes the
# moment it exits; so then it ends with "Press Enter to close this window." and waits.
# After a pack in a game's folder it first asks whether to put the files into the game. In
# a virtual X server and a Wine prefix of its own, started as a double-click starts it
# (wine start /wait, from the game's folder), it must:
#   after a pack, ask; on Enter alone install nothing, on "y" install (the game's own files
#   kept in original/); after a pack outside a game's folder, not ask;
#   after a pack, and after a refusal, still run with its last line shown, and end on Enter
#   with exit status 0, or 1;
#   never ask nor wait when it shares its console (started from a prompt), nor with its
#   output or its input redirected, nor piped.
# console_probe.exe reads the console's text, presses Enter there and runs the program with
# a stream redirected.
#
# usage: MAKE_SAMPLE=... UNPACK_ASSETS=... CONSOLE_PROBE=... double_click.sh pack_assets.exe [--screenshot FILE]
#   MAKE_SAMPLE: the sample maker; UNPACK_ASSETS: the Linux unpacker, which unpacks the
#   sample; CONSOLE_PROBE: console_probe.exe. --screenshot takes a picture of the console
#   after a pack, in a Wine desktop of its own (which draws the window's frame).
# Exit status 77 (skipped) when the X server or Wine are not there.
set -uo pipefail
source "$(dirname "$0")/../x_session.sh"
require_tools Xvfb xwininfo wine wineserver
[[ -x ${MAKE_SAMPLE:-} && -x ${UNPACK_ASSETS:-} && -f ${CONSOLE_PROBE:-} ]] ||
  fail "MAKE_SAMPLE, UNPACK_ASSETS and CONSOLE_PROBE must name the sample maker, the unpacker and console_probe.exe"

scratch=$(mktemp -d)
export WINEPREFIX=$scratch/prefix WINEDEBUG=-all LC_ALL=C.UTF-8
run_pid=
cleanup() {
  [[ -n $run_pid ]] && kill -KILL "$run_pid" 2>/dev/null
  wineserver -k 2>/dev/null
  stop_x_server
  rm -rf "$scratch"
}
trap cleanup EXIT
start_x_server

# Unlike the message-box test, Wine is left to draw no frames: when it draws them here,
# with no window manager, its console stalls at the end of a long line's first row.
start_wine_prefix
cp "$CONSOLE_PROBE" "$scratch/console_probe.exe"

probe() { wine "$scratch/console_probe.exe" "$@"; }

# The console's text, its rows joined, as it shows now.
screen() {
  rm -f "$scratch/screen.txt"
  probe pack_assets.exe text "Z:${scratch//\//\\}\\screen.txt" >/dev/null 2>&1
  cat "$scratch/screen.txt" 2>/dev/null
}

# A folder as a modder has it: pack_assets.exe beside the game's archives, unpacked; or,
# for a refusal, beside empty bmp/ and png/ folders.
make_game() { # folder, sample|empty
  mkdir -p "$1/bmp" "$1/png"
  if [[ $2 == sample ]]; then
    "$MAKE_SAMPLE" "$1" >/dev/null && (cd "$1" && "$UNPACK_ASSETS" >/dev/null) || fail "no sample"
  fi
  cp "$program" "$1/pack_assets.exe"
}

# Starts pack_assets.exe as a double-click does, in a console of its own.
double_click() { # folder, [wine program before start: explorer /desktop=...]
  local folder=$1
  shift
  (cd "$folder" && exec wine "$@" start /wait pack_assets.exe >/dev/null 2>&1) &
  run_pid=$!
}

question="The game's own files are kept in original\\ first. Put them into the game now? [y/N]"
closing="Press Enter to close this window."

# Waits up to 90 s for the console to end with a line (by default the one asking for
# Enter), and prints it all without spaces and line breaks: a long line's rows are joined
# where a blank at a row's end cannot be told from none. The probe looks only once the
# console window has been there a while: a process attached to the console while the
# program decides whether to wait would make it think it shares its console, and not wait.
wait_for_prompt() { # [last line]
  local text last=${1:-$closing}
  for ((i = 0; i < 600; i++)); do
    xwininfo -root -tree | grep -q '"conhost.exe"' && break
    kill -0 "$run_pid" 2>/dev/null || fail "it ended before its console window showed"
    sleep 0.1
  done
  sleep 5
  for ((i = 0; i < 90; i++)); do
    text=$(screen)
    # The question is a line longer than the console is wide, and takes two rows.
    if [[ $(tr -d ' \n' <<<"$text") == *"$(tr -d ' ' <<<"$last")" ]]; then
      tr -d ' \n' <<<"$text"
      return
    fi
    kill -0 "$run_pid" 2>/dev/null || fail "it ended without showing '$last'; it showed: $text"
    sleep 1
  done
  fail "no '$last' in 90 s; the console shows: $text"
}

# Answers the question: the console then ends with the line asking for Enter; prints it
# all as above.
answer() { # what to type, or "" for Enter alone
  sleep 2
  kill -0 "$run_pid" 2>/dev/null || fail "it did not wait for an answer"
  if [[ -n $1 ]]; then
    probe pack_assets.exe answer "$1" || fail "cannot answer in its console"
  else
    probe pack_assets.exe enter || fail "cannot press Enter in its console"
  fi
  for ((i = 0; i < 60; i++)); do
    text=$(screen)
    if [[ $(grep -v '^$' <<<"$text" | tail -1) == "$closing" ]]; then
      tr -d ' \n' <<<"$text"
      return
    fi
    sleep 1
  done
  fail "no '$closing' in 60 s after the answer; the console shows: $text"
}

# Still running a while later; then Enter ends it, with the exit status expected.
press_enter_and_expect() { # status
  sleep 2
  kill -0 "$run_pid" 2>/dev/null || fail "it did not wait for Enter"
  probe pack_assets.exe enter || fail "cannot press Enter in its console"
  expect_exit "$1" 30
}

summary_of() { # changed pictures: "" or "1"
  local images="4 (4 kept, 0 changed, 0 added)"
  [[ -n $1 ]] && images="4 (3 kept, 1 changed, 0 added) changed: 00001"
  echo "Packed into repacked, keeping the layout of the game's archives:
  images: $images
  PNG library entries: 4 (4 kept, 0 changed, 0 added)
  files: gx00.idx 60 bytes, gx00.dat 54112 bytes, pnglib.idx 20 bytes,
    pnglib.dat 581 bytes"
}

echo "case 1: a pack, and Enter alone to the question"
game=$WINEPREFIX/drive_c/Games/Game
make_game "$game" sample
double_click "$game"
text=$(wait_for_prompt "$question") || exit 1
[[ $text == "$(tr -d ' \n' <<<"$(summary_of "")Next: pack_assets --install puts them into the game, its own files kept first.$question")" ]] ||
  fail "the console shows: $text"
text=$(answer "") || exit 1
[[ $text == *"[y/N]$(tr -d ' ' <<<"$closing")" ]] || fail "after Enter the console shows: $text"
press_enter_and_expect 0
[[ $(ls "$game/repacked" | tr '\n' ' ') == "gx00.dat gx00.idx pnglib.dat pnglib.idx " ]] || fail "repacked holds: $(ls "$game/repacked")"
[[ ! -e $game/original ]] || fail "Enter alone made original"
echo "ok: it asked with the summary shown, Enter installed nothing, and Enter ended it with exit status 0"

echo "case 1b: a pack with an edit, and y to the question"
cp "$game/gx00.dat" "$scratch/gx00.dat.before"
printf '\022\064\126' | dd of="$game/bmp/00001.bmp" bs=1 seek=54 conv=notrunc 2>/dev/null
double_click "$game"
text=$(wait_for_prompt "$question") || exit 1
text=$(answer y) || exit 1
installed="Installed into the game, on the layout of its own archives:"
[[ $text == *"$(tr -d ' \n' <<<"$installed")"*"$(tr -d ' ' <<<"$closing")" ]] || fail "after y the console shows: $text"
press_enter_and_expect 0
cmp -s "$game/original/gx00.dat" "$scratch/gx00.dat.before" || fail "original/gx00.dat is not the game's own"
cmp -s "$game/gx00.dat" "$scratch/gx00.dat.before" && fail "the game's gx00.dat did not change"
echo "ok: y installed, keeping the game's own files in original/"

echo "case 1c: a pack beside bmp/ and png/ with no game archives, which is not a game's folder"
loose=$scratch/loose
make_game "$loose" sample
rm "$loose/gx00.idx" "$loose/gx00.dat" "$loose/pnglib.idx" "$loose/pnglib.dat"
double_click "$loose"
text=$(wait_for_prompt) || exit 1
[[ $text == "Packedintorepacked,"*"$(tr -d ' ' <<<"$closing")" && $text != *"Putthemintothegame"* ]] ||
  fail "outside a game's folder the console shows: $text"
press_enter_and_expect 0
[[ $(ls "$loose/repacked" | tr '\n' ' ') == "gx00.dat gx00.idx pnglib.dat pnglib.idx " ]] ||
  fail "repacked holds: $(ls "$loose/repacked")"
echo "ok: outside a game's folder it packed and did not ask"

echo "case 2: a refusal"
empty=$scratch/empty
make_game "$empty" empty
double_click "$empty"
text=$(wait_for_prompt) || exit 1
reason="pack_assets: nothing to pack: no numbered file (00000.bmp, 00000.png, ...) in bmp\\ or png\\"
[[ $text == "$(tr -d ' \n' <<<"${reason}Press Enter to close this window.")" ]] ||
  fail "the console shows: $text"
press_enter_and_expect 1
[[ ! -e $empty/repacked ]] || fail "a refusal made repacked"
echo "ok: it waited with the reason shown, and Enter ended it with exit status 1"

echo "case 3: from a prompt, which shares the console"
(cd "$game" && exec wine start /wait cmd /c pack_assets.exe from-prompt >/dev/null 2>&1) &
run_pid=$!
expect_exit 0 60
[[ -f $game/from-prompt/gx00.idx ]] || fail "nothing was packed from the prompt"
echo "ok: it did not wait"

echo "case 4: alone in its console, but its output or its input redirected"
(cd "$game" && probe launch output "Z:${game//\//\\}\\output.txt" pack_assets.exe redirected-output)
status=$?
((status == 0)) || fail "with its output redirected: exit status $status (124: it waited)"
grep -q '^  images: 4 ' "$game/output.txt" || fail "the redirected output holds: $(cat "$game/output.txt")"
: >"$game/input.txt"
(cd "$game" && probe launch input "Z:${game//\//\\}\\input.txt" pack_assets.exe redirected-input)
status=$?
((status == 0)) || fail "with its input redirected: exit status $status (124: it waited)"
echo "ok: it did not wait"

echo "case 5: piped"
(cd "$game" && timeout 60 wine pack_assets.exe piped | cat >/dev/null)
status=${PIPESTATUS[0]}
((status == 0)) || fail "piped: exit status $status (124: it waited)"
echo "ok: it did not wait"

echo "case 6: a mod dropped onto pack_assets.exe, from another folder than the game's"
modder=$scratch/modder
make_game "$modder" sample
printf '\022\064\126' | dd of="$modder/bmp/00001.bmp" bs=1 seek=54 conv=notrunc 2>/dev/null
(cd "$modder" && wine pack_assets.exe --make-mod bluesky >/dev/null 2>&1) || fail "cannot make a mod"
dropped=$WINEPREFIX/drive_c/Games/Dropped
make_game "$dropped" sample
cp "$dropped/gx00.dat" "$scratch/dropped.before"
# A drop starts the program with the mod's path alone, in a folder that is not the game's.
drop() {
  (cd "$scratch" && exec wine start /wait 'C:\Games\Dropped\pack_assets.exe' "Z:${modder//\//\\}\\bluesky.zip" \
    >/dev/null 2>&1) &
  run_pid=$!
}
drop_question='Add it? [y/N]'
drop_about='This adds to mods\ of the game in C:\Games\Dropped, and installs: bluesky.zip: bluesky, 1 picture bmp\00001'
drop
text=$(wait_for_prompt "$drop_question") || exit 1
[[ $text == *"$(tr -d ' ' <<<"$drop_about$drop_question")" ]] || fail "the drop asks: $text"
text=$(answer "") || exit 1
[[ $text == *"$(tr -d ' ' <<<"pack_assets: bluesky.zip is not added to the game; nothing was changed.")"* ]] ||
  fail "after Enter alone the console shows: $text"
press_enter_and_expect 1
[[ ! -e $dropped/mods && ! -e $dropped/original ]] || fail "Enter alone changed the game's folder"
drop
wait_for_prompt "$drop_question" >/dev/null || exit 1
text=$(answer y) || exit 1
[[ $text == *"$(tr -d ' \n' <<<"$installed")"*"bluesky.zipisinmods\\now"* ]] || fail "after y the console shows: $text"
press_enter_and_expect 0
cmp -s "$dropped/mods/bluesky.zip" "$modder/bluesky.zip" || fail "mods\\bluesky.zip is not the mod"
cmp -s "$dropped/original/gx00.dat" "$scratch/dropped.before" || fail "original/gx00.dat is not the game's own"
cmp -s "$dropped/gx00.dat" "$modder/gx00.dat" && fail "the game's gx00.dat did not change"
(cd "$modder" && wine pack_assets.exe --install >/dev/null 2>&1) || fail "cannot install the edit itself"
cmp -s "$dropped/gx00.dat" "$modder/gx00.dat" || fail "the mod did not give the game what the edit gives"
echo "ok: a dropped mod was asked about, left out on Enter alone, and on y added to mods\\ and installed"

echo "case 7: its zip deleted from mods\\ and bmp\\ emptied, a double-click takes the mod out of the game"
rm "$dropped/mods/bluesky.zip"
rm -rf "$dropped/bmp" "$dropped/png"
install_question="Install now? [y/N]"
double_click "$dropped"
text=$(wait_for_prompt "$install_question") || exit 1
[[ $text == *"$(tr -d ' ' <<<"This puts into the game in C:\Games\Dropped: no mod and takes out the mods mods\bluesky.zip 0 pictures of yours that differ from the game's own$install_question")" ]] ||
  fail "the double-click asks: $text"
text=$(answer y) || exit 1
[[ $text == *"$(tr -d ' \n' <<<"No mod of mods\ is on and no picture of yours")"* ||
   $text == *"$(tr -d ' \n' <<<"No mod in mods\ and no picture of yours")"* ]] || fail "after y the console shows: $text"
press_enter_and_expect 0
cmp -s "$dropped/gx00.dat" "$scratch/dropped.before" || fail "the mod is still in the game's gx00.dat"
echo "ok: with the mod's zip deleted and bmp\\ gone, a double-click asked, and on y the game got its own files back"

if [[ -n $screenshot ]]; then
  rm -rf "$game/repacked" "$game/from-prompt" "$game/redirected-output" "$game/redirected-input" "$game/piped"
  # The game's own files back, so that the picture shows an edit and the question.
  (cd "$game" && wine pack_assets.exe --restore >/dev/null 2>&1) || fail "cannot restore before the picture"
  double_click "$game" explorer /desktop=pack_assets,720x480
  wait_for_prompt "$question" >/dev/null || exit 1
  window=$(xwininfo -root -tree | awk '/"conhost.exe"/ && !/Default IME/ { print $1; exit }')
  [[ -n $window ]] || fail "no console window to take a picture of"
  take_screenshot "$window" "$screenshot" 0
  answer "" >/dev/null || exit 1
  probe pack_assets.exe enter || fail "cannot press Enter in its console"
  run_pid=
fi
echo "double-clicked, it asks after a pack and installs on y alone, takes a dropped mod on y, waits after a pack and after a refusal, and never asks nor waits when it shares its console or a stream is redirected"
