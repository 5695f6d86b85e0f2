#!/usr/bin/env bash
# Builds libzip, which reads and writes the mods' zips, as a static library from Debian's
# own source of it, and installs it under PREFIX with its licence (PREFIX/license.txt).
# Linked in, it ties the programs to no libzip soname, which differs between Debian
# releases. zlib only: a mod's files are stored or deflated, and encrypted ones are
# refused, so bzip2, xz, zstd and every crypto backend stay out.
# usage: build-libzip.sh PREFIX [CMAKE_OPTION...]   (a toolchain file for Windows, flags)
set -euo pipefail
cd "$(dirname "$0")/.."
prefix=$(realpath -m "$1")
shift
work=$prefix-work
rm -rf "$work" && mkdir -p "$work"
bash scripts/fetch-source.sh libzip "$work"
tar -xf "$work"/libzip_*.orig.tar.* -C "$work"
echo "Building libzip (static, zlib only, without tools, tests, examples and docs)"
cmake -S "$work"/libzip-[0-9]* -B "$work/build" "$@" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_LIBDIR=lib -DBUILD_SHARED_LIBS=OFF \
  -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF -DENABLE_ZSTD=OFF -DENABLE_COMMONCRYPTO=OFF -DENABLE_GNUTLS=OFF \
  -DENABLE_MBEDTLS=OFF -DENABLE_OPENSSL=OFF -DENABLE_WINDOWS_CRYPTO=OFF \
  -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF -Wno-dev >"$work/configure.log" 2>&1 ||
  { tail -30 "$work/configure.log"; exit 1; }
cmake --build "$work/build" -j "$(nproc)" >"$work/build.log" 2>&1 || { tail -20 "$work/build.log"; exit 1; }
cmake --install "$work/build" >"$work/install.log" 2>&1 || { tail -20 "$work/install.log"; exit 1; }
cp "$work"/libzip-[0-9]*/LICENSE "$prefix/license.txt"
rm -rf "$work"
