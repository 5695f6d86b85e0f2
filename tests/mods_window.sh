# Shared by the tests of the mods window (sourced after x_session.sh): the sample game with
# two mods, what the window shows, read from the screen, and waiting for it. The window is
# the one at run_window; $scratch is made.
#
# The mods' pictures are of one colour each that no picture of the game has (its images
# are 5-6-5 colours, whose red is never 201 nor 35; its PNG entries have no such colour
# either), so that a colour found on the screen tells whose picture is shown.
sea='35 151 203'
sunset='201 77 35'

# Fills pictures of bmp/ with one colour, each at its size in the game's image archive.
paint() { # game, "R G B", number...
  /usr/bin/python3 - "$@" <<'PY' || fail "cannot paint pictures"
import struct, sys
from PIL import Image
game, colour, numbers = sys.argv[1], tuple(map(int, sys.argv[2].split())), sys.argv[3:]
index = open(game + "/gx00.idx", "rb").read()
for n in map(int, numbers):
    width, height, _ = struct.unpack_from("<iii", index, 12 * n)
    Image.new("RGB", (width, height), colour).save("%s/bmp/%05d.bmp" % (game, n))
PY
}

# A mod of pictures painted in the game, made by pack_assets as its author would, into mods/.
make_mod() { # game, name, "R G B", number...
  local game=$1 name=$2
  mkdir -p "$game/bmp" "$game/png" "$game/mods"
  paint "$game" "$3" "${@:4}"
  (cd "$game" && "$PACK_ASSETS" --make-mod "$name" >/dev/null) || fail "cannot make the mod $name"
  mv "$game/$name.zip" "$game/mods/" && rm -f "$game"/bmp/*
}

# A mod that pack_assets refuses, made into mods/: it gives bmp/00004 with another hash in
# its mod.json than its picture has.
make_refused_mod() { # game, name
  make_mod "$1" "$2" "$sea" 4
  /usr/bin/python3 - "$1/mods/$2.zip" <<'PY' || fail "cannot spoil $2.zip"
import json, sys, zipfile
path = sys.argv[1]
entries = [(i, zipfile.ZipFile(path).read(i.filename)) for i in zipfile.ZipFile(path).infolist()]
with zipfile.ZipFile(path, "w") as out:
    for info, data in entries:
        if info.filename == "mod.json":
            manifest = json.loads(data)
            hash = manifest["pictures"][0]["hash"]
            manifest["pictures"][0]["hash"] = ("1" if hash[0] == "0" else "0") + hash[1:]
            data = json.dumps(manifest).encode()
        out.writestr(info, data)
PY
}

# The sample game with the mods Sea (bmp/00001 and bmp/00004) and Sunset (bmp/00001), and
# no edit of the player's; its own files kept in $scratch/own.
make_game_with_mods() { # game
  mkdir -p "$1" && "$MAKE_SAMPLE" "$1" >/dev/null || fail "no sample"
  mkdir -p "$scratch/own" && cp "$1"/gx00.* "$1"/pnglib.* "$scratch/own/"
  make_mod "$1" Sea "$sea" 1 4
  make_mod "$1" Sunset "$sunset" 1
}

# Whether the game's four files are those of a folder.
same_archives() { # game, folder
  local name
  for name in gx00.idx gx00.dat pnglib.idx pnglib.dat; do
    cmp -s "$1/$name" "$2/$name" || return 1
  done
}

# What pack_assets --install makes of a game with this mods/order.txt: in a copy.
expected_install() { # game, order.txt's text, folder for the copy
  rm -rf "$3" && cp -a "$1" "$3" && printf '%s' "$2" >"$3/mods/order.txt"
  (cd "$3" && "$PACK_ASSETS" --install >/dev/null) || fail "pack_assets --install failed in the copy"
}

# What the window shows, as KEY=VALUE words: sea, sunset and red (the game's colour bars)
# 1 where the pictures beside the list show them; top, the top of the row chosen in the
# list (-1 for none); tile, the index of the picture chosen among those in sight, counted
# row by row, where they have the focus (-1 for none); bar, the percentage of the progress
# bar filled; failed 1 where the status line is red; idle 1 where the Install button can be
# pressed; update 1 where the button that takes the game's files as its own shows.
look() {
  local x y w h
  eval "$(xwininfo -id "$window" | awk '/Absolute upper-left X/ {print "x=" $4} /Absolute upper-left Y/ {print "y=" $4}
                                        /Width:/ {print "w=" $2} /Height:/ {print "h=" $2}')"
  /usr/bin/python3 - "$DISPLAY" "$x" "$y" "$w" "$h" "$sea" "$sunset" <<'PY'
import sys
from PIL import ImageGrab
display, x, y, w, h = sys.argv[1], *map(int, sys.argv[2:6])
sea, sunset = (tuple(map(int, c.split())) for c in sys.argv[6:8])
shot = ImageGrab.grab(xdisplay=display).crop((x, y, x + w, y + h)).convert("RGB")
def colours(box):
    return set(shot.crop(box).getdata())
# Where the window lays them out (window.cpp).
pictures = colours((473, 39, 975, 453))
def navy(p):
    return p[2] > 90 and p[0] < 40 and p[1] < 40
# A tile is 144 pixels wide and 102 high, three in a row; the one chosen is of the
# selection's colour between its pictures and its labels where the pictures have the focus.
tiles = [3 * r + k for r in range(4) for k in range(3) if navy(shot.getpixel((472 + 144 * k + 130, 113 + 102 * r)))]
rows = [y for y in range(39, 438) if sum(navy(shot.getpixel((x, y))) for x in range(10, 460, 4)) > 60]
bar = [shot.getpixel((x, 531)) for x in range(8, 992)]
green = sum(1 for p in bar if p[1] > 90 and p[0] < 60 and p[2] < 60)
status = colours((630, 494, 995, 516))
button = colours((224, 466, 308, 484))
update = colours((775, 8, 990, 28))
print("sea=%d sunset=%d red=%d top=%d tile=%d bar=%d failed=%d idle=%d update=%d" % (
    sea in pictures, sunset in pictures, (255, 0, 0) in pictures, rows[0] if rows else -1,
    tiles[0] if tiles else -1,
    100 * green // len(bar), any(p[0] > 180 and p[1] < 80 and p[2] < 80 for p in status),
    any(max(p) < 60 for p in button), any(max(p) < 60 for p in update)))
PY
}

# Waits up to SECONDS for what the window shows to hold every KEY=VALUE given; prints it.
wait_to_show() { # seconds, what, KEY=VALUE...
  local seconds=$1 what=$2 shown word ok
  shift 2
  for ((i = 0; i < seconds * 4; i++)); do
    shown=$(look) || fail "cannot read the screen"
    ok=1
    for word in "$@"; do
      [[ " $shown " == *" $word "* ]] || ok=
    done
    [[ -n $ok ]] && { echo "$shown"; return; }
    kill -0 "$run_pid" 2>/dev/null || fail "the window closed while waiting for $what"
    sleep 0.25
  done
  fail "in $seconds s the window did not show $what ($*); it shows: $shown"
}

# Waits up to SECONDS for a command to succeed.
wait_until() { # seconds, what, command...
  local seconds=$1 what=$2
  shift 2
  for ((i = 0; i < seconds * 5; i++)); do
    "$@" && return
    sleep 0.2
  done
  fail "in $seconds s: no $what"
}

# Waits up to SECONDS for the game's four files to be those of a folder; fails at once where
# the window shows a failure instead.
wait_for_archives() { # seconds, what, folder
  local seconds=$1 what=$2
  for ((i = 0; i < seconds * 4; i++)); do
    same_archives "$game" "$3" && return
    [[ $(look) == *failed=1* ]] && fail "the window shows a failure instead of $what"
    sleep 0.25
  done
  fail "in $seconds s: no $what"
}

order_is() { # text of mods/order.txt, its lines' ends aside
  [[ -f $game/mods/order.txt && $(tr -d '\r' <"$game/mods/order.txt") == "$1" ]]
}

# Keys go through the X server's keyboard to the window that has the focus, as a player's do.
press() {
  xdotool key "$@" || fail "cannot press $*"
}

# Waits up to SECONDS for a window of that title of the program started as run_pid, its
# output in $scratch/stdout, and gives it the focus. (xdotool finds no title past a
# character outside ASCII: the windows are found by the title's first word, and their whole
# titles compared.)
find_window() { # title, seconds
  local title=$1 seconds=$2 id
  window=
  for ((i = 0; i < seconds * 10; i++)); do
    for id in $(xdotool search --onlyvisible --name "^${title%% *} " 2>/dev/null); do
      [[ $(xdotool getwindowname "$id") == "$title" ]] && window=$id
    done
    [[ -n $window ]] && break
    kill -0 "$run_pid" 2>/dev/null || fail "it exited before its window showed: $(cat "$scratch/stdout")"
    sleep 0.1
  done
  [[ -n $window ]] || fail "no window titled '$title' in $seconds s"
  xdotool windowfocus --sync "$window" || fail "cannot give the window the focus"
}

# The question box the window has open, a window of its own over it.
box() { xdotool search --onlyvisible --name '^$' 2>/dev/null | while read -r id; do
  xprop -id "$id" WM_TRANSIENT_FOR 2>/dev/null | grep -q "# $window$\|$(printf '0x%x' "$window")" && echo "$id"
done; }
# (Asked again at each try: an argument "$(box)" would be read once, before the wait.)
no_box() { [[ -z $(box) ]]; }
wait_for_no_box() { wait_until 20 "end of the question box" no_box; }

same_tree() { diff -r "$1" "$2" >/dev/null 2>&1; } # folder, folder: the same files, byte for byte
same_pictures() { same_tree "$1/bmp" "$2/bmp" && same_tree "$1/png" "$2/png"; } # game, folder
