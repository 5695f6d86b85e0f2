#!/usr/bin/env bash
# The rule of the house of src/: a folder includes only folders below it, and none a
# program's folder. From the ground up:
#   format/    what every part shares, with no Allegro: the archive formats, colour, names,
#              file access, the lock, failures, files read and replaced, the reporter;
#   unpack/    unpacking, on Allegro;          pack/  building the archives, no Allegro;
#   mod/       mods' zips and folders, the only code that includes libzip;
#   game/      the game folder, the only code that replaces the game's files: on pack/,
#              mod/ and format/, never on Allegro or unpack/;
#   programs/  the programs' entries, one folder each, on top; no folder includes them.
# Each include of the project's own names its folder. And the built pack_assets needs no
# Allegro library.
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

# What each folder may not include: the folders beside it and above it, and Allegro where
# it has none.
declare -A may_not=(
  [format]="unpack/|pack/|mod/|game/|programs/|$allegro"
  [unpack]="pack/|mod/|game/|programs/"
  [pack]="unpack/|mod/|game/|programs/|$allegro"
  [mod]="unpack/|pack/|game/|programs/|$allegro"
  [game]="unpack/|programs/|$allegro"
)
for part in format unpack pack mod game programs; do
  [[ -d $src/$part ]] || fail "src/ lacks $part/"
done
for part in "${!may_not[@]}"; do
  found=$(includes "$part" "${may_not[$part]}") && fail "$part/ includes a folder beside or above it, or Allegro:
$found"
done
# A program's folder includes no other program's.
for program in "$src"/programs/*/; do
  name=$(basename "$program")
  found=$(includes "programs/$name" "programs/" | grep -v "\"programs/$name/") &&
    fail "programs/$name includes another program's code:
$found"
done
found=$(includes programs/pack_assets "unpack/|$allegro") && fail "pack_assets includes the unpacker or Allegro:
$found"
for part in format unpack pack game programs; do
  found=$(includes $part 'zip\.h|zipconf') && fail "$part/ reads zip files, which only mod/ may:
$found"
done
found=$(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^/"]*"' "$src" --include='*.h' --include='*.cpp') &&
  fail "an include without its folder:
$found"
stray=$(find "$src" -mindepth 1 -maxdepth 1 ! -name format ! -name unpack ! -name pack ! -name mod ! -name game \
  ! -name programs)
[[ -z $stray ]] || fail "outside the six folders: $stray"

needed=$(LC_ALL=C readelf -d "$pack_assets" | grep NEEDED) || fail "cannot read what $pack_assets needs"
grep -qi alleg <<<"$needed" && fail "pack_assets needs Allegro:
$needed"
((status == 0)) && echo "each folder of src/ includes only those below it; pack_assets needs: $(grep -o '\[.*\]' <<<"$needed" | tr '\n' ' ')"
exit $status
