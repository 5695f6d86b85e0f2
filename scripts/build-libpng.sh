#!/usr/bin/env bash
# Builds libpng, which FLTK reads PNG pictures with, as a static library from Debian's own
# source of it, and installs it under PREFIX with its licence (PREFIX/license.txt). Debian's
# patches are applied, as in Debian's package: they hold the fixes of its security updates,
# and the pictures of a mod come from anyone. zlib is the one the options name.
# usage: build-libpng.sh PREFIX [CMAKE_OPTION...]   (a toolchain file for Windows, ZLIB_LIBRARY)
set -euo pipefail
cd "$(dirname "$0")/.."
prefix=$(realpath -m "$1")
shift
work=$prefix-work
rm -rf "$work" && mkdir -p "$work"
bash scripts/fetch-source.sh libpng1.6 "$work"
# apt has checked the files against Debian's signed index; dpkg-source applies the patches.
dpkg-source -x "$work"/libpng1.6_*.dsc "$work/libpng" >"$work/unpack.log" 2>&1 || { tail -20 "$work/unpack.log"; exit 1; }
echo "Building libpng (static, without its programs and tests)"
cmake -S "$work/libpng" -B "$work/build" "$@" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_LIBDIR=lib \
  -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_EXECUTABLES=OFF -DPNG_TESTS=OFF -Wno-dev >"$work/configure.log" 2>&1 ||
  { tail -30 "$work/configure.log"; exit 1; }
cmake --build "$work/build" -j "$(nproc)" >"$work/build.log" 2>&1 || { tail -20 "$work/build.log"; exit 1; }
cmake --install "$work/build" >"$work/install.log" 2>&1 || { tail -20 "$work/install.log"; exit 1; }
cp "$work/libpng/LICENSE" "$prefix/license.txt"
rm -rf "$work"
