#!/usr/bin/env bash
# Makes the seed corpus of fuzz_pack: BMP files of one small picture as ImageMagick, Pillow
# and ffmpeg write them, in each variant they offer (header versions, depths, palettes, bit
# fields, alpha, run-length compression), and one turned top-down. The files are kept in
# tests/fuzz/bmp_corpus; run this again only to remake them.
# usage: tests/fuzz/make_bmp_seeds.sh   (needs Debian's imagemagick, python3-pil and ffmpeg)
set -euo pipefail
out=$(cd "$(dirname "$0")" && pwd)/bmp_corpus
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# 9 x 6, odd so that rows of most depths are padded: a colour ramp with a few greys.
/usr/bin/python3 - <<'PY'
w, h = 9, 6
pixels = bytearray()
for y in range(h):
    for x in range(w):
        pixels += bytes([x * 28 % 256, y * 45 % 256, (x * y * 13 + 40) % 256])
open("source.ppm", "wb").write(b"P6\n%d %d\n255\n" % (w, h) + pixels)
from PIL import Image
rgba = Image.open("source.ppm").convert("RGBA")
rgba.putdata([(r, g, b, (r + g) % 256) for r, g, b, _ in rgba.getdata()])
rgba.save("source.png")
PY

im() { convert "$@"; }
im source.ppm "$out/imagemagick_v5_24.bmp"
im source.ppm "BMP3:$out/imagemagick_v3_24.bmp"
im source.ppm "BMP2:$out/imagemagick_os2_24.bmp"
im source.ppm -colors 200 -type Palette -compress none "$out/imagemagick_v5_8_palette.bmp"
im source.ppm -colors 16 -type Palette "$out/imagemagick_v5_4_palette.bmp"
im source.ppm -colors 200 -type Palette -compress RLE "$out/imagemagick_v5_8_rle.bmp"
im source.ppm -type Bilevel "$out/imagemagick_v4_1.bmp"
im source.ppm -define bmp:subtype=RGB565 "$out/imagemagick_565.bmp"
im source.ppm -define bmp:subtype=RGB555 "$out/imagemagick_555.bmp"
im source.png "$out/imagemagick_32_alpha.bmp"

pillow() { /usr/bin/python3 -c '
import sys
from PIL import Image
Image.open(sys.argv[1]).convert(sys.argv[2]).save(sys.argv[3], "BMP")' "$@"; }
pillow source.ppm RGB "$out/pillow_24.bmp"
pillow source.png RGBA "$out/pillow_32_alpha.bmp"
pillow source.ppm P "$out/pillow_8_palette.bmp"
pillow source.ppm L "$out/pillow_8_grey.bmp"
pillow source.ppm 1 "$out/pillow_1.bmp"

for format in bgr24 bgra rgb565le rgb555le rgb444le gray pal8 monob; do
  ffmpeg -v error -y -i source.ppm -pix_fmt "$format" "$out/ffmpeg_$format.bmp"
done

# Top-down: the rows of Pillow's 24-bit file in the other order and the height negated.
/usr/bin/python3 - "$out/pillow_24.bmp" "$out/pillow_24_top_down.bmp" <<'PY'
import struct, sys
data = bytearray(open(sys.argv[1], "rb").read())
offset, = struct.unpack_from("<I", data, 10)
width, height = struct.unpack_from("<ii", data, 18)
row = (width * 3 + 3) // 4 * 4
rows = [data[offset + i * row: offset + (i + 1) * row] for i in range(height)]
data[offset:] = b"".join(reversed(rows))
struct.pack_into("<i", data, 22, -height)
open(sys.argv[2], "wb").write(data)
PY
ls -l "$out"
