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
#   with gx00.dat held open as the running game holds it (hold_open.exe), Alt+I shows the
#   failure in red and changes no file of the folder, and once it is let go Alt+I installs
#   pack_assets' files;
#   Alt+Up and Space, on the first mod, write its line off (-Sea.zip) at once, and Alt+I
#   installs what pack_assets --install makes of that order;
#   a mod that pack_assets refuses (a picture whose hash is not its mod.json's) shows the
#   refusal in red at Alt+I and changes nothing; Delete on it asks, n keeps it, y moves it
#   into mods\old\ byte for byte; Ctrl+Q quits with exit status 0;
#   in a game with no bmp\ and png\, Alt+U makes them as the Linux unpack_assets does in a
#   copy, and the game's own pictures then show, an empty PNG entry among them.
#
# usage: MAKE_SAMPLE=... PACK_ASSETS=... [UNPACK_ASSETS=...] [HOLD_OPEN=...] mod_manager.sh mod_manager.exe
#   MAKE_SAMPLE: the sample maker; PACK_ASSETS: the Linux pack_assets, which makes the mods
#   and the expected files; UNPACK_ASSETS: the Linux unpack_assets (by default the one beside
#   PACK_ASSETS); HOLD_OPEN: tests/windows/hold_open.cpp built for Windows, for the file in
#   use (passed over without it). pack_assets.exe and unpack_assets.exe lie beside
#   mod_manager.exe.
# Exit status 77 (skipped) when the X server or Wine are not there.
set -uo pipefail
source "$(dirname "$0")/../x_session.sh"
source "$(dirname "$0")/../mods_window.sh"
require_tools Xvfb xdotool xwininfo wine wineserver
[[ -x ${MAKE_SAMPLE:-} && -x ${PACK_ASSETS:-} ]] || fail "MAKE_SAMPLE and PACK_ASSETS must name the sample maker and pack_assets"
UNPACK_ASSETS=${UNPACK_ASSETS:-$(dirname "$PACK_ASSETS")/unpack_assets}
[[ -x $UNPACK_ASSETS ]] || fail "UNPACK_ASSETS must name the Linux unpack_assets"
/usr/bin/python3 -c 'from PIL import ImageGrab' 2>/dev/null || skip "python3-pil is not installed"

scratch=$(mktemp -d)
export WINEPREFIX=$scratch/prefix WINEDEBUG=-all LC_ALL=C.UTF-8
run_pid= hold_pid=
cleanup() {
  [[ -n $run_pid ]] && kill -KILL "$run_pid" 2>/dev/null
  [[ -n $hold_pid ]] && kill -KILL "$hold_pid" 2>/dev/null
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
# prefix starts slowly) for a window of that title.
double_click() { # folder, title
  (cd "$1" && exec wine start /wait mod_manager.exe >"$scratch/stdout" 2>&1) &
  run_pid=$!
  find_window "$2" 60
}

# Keys reach the box once Wine has made it the active window, which it does as it shows
# it, before it is drawn (the X focus stays on the window under it): the box is waited for
# until its question mark, blue, is drawn.
box_drawn() {
  local id x y w h
  id=$(box)
  [[ -n $id ]] || return 1
  eval "$(xwininfo -id "$id" | awk '/Absolute upper-left X/ {print "x=" $4} /Absolute upper-left Y/ {print "y=" $4}
                                   /Width:/ {print "w=" $2} /Height:/ {print "h=" $2}')"
  /usr/bin/python3 - "$DISPLAY" "$x" "$y" "$w" "$h" <<'PY'
import sys
from PIL import ImageGrab
display, x, y, w, h = sys.argv[1], *map(int, sys.argv[2:6])
shot = ImageGrab.grab(xdisplay=display).crop((x, y, x + w, y + h)).convert("RGB")
sys.exit(0 if (0, 0, 255) in set(shot.getdata()) else 1)
PY
}
wait_for_box() {
  wait_until 20 "question box drawn" box_drawn
  xdotool windowfocus --sync "$(box)" || fail "cannot give the question box the focus"
}

# A folder's tree: its folders, and its files with their SHA-256; but for pack_assets.lock,
# which is there while the window reads the folder.
tree_of() {
  (cd "$1" && find . -type d | sort && find . -type f ! -path ./pack_assets.lock -print0 | sort -z | xargs -0 sha256sum)
}

# A click on the line at the top of the mods window (the game's state, a label), as a player
# gives it the keys: Wine makes a window active on a click in it (the X focus alone, with no
# window manager, does not).
click_window() {
  xdotool windowfocus --sync "$window" mousemove --window "$window" 300 15 click 1 || fail "cannot click the window"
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
# Made now, added later: Broken gives bmp\00004 with another hash in its mod.json than its
# picture has.
make_refused_mod "$game" Broken
mv "$game/mods/Broken.zip" "$scratch/"
put_programs "$game"
double_click "$game" "Mods – Sky"
click_window
shown=$(wait_to_show 60 "Sea's pictures" sea=1 sunset=0 red=1 idle=1) || exit 1
first=$(sed -E 's/.*top=([0-9-]+).*/\1/' <<<"$shown")
((first >= 0)) || fail "no row is chosen: $shown"
press alt+Down
wait_until 10 "order.txt with Sea after Sunset" order_is $'Sunset.zip\nSea.zip'
shown=$(wait_to_show 30 "Sea, moved, still chosen" sea=1 idle=1) || exit 1
step=$(($(sed -E 's/.*top=([0-9-]+).*/\1/' <<<"$shown") - first))
((step > 0)) || fail "Sea moved to no lower row: $shown"
expected_install "$game" $'Sunset.zip\nSea.zip\n' "$scratch/expected"
press alt+i
wait_for_archives 60 "install like pack_assets'" "$scratch/expected"
wait_to_show 60 "the window done" idle=1 failed=0 >/dev/null || exit 1
[[ -f $game/original/gx00.dat ]] && cmp -s "$game/original/gx00.dat" "$scratch/own/gx00.dat" ||
  fail "original\\ does not hold the game's own gx00.dat"
press alt+r
wait_for_archives 60 "restore of the game's own files" "$scratch/own"
wait_to_show 60 "the window done" idle=1 failed=0 >/dev/null || exit 1
echo "ok: it opened on its folder, wrote the order at once, installed pack_assets' files and restored the game's own"

if [[ -n ${HOLD_OPEN:-} ]]; then
  echo "case 3: the game holds gx00.dat open"
  hold=$scratch/hold
  mkdir "$hold"
  # As the running game holds it: no sharing of its deletion, so that it cannot be replaced.
  (cd "$hold" && exec wine "$HOLD_OPEN" 'C:\Games\Sky\gx00.dat' held release >/dev/null 2>&1) &
  hold_pid=$!
  wait_until 60 "gx00.dat held" test -f "$hold/held"
  before=$(tree_of "$game")
  press alt+i
  wait_to_show 60 "the failure" idle=1 failed=1 >/dev/null || exit 1
  [[ $(tree_of "$game") == "$before" ]] ||
    fail "the failed install changed the game's folder: $(diff <(echo "$before") <(tree_of "$game"))"
  touch "$hold/release"
  wait "$hold_pid" || fail "hold_open.exe failed"
  hold_pid=
  press alt+i
  # The failure stays red until the install is done: waited for by the files alone.
  wait_until 60 "install like pack_assets'" same_archives "$game" "$scratch/expected"
  wait_to_show 60 "the window done" idle=1 failed=0 >/dev/null || exit 1
  echo "ok: held, the install failed in red and changed nothing; let go, it installed pack_assets' files"
else
  echo "case 3 passed over: no HOLD_OPEN"
fi

echo "case 4: Space turns the first mod off"
press alt+Up
wait_until 10 "order.txt with Sea first again" order_is $'Sea.zip\nSunset.zip'
wait_to_show 30 "Sea, moved back, still chosen" sea=1 top=$first idle=1 >/dev/null || exit 1
press space
wait_until 10 "order.txt with Sea off" order_is $'-Sea.zip\nSunset.zip'
wait_to_show 30 "the window done reading" idle=1 >/dev/null || exit 1
expected_install "$game" $'-Sea.zip\nSunset.zip\n' "$scratch/expected"
same_archives "$game" "$scratch/expected" && fail "the install with Sea off is what the game has already"
press alt+i
wait_for_archives 60 "install like pack_assets'" "$scratch/expected"
wait_to_show 60 "the window done" idle=1 failed=0 >/dev/null || exit 1
echo "ok: Space wrote Sea's line off at once, and Alt+I installed pack_assets' files of that order"

echo "case 5: a mod that pack_assets refuses, and Delete"
rm -rf "$scratch/refused" && cp -a "$game" "$scratch/refused" && cp "$scratch/Broken.zip" "$scratch/refused/mods/"
(cd "$scratch/refused" && "$PACK_ASSETS" --install >/dev/null 2>&1) && fail "pack_assets installs Broken.zip"
cp "$scratch/Broken.zip" "$game/mods/"
before=$(tree_of "$game")
press F5
wait_to_show 30 "the window done reading" idle=1 >/dev/null || exit 1
press alt+i
wait_to_show 60 "the refusal of Broken.zip" idle=1 failed=1 >/dev/null || exit 1
[[ $(tree_of "$game") == "$before" ]] ||
  fail "the refused install changed the game's folder: $(diff <(echo "$before") <(tree_of "$game"))"
# Broken's row is the last: Delete asks; n keeps it, y moves it into mods\old\.
press Down Down
wait_to_show 10 "Broken.zip chosen" top=$((first + 2 * step)) idle=1 >/dev/null || exit 1
for key in n y; do
  press Delete
  wait_for_box
  press $key
  wait_for_no_box
  [[ $key == y ]] && break
  sleep 1
  [[ $(tree_of "$game") == "$before" ]] || fail "n changed the game's folder: $(diff <(echo "$before") <(tree_of "$game"))"
done
wait_until 20 "Broken.zip in mods\\old\\" test -f "$game/mods/old/Broken.zip"
cmp -s "$game/mods/old/Broken.zip" "$scratch/Broken.zip" || fail "mods\\old\\Broken.zip is not the mod's zip"
[[ ! -e $game/mods/Broken.zip ]] || fail "Broken.zip is still in mods\\"
wait_to_show 30 "the window done, with no refusal" idle=1 failed=0 >/dev/null || exit 1
press ctrl+q
expect_exit 0 60
echo "ok: the refusal was shown in red and changed nothing; Delete asked, n kept the mod, y moved it into mods\\old\\"

echo "case 6: Alt+U unpacks as unpack_assets does"
game=$WINEPREFIX/drive_c/Games/Plain
mkdir -p "$game" && "$MAKE_SAMPLE" "$game" >/dev/null || fail "no sample"
unpacked=$scratch/unpacked
mkdir -p "$unpacked/bmp" "$unpacked/png" && "$MAKE_SAMPLE" "$unpacked" >/dev/null &&
  (cd "$unpacked" && "$UNPACK_ASSETS" >/dev/null) || fail "unpack_assets failed in a copy of the sample"
put_programs "$game"
double_click "$game" "Mods – Plain"
click_window
wait_to_show 60 "the window done reading" idle=1 >/dev/null || exit 1
press alt+u
wait_until 60 "bmp\\ and png\\ as unpack_assets writes them" same_pictures "$game" "$unpacked"
wait_to_show 60 "the window done" idle=1 failed=0 >/dev/null || exit 1
# unpack_assets.exe's own window (Allegro's, made at its start) took the focus, and with no
# window manager nothing gives it back when that program ends: the player clicks the window.
click_window
# The game's own pictures, among them the sample's empty PNG entry, shown as none.
press Down
wait_to_show 30 "the game's own pictures" red=1 idle=1 >/dev/null || exit 1
press ctrl+q
expect_exit 0 60
echo "ok: bmp\\ and png\\ are unpack_assets', and the game's own pictures show"
echo "asked for a folder where there was none; in the game's folder: its order, switch, install, restore, failure with a file in use, refusal, question and unpacking are as expected"
