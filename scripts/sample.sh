#!/usr/bin/env bash
# Installs what is missing, builds the converter and the sample maker, makes a small sample
# archive set in build/sample and runs the converter on it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh sample
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$(nproc)" --target unpack_assets make_sample
sample=build/sample
rm -rf "$sample"
mkdir -p "$sample/bmp" "$sample/png"
notes=$(build/make_sample "$sample")
(cd "$sample" && ../unpack_assets)
echo
echo "Sample archives: $PWD/$sample (gx00.idx, gx00.dat, pnglib.idx, pnglib.dat)"
echo "Converted pictures:"
ls -l "$sample/bmp" "$sample/png"
echo
echo "$notes"
