#!/usr/bin/env bash
# Installs what is missing and builds everything in build/ (Release): build/unpack_assets,
# the sample maker and the tests.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$(nproc)"
