#!/usr/bin/env bash
# Makes the release files in dist/: the Debian package (CPack's DEB generator, its
# dependencies computed from the programs by dpkg-shlibdeps, built with Debian's own
# hardening flags), the Windows zip (CPack's ZIP generator, from the Windows build), and
# SHA256SUMS for both. The version comes from CMakeLists.txt.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh package
dist=$PWD/dist

echo "== Debian package"
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cmake -S . -B build-package -DCMAKE_BUILD_TYPE=Release -DUNPACK_ASSETS_TESTS=OFF \
  -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" >/dev/null
cmake --build build-package -j "$(nproc)" >/dev/null
(cd build-package && cpack -G DEB >/dev/null 2>&1)

echo "== Windows zip"
bash scripts/build-windows.sh >/dev/null
(cd build-windows && cpack -G ZIP >/dev/null)

rm -rf "$dist" && mkdir -p "$dist"
cp build-package/unpack-assets_*.deb build-windows/unpack_assets-*-windows-x86_64.zip "$dist/"
(cd "$dist" && sha256sum -- *.deb *.zip >SHA256SUMS)
ls -l "$dist"
