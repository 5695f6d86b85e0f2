#!/usr/bin/env bash
# The mods window as a player uses it, in a virtual X server of its own, with keys typed
# through the server's keyboard and what it shows read from screenshots. On the sample game
# with two mods, Sea and Sunset, each giving bmp/00001 in a colour of its own:
#   its title names the game's folder; its rows are the mods in name order, the player's
#   edits and the game's own pictures, each row showing its pictures beside the list; Tab
#   and Right choose a picture, which stays chosen when the folder is read again;
#   Alt+Down and Alt+Up move a mod and Space turns it off and on, mods/order.txt changing
#   at once; Alt+I installs the four files that pack_assets --install makes of that order
#   in a copy, and Alt+R gives the game's own back; a mod that pack_assets refuses (a
#   picture whose hash is not its mod.json's; one made for another version of the game)
#   shows the refusal and changes nothing; Delete asks before it takes a mod out, and n,
#   Escape and y answer; Escape does not close the window; Ctrl+Q quits with exit status 0;
#   an install held half-way (a preloaded shim stops it at a sync) leaves the window
#   answering keys, with its progress bar part filled, and then finishes;
#   started with no game's folder and none remembered, it asks for one, and Escape there
#   quits with exit status 0.
# On the sample game without mods, its pictures compared with what unpack_assets (beside the
# program) writes of it in a copy:
#   on the game's own pictures, Alt+N, a number and Return choose the first tile of that
#   number; Alt+E writes that one picture into bmp/ or png/ as unpack_assets does and gives
#   its path to the system's opener (a stand-in for xdg-open first on PATH), and where the
#   file is there already, an edit, it opens it unwritten; Alt+U makes bmp/ and png/ and
#   fills them as unpack_assets does, and with two edits there it asks first: n changes
#   nothing, y keeps the two, and only those, in "edits before unpacking/" before it unpacks.
# After an install, with gx00.idx and gx00.dat replaced by another version's as an update
#   would, the button that takes the game's files as its own shows, and Alt+G leaves the
#   game's folder as pack_assets --game-updated leaves a copy, the button gone.
# With one edit, Alt+M, a name, version and author typed and a zip named in the file
#   chooser make the zip that pack_assets --make-mod makes of the same, entry for entry.
# On the sample game with Sea and Sunset, Alt+A and a zip named in the file chooser put
#   that zip into mods/ byte for byte and leave the folder as pack_assets --install leaves
#   a copy with the zip in mods/; its row, first by name, shows its picture.
# The file choosers are FLTK's own wherever the test runs (FNFCUsesGTK:0 in the FLTK options
#   of its HOME; it fails where GTK's shows): names are typed on after the chooser's folder.
#
# usage: MAKE_SAMPLE=... PACK_ASSETS=... [FAIL_CALLS=...] mod_manager.sh PROGRAM [--screenshot FILE]
#   MAKE_SAMPLE: the sample maker; PACK_ASSETS: the Linux pack_assets, which makes the
#   mods and the expected files; FAIL_CALLS: the shim tests/fail_calls.cpp, for the install
#   held half-way (passed over without it). --screenshot saves the window at its start, in
#   256 colours.
# Exit status 77 (skipped) when the X server or its tools are not there.
set -uo pipefail
source "$(dirname "$0")/../x_session.sh"
source "$(dirname "$0")/../mods_window.sh"
require_tools Xvfb xdotool xwininfo
[[ -x ${MAKE_SAMPLE:-} && -x ${PACK_ASSETS:-} ]] || fail "MAKE_SAMPLE and PACK_ASSETS must name the sample maker and pack_assets"
/usr/bin/python3 -c 'from PIL import ImageGrab' 2>/dev/null || skip "python3-pil is not installed"

scratch=$(mktemp -d)
# The folder the window remembers goes there, not into the user's own settings. FLTK's
# options there make its file choosers FLTK's own: by default it shows GTK's where
# libgtk-x11-2.0 happens to be installed, and the same keys would mean other things.
make_home() { # folder
  mkdir -p "$1/.fltk/fltk.org" &&
    printf '; FLTK preferences file format 1.0\n; vendor: fltk.org\n; application: fltk\n\n[.]\n\n\n[./options]\n\nFNFCUsesGTK:0\n' \
      >"$1/.fltk/fltk.org/fltk.prefs" || fail "cannot make $1"
}
# The file chooser shown is FLTK's own (the options in $HOME hold): no GTK in the program.
fltk_chooser() { ! grep -q libgtk "/proc/$run_pid/maps" || fail "the file chooser is GTK's, not FLTK's"; }
export HOME=$scratch/home LC_ALL=C.UTF-8
make_home "$HOME"
run_pid=
stop_program() {
  [[ -n $run_pid ]] && kill -KILL "$run_pid" 2>/dev/null
  run_pid=
}
cleanup() {
  stop_program
  stop_x_server
  rm -rf "$scratch"
}
trap cleanup EXIT
start_x_server 1280x1024x24

# Starts the window in a folder, as from a prompt there, and waits up to 30 s for a window
# of that title.
start_window() { # folder, title, [environment settings...]
  local folder=$1 title=$2
  shift 2
  (cd "$folder" && exec env "$@" "$program" >"$scratch/stdout" 2>&1) &
  run_pid=$!
  find_window "$title" 30
}

has_box() { [[ -n $(box) ]]; }
wait_for_box() {
  wait_until 20 "question box" has_box
}

game="$scratch/Sky Game"
make_game_with_mods "$game"
# Made now, added later: Broken gives bmp/00004 with another hash in its mod.json than its
# picture has; Old was made for another version of the game, whose bmp/00003 differs from
# this one's.
make_refused_mod "$game" Broken
mv "$game/mods/Broken.zip" "$scratch/"
other="$scratch/other version"
mkdir "$other" && cp "$scratch"/own/* "$other/" && mkdir -p "$other/bmp"
paint "$other" "$sunset" 3 && (cd "$other" && "$PACK_ASSETS" --install >/dev/null) || fail "no other version of the game"
rm -rf "$other/original" "$other/bmp"
make_mod "$other" Old "$sea" 3
mv "$other/mods/Old.zip" "$scratch/"

echo "case 1: its title and its rows"
start_window "$game" "Mods – Sky Game"
# The first row chosen: Sea's pictures, the first shown in its own version.
shown=$(wait_to_show 30 "Sea's pictures" sea=1 sunset=0 red=1 idle=1) || exit 1
first=$(sed -E 's/.*top=([0-9-]+).*/\1/' <<<"$shown")
((first >= 0)) || fail "no row is chosen: $shown"
if [[ -n $screenshot ]]; then
  take_screenshot "$window" "$screenshot" 0
  # Small for the README: 256 colours (method 2, the octree, keeps the thumbnails' few
  # colours exact) are plenty.
  /usr/bin/python3 -c 'import sys; from PIL import Image
Image.open(sys.argv[1]).convert("RGB").quantize(256, method=2).save(sys.argv[1], optimize=True)' "$screenshot" ||
    fail "cannot make the screenshot small"
fi
press Down
shown=$(wait_to_show 10 "Sunset's picture" sea=0 sunset=1 red=1) || exit 1
second=$(sed -E 's/.*top=([0-9-]+).*/\1/' <<<"$shown")
step=$((second - first))
((step > 0)) || fail "Down chose no lower row: $shown"
press Down
wait_to_show 10 "the player's edits, none" sea=0 sunset=0 red=0 top=$((first + 2 * step)) >/dev/null || exit 1
press Down
wait_to_show 10 "the game's own pictures" sea=0 sunset=0 red=1 top=$((first + 3 * step)) >/dev/null || exit 1
press Down
sleep 0.5
wait_to_show 10 "the game's own pictures, the last row" sea=0 sunset=0 red=1 top=$((first + 3 * step)) >/dev/null || exit 1
press Up Up Up
wait_to_show 10 "Sea's pictures again" sea=1 sunset=0 top=$first >/dev/null || exit 1
press Escape
sleep 1
kill -0 "$run_pid" 2>/dev/null || fail "Escape closed the window"
# Tab goes to the pictures, Right chooses the second; it stays chosen when the folder is
# read again.
press Tab
wait_to_show 10 "the first picture chosen" tile=0 >/dev/null || exit 1
press Right
wait_to_show 10 "the second picture chosen" tile=1 >/dev/null || exit 1
press F5
sleep 1
wait_to_show 10 "the second picture still chosen" tile=1 idle=1 >/dev/null || exit 1
press shift+Tab
wait_to_show 10 "the list with the focus" tile=-1 top=$first >/dev/null || exit 1
echo "ok: titled with the folder's name; Sea, Sunset, the edits and the game's own, each with its pictures"

echo "case 2: the order and the switches"
press alt+Down
wait_until 10 "order.txt with Sea after Sunset" order_is $'Sunset.zip\nSea.zip'
wait_to_show 10 "Sea, moved, still chosen" sea=1 top=$((first + step)) idle=1 >/dev/null || exit 1
press alt+Up
wait_until 10 "order.txt with Sea first again" order_is $'Sea.zip\nSunset.zip'
wait_to_show 10 "Sea, moved back, still chosen" sea=1 top=$first idle=1 >/dev/null || exit 1
press alt+Down
wait_until 10 "order.txt with Sea after Sunset" order_is $'Sunset.zip\nSea.zip'
wait_to_show 10 "Sea chosen" sea=1 top=$((first + step)) idle=1 >/dev/null || exit 1
press space
wait_until 10 "order.txt with Sea off" order_is $'Sunset.zip\n-Sea.zip'
wait_to_show 10 "the window done reading" idle=1 >/dev/null || exit 1
press space
wait_until 10 "order.txt with Sea on again" order_is $'Sunset.zip\nSea.zip'
wait_to_show 10 "the window done reading" idle=1 >/dev/null || exit 1
echo "ok: Alt+Down, Alt+Up and Space wrote mods/order.txt at once"

echo "case 3: Alt+I installs what pack_assets --install makes"
expected_install "$game" $'Sunset.zip\nSea.zip\n' "$scratch/expected"
same_archives "$scratch/expected" "$scratch/own" && fail "the expected install is the game's own files"
press alt+i
wait_for_archives 30 "install like pack_assets'" "$scratch/expected"
wait_to_show 30 "the window done" idle=1 failed=0 >/dev/null || exit 1
[[ -z $(ls "$game" | grep -E 'partial|journal') ]] || fail "the install left: $(ls "$game")"
echo "ok: the game's four files are pack_assets'"

echo "case 4: Alt+R restores"
press alt+r
wait_for_archives 30 "restore of the game's own files" "$scratch/own"
wait_to_show 30 "the window done" idle=1 failed=0 >/dev/null || exit 1
echo "ok: the game has its own files"

echo "case 5: mods that pack_assets refuses"
for mod in Broken Old; do
  rm -rf "$scratch/refused" && cp -a "$game" "$scratch/refused" && cp "$scratch/$mod.zip" "$scratch/refused/mods/"
  (cd "$scratch/refused" && "$PACK_ASSETS" --install >/dev/null 2>&1) && fail "pack_assets installs $mod.zip"
  same_archives "$scratch/refused" "$scratch/own" || fail "pack_assets' refusal of $mod.zip changed the game"
done
cp -a "$game/original" "$scratch/original.before"
cp "$scratch/Broken.zip" "$game/mods/"
press F5
wait_to_show 30 "the window done reading" idle=1 >/dev/null || exit 1
press alt+i
wait_to_show 30 "the refusal of Broken.zip" idle=1 failed=1 >/dev/null || exit 1
same_archives "$game" "$scratch/own" || fail "the refused install changed the game's files"
diff -r "$game/original" "$scratch/original.before" >/dev/null || fail "the refused install changed original/"
# Broken is the row after Sea's, the one chosen: Delete asks; n and Escape keep it, y takes
# it out.
press Down
wait_to_show 10 "Broken.zip chosen" top=$((first + 2 * step)) idle=1 >/dev/null || exit 1
for key in n Escape y; do
  press Delete
  wait_for_box
  press $key
  wait_for_no_box
  [[ $key == y ]] && break
  sleep 1
  [[ -f $game/mods/Broken.zip && ! -e $game/mods/old ]] || fail "$key took the mod out"
done
wait_until 20 "Broken.zip in mods/old/" test -f "$game/mods/old/Broken.zip"
[[ ! -e $game/mods/Broken.zip ]] || fail "Broken.zip is still in mods/"
wait_to_show 30 "the window done, with no refusal" idle=1 failed=0 >/dev/null || exit 1
cp "$scratch/Old.zip" "$game/mods/"
press F5
wait_to_show 30 "the window done reading" idle=1 >/dev/null || exit 1
press alt+i
wait_to_show 30 "the refusal of Old.zip" idle=1 failed=1 >/dev/null || exit 1
same_archives "$game" "$scratch/own" || fail "the refused install changed the game's files"
diff -r "$game/original" "$scratch/original.before" >/dev/null || fail "the refused install changed original/"
press ctrl+q
expect_exit 0 30
echo "ok: each refusal was shown in red and changed nothing; Delete asked, and n, Escape and y answered"

if [[ -n ${FAIL_CALLS:-} ]]; then
  echo "case 6: the window answers keys while an install runs"
  game="$scratch/Held Game"
  make_game_with_mods "$game"
  expected_install "$game" $'Sea.zip\nSunset.zip\n' "$scratch/expected"
  mkdir "$scratch/pause"
  # The install stops at its sixth sync, once it has copied the game's gx00.dat into
  # original/, until the file go is made.
  start_window "$game" "Mods – Held Game" LD_PRELOAD="$FAIL_CALLS" FAIL_CALL=sync:6 FAIL_PAUSE="$scratch/pause"
  wait_to_show 30 "Sea's pictures" sea=1 sunset=0 idle=1 >/dev/null || exit 1
  press alt+i
  wait_until 30 "install held at its sync" test -f "$scratch/pause/paused"
  shown=$(wait_to_show 10 "the install under way" idle=0) || exit 1
  bar=$(sed -E 's/.*bar=([0-9]+).*/\1/' <<<"$shown")
  ((bar > 0 && bar < 100)) || fail "the progress bar is $bar% filled while the install is held: $shown"
  press Down
  wait_to_show 10 "Sunset's picture, during the install" sea=0 sunset=1 idle=0 >/dev/null || exit 1
  same_archives "$game" "$scratch/own" || fail "the game's files changed while the install was held"
  touch "$scratch/pause/go"
  wait_for_archives 30 "install like pack_assets'" "$scratch/expected"
  wait_to_show 30 "the window done" idle=1 failed=0 bar=0 >/dev/null || exit 1
  press ctrl+q
  expect_exit 0 30
  echo "ok: during the install the bar was $bar% filled and Down chose the next row"
else
  echo "case 6 passed over: no FAIL_CALLS"
fi

echo "case 7: no game's folder, and none remembered"
export HOME=$scratch/new-home
make_home "$HOME" && mkdir "$scratch/empty"
start_window "$scratch/empty" "Choose the game's folder (where gx00.idx lies)"
fltk_chooser
press Escape
expect_exit 0 30
[[ -z $(ls -A "$scratch/empty") ]] || fail "files were made: $(ls -A "$scratch/empty")"
echo "ok: it asked for the folder, and Escape quit with exit status 0"
export HOME=$scratch/home
unpacker=$(dirname "$program")/unpack_assets
[[ -x $unpacker ]] || fail "no unpack_assets beside $program"
# What unpack_assets writes of the sample game, in a copy.
unpacked="$scratch/unpacked"
mkdir -p "$unpacked/bmp" "$unpacked/png" && "$MAKE_SAMPLE" "$unpacked" >/dev/null &&
  (cd "$unpacked" && "$unpacker" >/dev/null) || fail "unpack_assets failed in a copy of the sample"
# The system's opener of files, which only writes down each path it is given.
mkdir "$scratch/bin"
printf '#!/bin/sh\nprintf "%%s\\n" "$*" >>"$OPENED"\n' >"$scratch/bin/xdg-open" && chmod +x "$scratch/bin/xdg-open"
opened() { [[ -f $scratch/opened ]] && wc -l <"$scratch/opened" || echo 0; }
opened_more_than() { (($(opened) > $1)); }

echo "case 8: Alt+N goes to a number, Alt+E writes that picture as unpack_assets does and opens it"
game="$scratch/Picture Game"
mkdir "$game" && "$MAKE_SAMPLE" "$game" >/dev/null || fail "no sample"
start_window "$game" "Mods – Picture Game" PATH="$scratch/bin:$PATH" OPENED="$scratch/opened"
wait_to_show 30 "the edits' row" top=$first idle=1 >/dev/null || exit 1
press Down
wait_to_show 10 "the game's own pictures" red=1 top=$((first + step)) >/dev/null || exit 1
# The tiles are the files unpack_assets writes, in their order: of a number, the first.
mapfile -t tiles < <(cd "$unpacked" && ls bmp/*.bmp png/*.png)
for number in 4 2 4; do
  for ((index = 0; index < ${#tiles[@]}; index++)); do
    [[ ${tiles[index]} == */$(printf %05d $number).* ]] && break
  done
  file=${tiles[index]}
  press alt+n ctrl+a
  xdotool type "$number" || fail "cannot type $number"
  press Return
  wait_to_show 10 "$file chosen" tile=$index >/dev/null || exit 1
  was=$(opened) before=
  [[ -f $game/$file ]] && before=$(stat -c %Y "$game/$file") && cp "$game/$file" "$scratch/edit"
  press alt+e
  wait_until 20 "path given to the opener" opened_more_than "$was"
  [[ $(tail -1 "$scratch/opened") == "$(realpath "$game/$file")" ]] ||
    fail "the opener was given '$(tail -1 "$scratch/opened")', not $game/$file"
  if [[ -n $before ]]; then
    cmp -s "$game/$file" "$scratch/edit" && [[ $(stat -c %Y "$game/$file") == "$before" ]] ||
      fail "$file, there already, was written again"
  else
    cmp -s "$game/$file" "$unpacked/$file" || fail "$file is not unpack_assets' $file"
    [[ $(ls "$game/${file%%/*}") == "${file##*/}" ]] || fail "${file%%/*}/ has more than $file: $(ls "$game/${file%%/*}")"
    # Made an edit of the player's, older than the window, for its number's next turn.
    if [[ $file == bmp/* ]]; then
      paint "$game" "$sea" $number && touch -d @1000000000 "$game/$file" || fail "no edit of $file"
    fi
  fi
  wait_to_show 30 "the window done" idle=1 failed=0 >/dev/null || exit 1
done
press ctrl+q
expect_exit 0 30
echo "ok: each number chose its tile; Alt+E wrote unpack_assets' file and opened it, and opened an edit there already without writing it"

echo "case 9: Alt+U unpacks as unpack_assets does, and asks before it replaces edits"
game="$scratch/Unpack Game"
mkdir "$game" && "$MAKE_SAMPLE" "$game" >/dev/null || fail "no sample"
start_window "$game" "Mods – Unpack Game"
wait_to_show 30 "the window done reading" idle=1 >/dev/null || exit 1
press alt+u
wait_until 30 "bmp/ and png/ as unpack_assets writes them" same_pictures "$game" "$unpacked"
wait_to_show 30 "the window done" idle=1 failed=0 >/dev/null || exit 1
# Two edits of the player's: bmp/00001 and png/00002 in other colours; bmp/00000 stays the
# game's own, no edit.
paint "$game" "$sea" 1
/usr/bin/python3 -c 'import sys; from PIL import Image
size = Image.open(sys.argv[1]).size
Image.new("RGB", size, (201, 77, 35)).save(sys.argv[1])' "$game/png/00002.png" || fail "cannot edit png/00002.png"
rm -rf "$scratch/edited" && cp -a "$game" "$scratch/edited"
cmp -s "$game/bmp/00001.bmp" "$unpacked/bmp/00001.bmp" && fail "the edit of bmp/00001.bmp is unpack_assets' file"
press F5
wait_to_show 30 "the window done reading" idle=1 >/dev/null || exit 1
for key in n y; do
  press alt+u
  wait_for_box
  press $key
  wait_for_no_box
  [[ $key == y ]] && break
  wait_to_show 30 "the refusal" idle=1 failed=1 >/dev/null || exit 1
  same_pictures "$game" "$scratch/edited" || fail "n changed bmp/ or png/"
  [[ $(ls "$game") == $(ls "$scratch/edited") ]] || fail "n made files: $(ls "$game")"
done
wait_until 30 "bmp/ and png/ as unpack_assets writes them" same_pictures "$game" "$unpacked"
wait_to_show 30 "the window done" idle=1 failed=0 >/dev/null || exit 1
kept="$game/edits before unpacking"
[[ $(cd "$kept" 2>/dev/null && find . -type f | sort) == $'./bmp/00001.bmp\n./png/00002.png' ]] ||
  fail "the edits kept are not bmp/00001.bmp and png/00002.png: $(ls -R "$kept" 2>&1)"
for file in bmp/00001.bmp png/00002.png; do
  cmp -s "$kept/$file" "$scratch/edited/$file" || fail "the $file kept is not the edit"
done
press ctrl+q
expect_exit 0 30
echo "ok: bmp/ and png/ are unpack_assets'; with edits there it asked, n changed nothing, y kept the two edits first"

echo "case 10: Alt+G takes the game's updated files as pack_assets --game-updated does"
game="$scratch/Updated Game"
mkdir -p "$game/bmp" && "$MAKE_SAMPLE" "$game" >/dev/null && paint "$game" "$sea" 4 &&
  (cd "$game" && "$PACK_ASSETS" --install >/dev/null) || fail "no install in $game"
# The update: gx00.idx and gx00.dat of another version of the game.
cp "$other/gx00.idx" "$other/gx00.dat" "$game/" || fail "no update"
rm -rf "$scratch/expected" && cp -a "$game" "$scratch/expected"
(cd "$scratch/expected" && "$PACK_ASSETS" --game-updated >/dev/null) || fail "pack_assets --game-updated failed in the copy"
same_tree "$game/original" "$scratch/expected/original" && fail "pack_assets --game-updated left original/ as it was"
start_window "$game" "Mods – Updated Game"
wait_to_show 30 "the button that takes the update" update=1 idle=1 >/dev/null || exit 1
press alt+g
wait_until 30 "original/ of pack_assets'" same_tree "$game/original" "$scratch/expected/original"
wait_to_show 30 "the window done, without the button" update=0 idle=1 failed=0 >/dev/null || exit 1
diff -r "$game" "$scratch/expected" || fail "the game's folder is not what pack_assets --game-updated makes"
press ctrl+q
expect_exit 0 30
echo "ok: the game's files, original/ and what was kept of the old are pack_assets'"
# Waits up to 30 s for a dialog of this title and gives it the focus, as a click on it would.
shows_title() { xdotool search --onlyvisible --name "^$1\$" >/dev/null; }
focus_dialog() { # title
  local id
  wait_until 30 "window titled '$1'" shows_title "$1"
  id=$(xdotool search --onlyvisible --name "^$1\$" | head -1)
  xdotool windowfocus --sync "$id" || fail "cannot give '$1' the focus"
}
type_text() { xdotool type "$1" || fail "cannot type $1"; }

echo "case 11: Alt+M makes the mod that pack_assets --make-mod makes"
game="$scratch/Mod Game"
mkdir -p "$game/bmp" "$scratch/made" && "$MAKE_SAMPLE" "$game" >/dev/null && paint "$game" "$sea" 1 || fail "no edit in $game"
rm -rf "$scratch/expected" && cp -a "$game" "$scratch/expected"
(cd "$scratch/expected" && "$PACK_ASSETS" --make-mod "Night Sky" --mod-version 1.2 --author "Ann Smith" >/dev/null) ||
  fail "pack_assets --make-mod failed in the copy"
start_window "$game" "Mods – Mod Game"
wait_to_show 30 "the window done reading" idle=1 >/dev/null || exit 1
press alt+m
focus_dialog "Make a mod"
type_text "Night Sky" && press Tab && type_text 1.2 && press Tab && type_text "Ann Smith" && press Return
# The file chooser offers Night Sky.zip in the game's folder; the player takes the name
# back and names another, in made/ beside the folder. (In FLTK's chooser a name is typed on
# after a folder: a whole path typed from its first slash goes to the list of disks at
# that slash, and in a relative one FLTK 1.3.8 leaves the cursor where it was once the
# chooser has made the path whole.)
focus_dialog "Save the mod as"
fltk_chooser
offered="Night Sky.zip"
press End $(printf 'BackSpace %.0s' $(seq ${#offered})) && type_text ../made/Night.zip && press Return
wait_until 30 "the mod's zip" test -f "$scratch/made/Night.zip"
wait_to_show 30 "the window done" idle=1 failed=0 >/dev/null || exit 1
/usr/bin/python3 - "$scratch/made/Night.zip" "$scratch/expected/Night Sky.zip" <<'PY' || fail "the mod is not pack_assets'"
import json, sys, zipfile
made, expected = (zipfile.ZipFile(p) for p in sys.argv[1:])
names = [i.filename for i in made.infolist()]
assert names == [i.filename for i in expected.infolist()], (names, expected.namelist())
for name in names:
    assert made.read(name) == expected.read(name), name
manifest = json.loads(made.read("mod.json"))
assert (manifest["name"], manifest["version"], manifest["author"]) == ("Night Sky", "1.2", "Ann Smith"), manifest
PY
[[ -z $(ls "$game" | grep -i zip) ]] || fail "a zip was written into the game's folder too: $(ls "$game")"
press ctrl+q
expect_exit 0 30
echo "ok: the name, version and author typed, and the zip named in the chooser, give pack_assets' mod"

echo "case 12: Alt+A adds the zip named in the file chooser and installs, as pack_assets --install does with it in mods/"
game="$scratch/Add Game"
make_game_with_mods "$game"
# Lake gives bmp/00004 in Sunset's colour; its zip lies outside the game's folder.
make_mod "$game" Lake "$sunset" 4
mkdir "$scratch/adding" && mv "$game/mods/Lake.zip" "$scratch/adding/"
rm -rf "$scratch/expected" && cp -a "$game" "$scratch/expected" && cp "$scratch/adding/Lake.zip" "$scratch/expected/mods/" &&
  (cd "$scratch/expected" && "$PACK_ASSETS" --install >/dev/null) || fail "pack_assets --install failed in the copy"
start_window "$game" "Mods – Add Game"
wait_to_show 30 "Sea's pictures in the first row" sea=1 sunset=0 top=$first idle=1 >/dev/null || exit 1
press alt+a
focus_dialog "Add a mod"
fltk_chooser
# The chooser opens in the game's folder; the player types the zip's name on after it.
press End && type_text ../adding/Lake.zip && press Return
wait_until 30 "Lake.zip in mods/" test -f "$game/mods/Lake.zip"
wait_for_archives 30 "install like pack_assets'" "$scratch/expected"
wait_to_show 30 "the window done" idle=1 failed=0 >/dev/null || exit 1
cmp -s "$game/mods/Lake.zip" "$scratch/adding/Lake.zip" || fail "mods/Lake.zip is not the zip chosen"
[[ -f $scratch/adding/Lake.zip ]] || fail "the zip chosen is gone"
diff -r "$game" "$scratch/expected" || fail "the game's folder is not what pack_assets --install makes with Lake.zip in mods/"
# Lake's row, first in name order, shows its picture.
press Up Up Up Up
wait_to_show 10 "Lake's picture in the first row" sea=0 sunset=1 top=$first >/dev/null || exit 1
press ctrl+q
expect_exit 0 30
echo "ok: Lake.zip is in mods/ as it was chosen, installed as pack_assets installs it, and its row shows its picture"
echo "the window's title, rows, order, switches, install, restore, refusals, question, start without a folder, going to a number, editing a picture, unpacking, taking an update, making a mod and adding one are as expected"
