#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite: the tests on the Release
# build, the same tests on a build with AddressSanitizer and UndefinedBehaviorSanitizer,
# and a short fuzzing run (FUZZ_SECONDS, default 60).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
bash scripts/build.sh

# Runs CTest in a build folder and adds its test count to passed.
passed=0
run_ctest() {
  (cd "$1" && env -u DISPLAY ctest --output-on-failure -j "$jobs") | tee "$1/ctest.log"
  passed=$((passed + $(sed -n 's/.*tests passed, 0 tests failed out of \([0-9]*\).*/\1/p' "$1/ctest.log")))
}

echo "== tests (Release)"
run_ctest build

echo "== tests (AddressSanitizer, UndefinedBehaviorSanitizer)"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DUNPACK_ASSETS_SANITIZE=ON >/dev/null
cmake --build build-asan -j "$jobs" >/dev/null
run_ctest build-asan

echo "== fuzzing for ${FUZZ_SECONDS:-60} s"
bash scripts/fuzz.sh "${FUZZ_SECONDS:-60}"
passed=$((passed + 1))

echo "suite: $passed passed, 0 failed"
