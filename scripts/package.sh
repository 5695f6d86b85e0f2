#!/usr/bin/env bash
# Makes the release files in dist/, reproducibly: the Debian package (CPack's DEB generator,
# its dependencies computed from the programs by dpkg-shlibdeps, built with Debian's own
# hardening flags), the Windows zip (from the Windows build, files in name order), and
# SHA256SUMS for both. The version comes from CMakeLists.txt.
#
# Every time stamp is SOURCE_DATE_EPOCH: the time of the last commit, or outside a git
# checkout the date of the newest release in CHANGELOG.md; file modes do not depend on the
# umask; the programs hold no build path. So the same commit gives the same bytes, which
# anyone can check against a release's SHA256SUMS.
set -euo pipefail
cd "$(dirname "$0")/.."
umask 022
bash scripts/setup.sh package
export TZ=UTC LC_ALL=C
if [[ -z ${SOURCE_DATE_EPOCH:-} ]]; then
  SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null) ||
    SOURCE_DATE_EPOCH=$(date -u -d "$(sed -n -E 's/^## \[[0-9.]+\] - ([0-9-]+)$/\1/p' CHANGELOG.md | head -1)" +%s)
fi
export SOURCE_DATE_EPOCH
version=$(sed -n -E 's/^project\(unpack_assets VERSION ([0-9.]+).*/\1/p' CMakeLists.txt)
deb=unpack-assets_${version}_amd64.deb
zip=unpack_assets-${version}-windows-x86_64.zip
dist=$PWD/dist

# Runs a tool with its output in a log, and shows the log when the tool fails.
run() {
  local log status=0
  log=$(mktemp)
  "$@" >"$log" 2>&1 || status=$?
  if ((status != 0)); then
    cat "$log" >&2
    echo "package.sh: failed (exit $status): $*" >&2
  fi
  rm -f "$log"
  return $status
}

echo "== Debian package"
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
# libzip linked in, so that one package installs on every Debian release we support.
libzip=$PWD/build-package/libzip
[ -f "$libzip/lib/libzip.a" ] ||
  run bash scripts/build-libzip.sh "$libzip" -DCMAKE_POSITION_INDEPENDENT_CODE=ON \
    -DCMAKE_C_FLAGS="$(dpkg-buildflags --get CFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
run cmake -S . -B build-package -DCMAKE_BUILD_TYPE=Release -DUNPACK_ASSETS_TESTS=OFF \
  -DUNPACK_ASSETS_LIBZIP_DIR="$libzip" \
  -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)"
run cmake --build build-package -j "$(nproc)"
rm -f build-package/*.deb
(cd build-package && run cpack -G DEB)

echo "== Windows zip"
run bash scripts/build-windows.sh
stage=$PWD/build-windows/zip
rm -rf "$stage" build-windows/*.zip
run cmake --install build-windows --prefix "$stage"
find "$stage" -type d -exec chmod 755 {} + && find "$stage" -type f -exec chmod 644 {} + && chmod 755 "$stage"/*.exe
find "$stage" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
# Names in byte order, folders as entries of their own; no extra fields (owners, times in
# other forms), so the entries hold the files, their modes and the one time stamp.
(cd "$stage" && find . -mindepth 1 -printf '%P%y\n' | sed -e 's/d$/\//' -e 's/f$//' | sort |
  run zip -X -q -@ "../$zip")

rm -rf "$dist" && mkdir -p "$dist"
cp "build-package/$deb" "build-windows/$zip" "$dist/"
(cd "$dist" && sha256sum -- "$deb" "$zip" >SHA256SUMS)
ls -l "$dist"
cat "$dist/SHA256SUMS"
