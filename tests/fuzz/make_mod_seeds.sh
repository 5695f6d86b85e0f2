#!/usr/bin/env bash
# Makes the seeds of fuzz_mod in tests/fuzz/mod_corpus: one small mod (two pictures of a few
# bytes, a readme) zipped by Info-ZIP's zip, 7-Zip, bsdtar and Python's zipfile (stored), and
# its mod.json alone. Hashes by xxhsum -H3. Needs zip, p7zip-full, libarchive-tools, xxhash.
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
ls -l "$out"
