#!/usr/bin/env bash
# Installs what the build needs and is missing, and builds the two programs in build/
# (Release): build/unpack_assets and build/pack_assets, with their manual pages, ready for
# cmake --install build.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh build
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DUNPACK_ASSETS_TESTS=OFF >/dev/null
cmake --build build -j "$(nproc)"
