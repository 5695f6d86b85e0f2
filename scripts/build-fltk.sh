#!/usr/bin/env bash
# Builds FLTK 1.3, which mod_manager's window is drawn with, as static libraries from
# Debian's own source of it, and installs them under PREFIX with its licence
# (PREFIX/license.txt). The source is trixie's (1.3.11): the mirror no longer serves the
# tarball of bookworm's. FLTK reads PNG files with the libpng and zlib that the options
# point to (build-libpng.sh's), never with its own copies, so that a program holds one
# zlib; JPEG it reads with its own copy of libjpeg, which it cannot leave out, whose names
# all start with fltk_ (no clash with another libjpeg) and which comes into a program only
# if the program reads JPEG files. No OpenGL, tests, examples or docs; fluid, the UI
# designer, is not built for Windows.
# usage: build-fltk.sh PREFIX [CMAKE_OPTION...]   (a toolchain file, libpng's prefix, ZLIB_LIBRARY)
set -euo pipefail
cd "$(dirname "$0")/.."
prefix=$(realpath -m "$1")
shift
work=$prefix-work
rm -rf "$work" && mkdir -p "$work"
bash scripts/fetch-source.sh fltk1.3 "$work" trixie
dpkg-source -x "$work"/fltk1.3_*.dsc "$work/fltk" >"$work/unpack.log" 2>&1 || { tail -20 "$work/unpack.log"; exit 1; }
echo "Building FLTK (static, on the given libpng and zlib, without OpenGL, tests, examples and docs)"
# libpng 1.6 has png_get_valid and png_set_tRNS_to_alpha. FLTK's check for them links a
# static libpng without zlib and fails, and then an RGB or grey PNG picture with a
# transparent colour (tRNS) is drawn skewed: so their answers are given.
cmake -S "$work/fltk" -B "$work/build" "$@" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DOPTION_BUILD_SHARED_LIBS=OFF \
  -DOPTION_USE_SYSTEM_ZLIB=ON -DOPTION_USE_SYSTEM_LIBPNG=ON -DOPTION_USE_SYSTEM_LIBJPEG=OFF -DOPTION_USE_GL=OFF \
  -DHAVE_PNG_GET_VALID=1 -DHAVE_PNG_SET_TRNS_TO_ALPHA=1 \
  -DFLTK_BUILD_TEST=OFF -DFLTK_BUILD_EXAMPLES=OFF -DOPTION_BUILD_HTML_DOCUMENTATION=OFF \
  -DOPTION_BUILD_PDF_DOCUMENTATION=OFF -Wno-dev >"$work/configure.log" 2>&1 ||
  { tail -30 "$work/configure.log"; exit 1; }
cmake --build "$work/build" -j "$(nproc)" >"$work/build.log" 2>&1 || { tail -20 "$work/build.log"; exit 1; }
cmake --install "$work/build" >"$work/install.log" 2>&1 || { tail -20 "$work/install.log"; exit 1; }
# FLTK takes its own copies, with a note only, when it finds no libpng or zlib.
if [ -e "$prefix/lib/libfltk_png.a" ] || [ -e "$prefix/lib/libfltk_z.a" ]; then
  echo "build-fltk.sh: FLTK found no libpng or zlib among the options' and took its own copies" >&2
  exit 1
fi
cp "$work/fltk/COPYING" "$prefix/license.txt"
rm -rf "$work"
