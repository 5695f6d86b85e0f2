#!/usr/bin/env bash
# Cross-builds the Windows programs on Debian: build-windows/unpack_assets.exe (GUI
# subsystem) and build-windows/pack_assets.exe (console), x86_64, linked statically.
#
# Allegro for Windows is built here from Debian's own source of Allegro 4.4 (the release
# that liballegro4-dev is built from), fetched by scripts/fetch-source.sh; libzip the same
# way, from Debian's source of it, by scripts/build-libzip.sh; and for mod_manager's
# window FLTK 1.3 (scripts/build-fltk.sh) on libpng (scripts/build-libpng.sh), both on
# the same zlib as libzip, Debian's for mingw. The built libraries stay in
# build-windows/allegro, libzip, libpng and fltk, so a second run does not build them again.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh windows
out=$PWD/build-windows
allegro=$out/allegro
libzip=$out/libzip
libpng=$out/libpng
fltk=$out/fltk
# zlib by its archive's name: the import library beside it would want a zlib1.dll.
zlib=/usr/x86_64-w64-mingw32/lib/libz.a
mkdir -p "$out"

build_allegro() {
  local work=$out/allegro-work
  rm -rf "$work" && mkdir -p "$work"
  bash scripts/fetch-source.sh allegro4.4 "$work"
  tar -xzf "$work"/allegro4.4_*.orig.tar.gz -C "$work"
  echo "Building Allegro for Windows (static, without add-ons, examples, tools and docs)"
  cmake -S "$work"/allegro-4.4* -B "$work/build" -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$allegro" -DSHARED=OFF \
    -DWANT_ALLEGROGL=OFF -DWANT_LOADPNG=OFF -DWANT_LOGG=OFF -DWANT_JPGALLEG=OFF \
    -DWANT_EXAMPLES=OFF -DWANT_TOOLS=OFF -DWANT_TESTS=OFF -DWANT_DOCS=OFF -Wno-dev >"$work/configure.log" 2>&1 ||
    { tail -30 "$work/configure.log"; exit 1; }
  cmake --build "$work/build" -j "$(nproc)" >"$work/build.log" 2>&1 || { tail -20 "$work/build.log"; exit 1; }
  cmake --install "$work/build" >"$work/install.log" 2>&1 || { tail -20 "$work/install.log"; exit 1; }
  # Its licence goes with every program that carries its code.
  cp "$work"/allegro-4.4*/docs/txt/license.txt "$allegro/license.txt"
  rm -rf "$work"
}

[ -f "$allegro/lib/liballeg.a" ] || build_allegro
[ -f "$libzip/lib/libzip.a" ] ||
  bash scripts/build-libzip.sh "$libzip" -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake"
[ -f "$libpng/lib/libpng16.a" ] ||
  bash scripts/build-libpng.sh "$libpng" -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" -DZLIB_LIBRARY="$zlib"
[ -f "$fltk/lib/libfltk.a" ] ||
  bash scripts/build-fltk.sh "$fltk" -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_FIND_ROOT_PATH="$libpng" -DZLIB_LIBRARY="$zlib"

cmake -S . -B "$out" -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_FIND_ROOT_PATH="$allegro;$libzip;$libpng;$fltk" >/dev/null
cmake --build "$out" -j "$(nproc)" --target unpack_assets pack_assets mod_manager
ls -l "$out/unpack_assets.exe" "$out/pack_assets.exe" "$out/mod_manager.exe"
