#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite:
#   Release     the tests on a Release build in build-tests/, with the Windows build under
#               Wine and the release files (scripts/package.sh) beside it;
#   sanitizers  the same tests on a build with AddressSanitizer and
#               UndefinedBehaviorSanitizer, in build-asan/;
#   fuzzing     each fuzz target for FUZZ_SECONDS (default 60).
# Every stage runs even when an earlier one fails. A stage fails when its build fails, when
# CTest exits non-zero or runs no test. The closing line counts each test once; the exit
# status is 0 only when nothing failed.
set -uo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
bash scripts/setup.sh test || exit 1
mkdir -p build-tests
results=build-tests/suite-results.txt
: >"$results"

# Records a failure of a whole stage, as "STAGE WHAT failed"; WHAT is one word.
stage_failed() { # stage, what, why
  echo "$1 $2 failed" >>"$results"
  echo "== $1: $2 failed${3:+: $3}" >&2
}

# Builds in a folder and runs CTest there; each test's outcome goes to the results as
# "STAGE NAME OUTCOME", with OUTCOME one of passed, skipped, failed.
run_stage() { # stage, folder, cmake options...
  local stage=$1 folder=$2 status tests
  shift 2
  echo "== tests ($stage)"
  mkdir -p "$folder"
  if ! cmake -S . -B "$folder" -DUNPACK_ASSETS_TESTS=ON "$@" >"$folder/configure.log" 2>&1; then
    tail -30 "$folder/configure.log"
    stage_failed "$stage" configure
    return
  fi
  if ! cmake --build "$folder" -j "$jobs" >"$folder/build.log" 2>&1; then
    tail -30 "$folder/build.log"
    stage_failed "$stage" build
    return
  fi
  (cd "$folder" && env -u DISPLAY ctest --output-on-failure -j "$jobs") | tee "$folder/ctest.log"
  status=${PIPESTATUS[0]}
  sed -n -E 's/^ *([0-9]+\/[0-9]+ )?Test +#[0-9]+: ([^ ]+) .*(Passed|\*\*\*Skipped|\*\*\*[A-Za-z]+|Not Run).*/\2 \3/p' \
    "$folder/ctest.log" |
    awk -v stage="$stage" '{ outcome = $2 == "Passed" ? "passed" : $2 == "***Skipped" ? "skipped" : "failed";
                             print stage, $1, outcome }' >>"$results"
  tests=$(grep -c "^$stage " "$results")
  ((tests > 0)) || stage_failed "$stage" ctest "it ran no test"
  ((status == 0)) || stage_failed "$stage" ctest "exit status $status"
}

echo "== Windows build"
windows=build-windows
if ! bash scripts/build-windows.sh; then
  stage_failed Windows build
  windows=
fi
echo "== release files"
dist=dist
if ! bash scripts/package.sh; then
  stage_failed release files
  dist=
fi

run_stage Release build-tests -DCMAKE_BUILD_TYPE=Release -DUNPACK_ASSETS_WINDOWS_DIR="$windows" \
  -DUNPACK_ASSETS_DIST_DIR="$dist"
run_stage sanitizers build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DUNPACK_ASSETS_SANITIZE=ON

echo "== fuzzing for ${FUZZ_SECONDS:-60} s a target"
for target in fuzz_archives fuzz_pack fuzz_bmp fuzz_journal fuzz_mod; do
  if bash scripts/fuzz.sh "${FUZZ_SECONDS:-60}" "$target"; then
    echo "fuzzing $target passed" >>"$results"
  else
    echo "fuzzing $target failed" >>"$results"
  fi
done

# Per stage, with the tests skipped, then each test once: failed if it failed anywhere,
# else passed if it passed anywhere, else skipped.
awk '!($1 in seen) { seen[$1] = 1; order[++stages] = $1 }
     { count[$1 " " $3]++
       if ($3 == "skipped") skipped[$1] = skipped[$1] " " $2
       rank = $3 == "failed" ? 3 : $3 == "passed" ? 2 : 1
       if (rank > best[$2]) best[$2] = rank }
     END {
       for (i = 1; i <= stages; i++) {
         s = order[i]
         printf "%s: %d passed, %d skipped, %d failed\n", s, count[s " passed"], count[s " skipped"], count[s " failed"]
         if (skipped[s] != "") printf "  skipped:%s\n", skipped[s]
       }
       for (t in best) total[best[t]]++
       printf "suite: %d passed, %d skipped, %d failed (each test counted once over all stages)\n", total[2], total[1], total[3]
       exit total[3] > 0 }' "$results"
