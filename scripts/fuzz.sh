#!/usr/bin/env bash
# Builds the libFuzzer target with clang (ASan and UBSan) in build-fuzz/ and runs it for the
# given number of seconds (default 60), starting from the seed corpus in tests/fuzz/corpus.
# New inputs it finds go to build-fuzz/corpus; a crash is left as build-fuzz/crash-* and
# makes the script fail.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
bash scripts/setup.sh test
CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DUNPACK_ASSETS_FUZZ=ON -DUNPACK_ASSETS_TESTS=OFF >/dev/null
cmake --build build-fuzz -j "$(nproc)" --target fuzz_archives
mkdir -p build-fuzz/corpus
cd build-fuzz
status=0
./fuzz_archives -max_total_time="$seconds" -timeout=30 -rss_limit_mb=4096 -max_len=8192 \
  -print_final_stats=1 corpus ../tests/fuzz/corpus >fuzz.log 2>&1 || status=$?
grep -v -E '^#[0-9]+' fuzz.log | tail -40
if ((status != 0)); then
  echo "fuzz_archives found a fault (exit $status); the input is in build-fuzz/crash-*" >&2
  exit 1
fi
