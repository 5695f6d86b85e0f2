#!/usr/bin/env bash
# cmake --install puts the programs, their manual pages and the documents where users and
# packages look for them, under any prefix.
# usage: install_tree.sh BUILD_DIR
set -uo pipefail
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$1" --prefix "$prefix" >/dev/null || { echo "FAILED: cmake --install" >&2; exit 1; }
got=$(cd "$prefix" && find . -type f | sort | tr '\n' ' ')
expected="./bin/pack_assets ./bin/unpack_assets ./share/doc/unpack-assets/CHANGELOG.md \
./share/doc/unpack-assets/LICENSE ./share/doc/unpack-assets/README.md ./share/doc/unpack-assets/changelog.gz \
./share/doc/unpack-assets/copyright ./share/man/man1/pack_assets.1.gz ./share/man/man1/unpack_assets.1.gz "
[[ $got == "$expected" ]] || { echo "FAILED: installed: $got" >&2; exit 1; }
"$prefix/bin/pack_assets" --version | grep -q '^pack_assets [0-9]' || { echo "FAILED: pack_assets --version" >&2; exit 1; }
zcat "$prefix/share/man/man1/unpack_assets.1.gz" | grep -q '^\.TH UNPACK_ASSETS 1 .*"unpack_assets [0-9]' ||
  { echo "FAILED: the manual page's footer has no version" >&2; exit 1; }
echo "installed: $got"
