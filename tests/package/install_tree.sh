#!/usr/bin/env bash
# cmake --install puts the programs, their manual pages and the documents where users and
# packages look for them, under any prefix.
# usage: install_tree.sh BUILD_DIR
set -uo pipefail
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$1" --prefix "$prefix" >/dev/null || { echo "FAILED: cmake --install" >&2; exit 1; }
got=$(cd "$prefix" && find . -type f | LC_ALL=C sort | tr '\n' ' ')
doc=./share/doc/unpack-assets
# The README and the pages of docs/ it links to, with the pictures they show.
pages=""
for page in bmp-files.md building.md formats.md message-box-windows.png message-box.png mod-manager.md mod-manager.png \
  mods.md pack-assets-windows.png packing.md performance.md transaction.md unpacking.md windows.md; do
  pages+="$doc/docs/$page "
done
expected="./bin/mod_manager ./bin/pack_assets ./bin/unpack_assets ./share/applications/mod_manager.desktop $doc/CHANGELOG.md $doc/LICENSE $doc/README.md $doc/changelog.gz \
$doc/copyright $pages./share/icons/hicolor/256x256/apps/mod_manager.png \
./share/man/man1/mod_manager.1.gz ./share/man/man1/pack_assets.1.gz \
./share/man/man1/unpack_assets.1.gz "
[[ $got == "$expected" ]] || { echo "FAILED: installed: $got" >&2; exit 1; }
"$prefix/bin/pack_assets" --version | grep -q '^pack_assets [0-9]' || { echo "FAILED: pack_assets --version" >&2; exit 1; }
# Every link of the README and of the pages to a file finds it there.
for text in "$prefix/$doc/README.md" "$prefix/$doc"/docs/*.md; do
  for target in $(grep -o -E '\]\([^)#:]+' "$text" | sed 's/^](//'); do
    [[ -e $(dirname "$text")/$target ]] || { echo "FAILED: ${text#"$prefix/"} links to $target, which is not installed" >&2; exit 1; }
  done
done
zcat "$prefix/share/man/man1/unpack_assets.1.gz" | grep -q '^\.TH UNPACK_ASSETS 1 .*"unpack_assets [0-9]' ||
  { echo "FAILED: the manual page's footer has no version" >&2; exit 1; }
echo "installed: $got"
