#!/usr/bin/env bash
# The rule of the parts of src/: format/ is shared and uses neither program's code nor
# Allegro; unpack/ uses no packer code; pack/ uses no Allegro and no unpacker code, and of
# game/ (the game folder's transaction, the only code that replaces the game's files) only
# its entry (pack.cpp, which runs what was asked for) knows; game/ uses no Allegro and no
# unpacker code; mod/ (reading and writing mods) uses only format/ and is the only code
# that includes libzip; each include of the project's own names its folder. And the built
# pack_assets needs no Allegro library.
# usage: parts.sh SOURCE_DIR PACK_ASSETS
set -uo pipefail
src=$1/src pack_assets=$2
status=0
fail() { echo "FAILED: $*" >&2; status=1; }

# The include lines of a folder's files that match a pattern, as FILE:LINE:TEXT.
includes() { # folder, extended pattern of what is included
  grep -rnE "^[[:space:]]*#[[:space:]]*include[[:space:]]*[<\"]($2)" "$src/$1" --include='*.h' --include='*.cpp'
}
allegro='[a-z]*alleg[a-z0-9]*(\.h|/)'

[[ -d $src/format && -d $src/unpack && -d $src/pack && -d $src/game && -d $src/mod ]] ||
  fail "src/ lacks one of format/, unpack/, pack/, game/, mod/"
found=$(includes format "unpack/|pack/|game/|$allegro") && fail "format/ includes a program's code or Allegro:
$found"
found=$(includes unpack "pack/|game/") && fail "unpack/ includes the packer's code:
$found"
found=$(includes pack "unpack/|$allegro") && fail "pack/ includes the unpacker's code or Allegro:
$found"
found=$(includes pack "game/" | grep -v "^$src/pack/pack\.cpp:") && fail "pack/ uses game/ outside its entry:
$found"
found=$(includes game "unpack/|$allegro") && fail "game/ includes the unpacker's code or Allegro:
$found"
found=$(includes mod "unpack/|pack/|game/|$allegro") && fail "mod/ includes a program's code or Allegro:
$found"
for part in format unpack pack game; do
  found=$(includes $part 'zip\.h|zipconf') && fail "$part/ reads zip files, which only mod/ may:
$found"
done
found=$(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^/"]*"' "$src" --include='*.h' --include='*.cpp') &&
  fail "an include without its folder:
$found"
stray=$(find "$src" -mindepth 1 -maxdepth 1 ! -name format ! -name unpack ! -name pack ! -name game ! -name mod)
[[ -z $stray ]] || fail "outside the five folders: $stray"

needed=$(LC_ALL=C readelf -d "$pack_assets" | grep NEEDED) || fail "cannot read what $pack_assets needs"
grep -qi alleg <<<"$needed" && fail "pack_assets needs Allegro:
$needed"
((status == 0)) && echo "the five parts keep to their rule; pack_assets needs: $(grep -o '\[.*\]' <<<"$needed" | tr '\n' ' ')"
exit $status
