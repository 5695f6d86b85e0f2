#!/usr/bin/env bash
# Installs what is missing, builds, and runs the benchmark (scripts/benchmark.py): the
# converter against Allegro's writer floor, cp -r and a Python/Pillow peer, and packing back
# against unpacking.
# usage: scripts/benchmark.sh [--scales 0.25,1,4] [--runs 5] [--large | --mods | --window]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh benchmark
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$(nproc)" --target unpack_assets pack_assets mod_manager writer_floor window_reading >/dev/null
exec /usr/bin/python3 scripts/benchmark.py build "$@"
