#!/usr/bin/env bash
# Cross-builds the Windows programs on Debian: build-windows/unpack_assets.exe (GUI
# subsystem) and build-windows/pack_assets.exe (console), x86_64, linked statically.
#
# Allegro for Windows is built here from Debian's own source of Allegro 4.4 (the release
# that liballegro4-dev is built from), fetched with apt-get source through a private apt
# setup in build-windows/apt that uses the mirror this machine's apt already uses; apt
# checks the tarball against Debian's signed index. The machine's apt setup is left as it
# was. libzip is built the same way, from Debian's source of it. The built libraries stay
# in build-windows/allegro and build-windows/libzip, so a second run does not build them
# again.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh windows
out=$PWD/build-windows
allegro=$out/allegro
libzip=$out/libzip
mkdir -p "$out"

# Fetches the tarball of a Debian source package into a folder.
fetch_source() { # source package, folder
  local apt=$out/apt suite mirror keyring options=()
  read -r suite mirror keyring < <(bash scripts/debian-mirror.sh) || exit 1
  mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial" "$apt/sources.list.d"
  echo "deb-src ${keyring:+[signed-by=$keyring] }$mirror $suite main" >"$apt/sources.list"
  options=(-o "Dir::Etc::SourceList=$apt/sources.list" -o "Dir::Etc::SourceParts=$apt/sources.list.d"
    -o "Dir::State::Lists=$apt/lists" -o "Dir::Cache=$apt/cache")
  [ "$(id -u)" -ne 0 ] || options+=(-o APT::Sandbox::User=root)
  echo "Fetching $1's source from $mirror ($suite)"
  apt-get "${options[@]}" -qq update
  (cd "$2" && apt-get "${options[@]}" -qq source --download-only --tar-only "$1")
}

build_allegro() {
  local work=$out/allegro-work
  rm -rf "$work" && mkdir -p "$work"
  fetch_source allegro4.4 "$work"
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

# libzip reads the mods' zips. Built on Debian's zlib for mingw (libz-mingw-w64-dev) and
# nothing else: a mod's files are stored or deflated, and encrypted ones are refused, so
# bzip2, xz, zstd and every crypto backend stay out.
build_libzip() {
  local work=$out/libzip-work
  rm -rf "$work" && mkdir -p "$work"
  fetch_source libzip "$work"
  tar -xf "$work"/libzip_*.orig.tar.* -C "$work"
  echo "Building libzip for Windows (static, zlib only, without tools, tests, examples and docs)"
  cmake -S "$work"/libzip-[0-9]* -B "$work/build" -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$libzip" -DCMAKE_INSTALL_LIBDIR=lib -DBUILD_SHARED_LIBS=OFF \
    -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF -DENABLE_ZSTD=OFF -DENABLE_COMMONCRYPTO=OFF -DENABLE_GNUTLS=OFF \
    -DENABLE_MBEDTLS=OFF -DENABLE_OPENSSL=OFF -DENABLE_WINDOWS_CRYPTO=OFF \
    -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF -Wno-dev >"$work/configure.log" 2>&1 ||
    { tail -30 "$work/configure.log"; exit 1; }
  cmake --build "$work/build" -j "$(nproc)" >"$work/build.log" 2>&1 || { tail -20 "$work/build.log"; exit 1; }
  cmake --install "$work/build" >"$work/install.log" 2>&1 || { tail -20 "$work/install.log"; exit 1; }
  cp "$work"/libzip-[0-9]*/LICENSE "$libzip/license.txt"
  rm -rf "$work"
}

[ -f "$allegro/lib/liballeg.a" ] || build_allegro
[ -f "$libzip/lib/libzip.a" ] || build_libzip

cmake -S . -B "$out" -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_FIND_ROOT_PATH="$allegro;$libzip" >/dev/null
# The mod reader too, which no program links yet, so that it keeps building for Windows.
cmake --build "$out" -j "$(nproc)" --target unpack_assets pack_assets mod_core
ls -l "$out/unpack_assets.exe" "$out/pack_assets.exe"
