#!/usr/bin/env bash
# mod_manager.exe as a Windows player uses it, in a virtual X server and a Wine prefix of its
# own, started as a double-click starts it (wine start /wait, from the folder it lies in,
# with no arguments), keys typed through the server's keyboard and what it shows read from
# screenshots:
#   in an empty folder, with no folder remembered, it asks for the game's folder, and
#   Escape there quits with exit status 0;
#   in the game's folder, beside the Windows programs as the zip unpacks them, with the
#   mods Sea and Sunset, it opens on that folder with its rows' pictures shown; Alt+Down
#   writes mods\order.txt at once; Alt+I installs the four files that the Linux
#   pack_assets --install makes of that order in a copy; Alt+R gives the game's own back;
#   Ctrl+Q quits with exit status 0.
#
# usage: MAKE_SAMPLE=... PACK_ASSETS=... mod_manager.sh mod_manager.exe
#   MAKE_SAMPLE: the sample maker; PACK_ASSETS: the Linux pack_assets, which makes the mods
#   and the expected files. pack_assets.exe and unpack_assets.exe lie beside mod_manager.exe.
# Exit status 77 (skipped) when the X server or Wine are not there.
set -uo pipefail
source "$(dirname "$0")/../x_session.sh"
source "$(dirname "$0")/../mods_window.sh"
require_tools Xvfb xdotool xwininfo wine wineserver
[[ -x ${MAKE_SAMPLE:-} && -x ${PACK_ASSETS:-} ]] || fail "MAKE_SAMPLE and PACK_ASSETS must name the sample maker and pack_assets"
/usr/bin/python3 -c 'from PIL import ImageGrab' 2>/dev/null || skip "python3-pil is not installed"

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
start_x_server 1280x1024x24
start_wine_prefix

# A folder with the Windows programs in it, as the release's zip unpacks them.
put_programs() { # folder
  local folder
  folder=$(dirname "$program")
  mkdir -p "$1" && cp "$folder/mod_manager.exe" "$folder/pack_assets.exe" "$folder/unpack_assets.exe" "$1/" ||
    fail "cannot copy the Windows programs"
}

# Double-clicks mod_manager.exe in a folder, and waits up to 60 s (the first program of a
# prefix starts slowly) for a window of that title. (xdotool finds no title past a
# character outside ASCII: the windows are found by the title's first word, and their whole
# titles compared.)
double_click() { # folder, title
  local title=$2 id
  (cd "$1" && exec wine start /wait mod_manager.exe >"$scratch/stdout" 2>&1) &
  run_pid=$!
  window=
  for ((i = 0; i < 600; i++)); do
    for id in $(xdotool search --onlyvisible --name "^${title%% *} " 2>/dev/null); do
      [[ $(xdotool getwindowname "$id") == "$title" ]] && window=$id
    done
    [[ -n $window ]] && break
    kill -0 "$run_pid" 2>/dev/null || fail "it exited before its window showed: $(cat "$scratch/stdout")"
    sleep 0.1
  done
  [[ -n $window ]] || fail "no window titled '$title' in 60 s"
  xdotool windowfocus --sync "$window" || fail "cannot give the window the focus"
}

echo "case 1: no game's folder, and none remembered"
empty=$WINEPREFIX/drive_c/Empty
put_programs "$empty"
double_click "$empty" "Browse for Folder"
press Escape
expect_exit 0 60
[[ $(ls "$empty" | tr '\n' ' ') == "mod_manager.exe pack_assets.exe unpack_assets.exe " ]] ||
  fail "files were made: $(ls "$empty")"
echo "ok: it asked for the folder, and Escape quit with exit status 0"

echo "case 2: in the game's folder"
game=$WINEPREFIX/drive_c/Games/Sky
make_game_with_mods "$game"
put_programs "$game"
double_click "$game" "Mods – Sky"
wait_to_show 60 "Sea's pictures" sea=1 sunset=0 red=1 idle=1 >/dev/null || exit 1
press alt+Down
wait_until 10 "order.txt with Sea after Sunset" order_is $'Sunset.zip\nSea.zip'
wait_to_show 30 "Sea, moved, still chosen" sea=1 idle=1 >/dev/null || exit 1
expected_install "$game" $'Sunset.zip\nSea.zip\n' "$scratch/expected"
press alt+i
wait_for_archives 60 "install like pack_assets'" "$scratch/expected"
wait_to_show 60 "the window done" idle=1 failed=0 >/dev/null || exit 1
[[ -f $game/original/gx00.dat ]] && cmp -s "$game/original/gx00.dat" "$scratch/own/gx00.dat" ||
  fail "original\\ does not hold the game's own gx00.dat"
press alt+r
wait_for_archives 60 "restore of the game's own files" "$scratch/own"
wait_to_show 60 "the window done" idle=1 failed=0 >/dev/null || exit 1
press ctrl+q
expect_exit 0 60
echo "ok: it opened on its folder, wrote the order at once, installed pack_assets' files, restored the game's own and quit"
echo "asked for a folder where there was none; in the game's folder: its order, install and restore are as expected"
