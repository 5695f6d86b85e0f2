#!/usr/bin/env bash
# Makes the seeds of fuzz_mod in tests/fuzz/mod_corpus: one small mod (two pictures of a few
# bytes, a readme) zipped by Info-ZIP's zip, 7-Zip, bsdtar and Python's zipfile (stored), and
# its mod.json alone; the same mod in a folder Seed/ as players zip it (Info-ZIP with a file
# beside; Windows' "Send to", entries under Seed/ and none for a folder; macOS's Finder, with
# __MACOSX/: both by Python's zipfile); pictures alone, at the root by Info-ZIP and in Seed/
# by 7-Zip, with a BMP and a PNG by ImageMagick, and a BMP whose header claims 100000 x
# 100000 pixels by Info-ZIP; and those two BMP files alone. Hashes by xxhsum -H3. Needs zip, p7zip-full,
# libarchive-tools, xxhash, imagemagick.
# usage: tests/fuzz/make_mod_seeds.sh
set -euo pipefail
cd "$(dirname "$0")"
out=$PWD/mod_corpus
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out" "$work/bmp" "$work/png"
printf 'BM picture seven' >"$work/bmp/00007.bmp"
printf '\x89PNG\r\n\x1a\n three' >"$work/png/00003.png"
printf 'a readme\n' >"$work/readme.txt"
hash() { xxhsum -H3 "$1" | sed 's/.* = //'; }
cat >"$work/mod.json" <<JSON
{"name": "Seed", "version": "1", "author": "A", "pack_assets": "1.2.0", "pictures": [
 {"archive": "gx00", "number": 7, "file": "bmp/00007.bmp", "base": "0123456789abcdef", "hash": "$(hash "$work/bmp/00007.bmp")"},
 {"archive": "pnglib", "number": 3, "file": "png/00003.png", "base": null, "hash": "$(hash "$work/png/00003.png")"}]}
JSON
cd "$work"
rm -f "$out"/*
zip -q -X -r "$out/infozip.zip" mod.json bmp png readme.txt
zip -q -X -0 -r "$out/infozip_stored.zip" mod.json bmp png readme.txt
7z a -tzip -bd "$out/7z.zip" mod.json bmp png readme.txt >/dev/null
bsdtar --format zip -cf "$out/bsdtar.zip" mod.json bmp png readme.txt
/usr/bin/python3 -c '
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_STORED) as z:
    for name in ("mod.json", "bmp/00007.bmp", "png/00003.png", "readme.txt"):
        z.write(name, name)
' "$out/python_stored.zip"
cp mod.json "$out/mod.json"

mkdir Seed
cp -r mod.json bmp png readme.txt Seed/
printf 'about the mod\n' >about.txt
zip -q -X -r "$out/folder_infozip.zip" Seed about.txt
/usr/bin/python3 -c '
import sys, zipfile
names = ["mod.json", "bmp/00007.bmp", "png/00003.png", "readme.txt"]
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_STORED) as z:
    for name in names:
        z.write("Seed/" + name, "Seed/" + name)
with zipfile.ZipFile(sys.argv[2], "w", zipfile.ZIP_STORED) as z:
    for folder in ("Seed/", "__MACOSX/", "__MACOSX/Seed/", "Seed/bmp/", "Seed/png/"):
        z.writestr(folder, b"")
    for name in names:
        z.write("Seed/" + name, "Seed/" + name)
        folder, _, base = name.rpartition("/")
        z.writestr("__MACOSX/Seed/" + (folder + "/" if folder else "") + "._" + base,
                   b"\x00\x05\x16\x07\x00\x02\x00\x00Mac OS X        ")
    z.writestr("__MACOSX/._Seed", b"\x00\x05\x16\x07\x00\x02\x00\x00Mac OS X        ")
' "$out/send_to.zip" "$out/macos.zip"

mkdir -p alone/bmp alone/png alone/Seed
/usr/bin/convert -size 3x2 xc:red BMP3:alone/bmp/00008.bmp
/usr/bin/convert -size 2x2 xc:blue PNG:alone/png/00004.png
cp bmp/00007.bmp alone/bmp/
cp readme.txt alone/
(cd alone && zip -q -X -r "$out/pictures_infozip.zip" bmp png readme.txt)
cp -r alone/bmp alone/png alone/Seed/
(cd alone && 7z a -tzip -bd "$out/pictures_7z.zip" Seed >/dev/null)
cp alone/bmp/00008.bmp "$out/picture.bmp"
/usr/bin/python3 -c '
import struct, sys
sys.stdout.buffer.write(b"BM" + struct.pack("<IHHIIiiHHIIiiII", 62, 0, 0, 62, 40, 100000, 100000, 1, 1, 0, 0, 0, 0, 0, 0) + bytes(8))
' >"$out/past_bound.bmp"
mkdir -p past/bmp
cp "$out/past_bound.bmp" past/bmp/00009.bmp
(cd past && zip -q -X -r "$out/pictures_past_bound.zip" bmp)
ls -l "$out"
