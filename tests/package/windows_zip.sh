#!/usr/bin/env bash
# The Windows zip unpacks into a game's folder as the whole set-up, with the libraries'
# licences and the players' pages, whose links find their files, and its unpack_assets.exe
# converts the sample there, under Wine, to the same files as the Linux build.
# usage: windows_zip.sh ZIP MAKE_SAMPLE LINUX_UNPACK_ASSETS   (WINEPREFIX: a started prefix)
set -uo pipefail
zip=$(realpath "$1") make_sample=$2 linux=$3
fail() { echo "FAILED: $*" >&2; exit 1; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

names=$(unzip -Z1 "$zip" | LC_ALL=C sort | tr '\n' ' ')
pages="docs/bmp-files.txt docs/formats.txt docs/mod-manager.txt docs/mods.txt docs/packing.txt docs/transaction.txt docs/unpacking.txt docs/windows.txt"
pictures="docs/message-box-windows.png docs/message-box.png docs/mod-manager.png docs/pack-assets-windows.png"
expected=$(tr ' ' '\n' <<<"LICENSE.txt README.txt allegro-license.txt bmp/ docs/ $pages $pictures fltk-license.txt \
libpng-license.txt libzip-license.txt mod_manager.exe pack_assets.exe png/ unpack_assets.exe zlib-license.txt" | LC_ALL=C sort | tr '\n' ' ')
[[ $names == "$expected" ]] || fail "the zip holds: $names"
for text in README.txt LICENSE.txt allegro-license.txt fltk-license.txt libpng-license.txt libzip-license.txt \
  zlib-license.txt $pages; do
  unzip -p "$zip" "$text" | LC_ALL=C grep -q $'[^\r]$' && fail "$text has lines that do not end in CRLF"
done
# The pages link to one another and to their pictures as the zip holds them, and README.txt
# names pages the zip holds.
for page in $pages; do
  for target in $(unzip -p "$zip" "$page" | grep -o -E '\]\([^)#:]+' | sed 's/^](//'); do
    [[ " $names " == *" docs/$target "* ]] || fail "$page links to $target, which the zip lacks"
  done
done
for named in $(unzip -p "$zip" README.txt | grep -o -E 'docs\\[a-z-]+\.txt' | tr '\\' /); do
  [[ " $names " == *" $named "* ]] || fail "README.txt names $named, which the zip lacks"
done
unzip -p "$zip" README.txt | grep -q -E 'docs\\[a-z-]+\.txt' || fail "README.txt names none of the pages"
# The licences are the libraries' own, whose holders they name.
unzip -p "$zip" libzip-license.txt | grep -q "Dieter Baron and Thomas Klausner" || fail "libzip-license.txt is not libzip's"
unzip -p "$zip" zlib-license.txt | grep -q "Jean-loup Gailly and Mark Adler" || fail "zlib-license.txt is not zlib's"
unzip -p "$zip" fltk-license.txt | grep -q "FLTK library" || fail "fltk-license.txt is not FLTK's"
unzip -p "$zip" libpng-license.txt | grep -q "PNG Reference Library" || fail "libpng-license.txt is not libpng's"

mkdir -p "$scratch/game" "$scratch/linux"
"$make_sample" "$scratch/game" >/dev/null && "$make_sample" "$scratch/linux" >/dev/null || fail "no sample"
(cd "$scratch/game" && unzip -q "$zip") || fail "the zip does not unpack"
[[ -z $(find "$scratch/game/bmp" "$scratch/game/png" -mindepth 1) ]] || fail "bmp or png is not empty"
mkdir "$scratch/linux/bmp" "$scratch/linux/png"
(cd "$scratch/linux" && "$linux" >/dev/null) || fail "the Linux build failed"
(cd "$scratch/game" && WINEDEBUG=fixme-all wine unpack_assets.exe) || fail "unpack_assets.exe failed"
diff -r "$scratch/linux/bmp" "$scratch/game/bmp" && diff -r "$scratch/linux/png" "$scratch/game/png" ||
  fail "the outputs differ from the Linux build's"
echo "the zip's unpack_assets.exe converted the sample: $(ls "$scratch/game/bmp" "$scratch/game/png" | grep -c '\.') files"
