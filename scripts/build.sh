#!/usr/bin/env bash
# Installs what the build needs and is missing, and builds the two programs in build/
# (Release): build/unpack_assets, build/pack_assets and build/mod_manager, with their manual pages, ready for
# cmake --install build. build/ is the users' build, which sample.sh and benchmark.sh share
# with the same options; the tests, the fuzzers and the packages have folders of their own.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh build
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$(nproc)"
