#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite: the tests on the Release
# build, the same tests on a build with AddressSanitizer and UndefinedBehaviorSanitizer,
# and a short fuzzing run (FUZZ_SECONDS, default 60).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
bash scripts/build.sh

echo "== tests (Release)"
(cd build && env -u DISPLAY ctest --output-on-failure -j "$jobs")

echo "== tests (AddressSanitizer, UndefinedBehaviorSanitizer)"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DUNPACK_ASSETS_SANITIZE=ON >/dev/null
cmake --build build-asan -j "$jobs" >/dev/null
(cd build-asan && env -u DISPLAY ctest --output-on-failure -j "$jobs")

echo "== fuzzing for ${FUZZ_SECONDS:-60} s"
bash scripts/fuzz.sh "${FUZZ_SECONDS:-60}"
