#!/usr/bin/env bash
# The release files can be made again, byte for byte: scripts/package.sh runs a second time
# on a copy of the source (the files git knows, as they stand, and its history) in another
# folder, under another umask (0002), and every file of its dist/ must equal the first
# one's. The copy reuses the Allegro, libzip, libpng and FLTK already built for Windows and
# the libzip built for the Debian package.
#
# usage: reproducible.sh SOURCE_DIR DIST_DIR
set -uo pipefail
source_dir=$(realpath "$1") dist=$(realpath "$2")
fail() { echo "FAILED: $*" >&2; exit 1; }
[[ -f $dist/SHA256SUMS ]] || fail "no release files in $dist"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
copy=$scratch/elsewhere/unpack-assets
mkdir -p "$copy/build-windows" "$copy/build-package"
(cd "$source_dir" && git ls-files -z --cached --others --exclude-standard | xargs -0 cp -a --parents -t "$copy" &&
  cp -a .git "$copy/") || fail "cannot copy the source"
cp -a "$source_dir"/build-windows/{allegro,libzip,libpng,fltk} "$copy/build-windows/" ||
  fail "no Allegro, libzip, libpng or FLTK built for Windows"
cp -a "$source_dir/build-package/libzip" "$copy/build-package/" || fail "no libzip built for the Debian package"

(cd "$copy" && umask 0002 && bash scripts/package.sh >"$scratch/package.log" 2>&1) ||
  { tail -30 "$scratch/package.log"; fail "scripts/package.sh failed in the copy"; }

status=0
for file in "$dist"/* "$copy"/dist/*; do
  name=$(basename "$file")
  if ! cmp -s "$dist/$name" "$copy/dist/$name"; then
    echo "differs: $name" >&2
    status=1
  fi
done
((status == 0)) || fail "the second build differs; its SHA256SUMS: $(cat "$copy/dist/SHA256SUMS")"
echo "the same bytes in another folder under umask 0002:"
cat "$dist/SHA256SUMS"
