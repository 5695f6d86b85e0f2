#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan and UBSan) in build-fuzz/ and runs each for
# the given number of seconds (default 60), starting from its seed corpus:
#   fuzz_archives  the unpacker on any four archive files,   tests/fuzz/corpus
#                  and packing them back with no edit
#   fuzz_pack      the packer on any BMP file                 tests/fuzz/bmp_corpus,
#                                                             tests/bmp_files
#   fuzz_bmp       the BMP decoder alone, in memory, against  tests/fuzz/bmp_corpus,
#                  a reading of the file's own bytes          tests/bmp_files
#   fuzz_journal   the journal, the records of an install    tests/fuzz/journal_corpus
#                  and of its mods, in memory, as a game's
#                  folder may hold them
#   fuzz_mod       the mod reader on any zip in memory, and   tests/fuzz/mod_corpus
#                  on the same bytes as its mod.json
# The BMP targets use the dictionary tests/fuzz/bmp.dict.
# New inputs each finds go to build-fuzz/TARGET-corpus; a fault is left as
# build-fuzz/crash-* (or leak-*, timeout-*, oom-*) and makes the script fail.
# usage: scripts/fuzz.sh [SECONDS] [TARGET...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
(($# == 0)) || shift
targets=("$@")
((${#targets[@]})) || targets=(fuzz_archives fuzz_pack fuzz_bmp fuzz_journal fuzz_mod)
bash scripts/setup.sh fuzz
CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DUNPACK_ASSETS_FUZZ=ON -DUNPACK_ASSETS_TESTS=OFF >/dev/null
cmake --build build-fuzz -j "$(nproc)" --target "${targets[@]}"
cd build-fuzz
status=0
for target in "${targets[@]}"; do
  case $target in
    fuzz_archives) seeds=(../tests/fuzz/corpus) options=(-max_len=8192) ;;
    fuzz_pack | fuzz_bmp) seeds=(../tests/fuzz/bmp_corpus ../tests/bmp_files)
      options=(-max_len=65536 -dict=../tests/fuzz/bmp.dict) ;;
    fuzz_journal) seeds=(../tests/fuzz/journal_corpus) options=(-max_len=4096) ;;
    fuzz_mod) seeds=(../tests/fuzz/mod_corpus) options=(-max_len=16384) ;;
    *) echo "fuzz.sh: no target $target" >&2; exit 2 ;;
  esac
  mkdir -p "$target-corpus"
  echo "== $target for $seconds s"
  if ! "./$target" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=4096 "${options[@]}" \
    -print_final_stats=1 "$target-corpus" "${seeds[@]}" >"$target.log" 2>&1; then
    echo "$target found a fault; the input is in build-fuzz/ (crash-*, leak-*, timeout-* or oom-*)" >&2
    status=1
  fi
  grep -v -E '^#[0-9]+' "$target.log" | tail -25
done
exit $status
