#!/usr/bin/env bash
# Makes the seed corpus of fuzz_pack and fuzz_bmp (beside the editors' files of
# tests/bmp_files): BMP files of one small picture as ImageMagick, Pillow and ffmpeg write them, in each variant they offer (header versions,
# depths, palettes, bit fields, alpha, run-length compression), one turned top-down, and
# small ones written here for every header size and depth. The files are kept in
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
# Written here from the format, so that every header size meets every depth, rows either
# way up, with bit fields in every header that holds them (5-6-5 at 16 bits, 10-10-10 at 32),
# a palette count set, a short palette and full OS/2 ones: a 5 x 3 picture each.
/usr/bin/python3 - "$out" <<'PY'
import sys
out = sys.argv[1]
import struct
W, H = 5, 3
def pixel(x, y):
    return ((x * 50 + 7) % 256, (y * 90 + 11) % 256, (x * y * 30 + 60) % 256)
def make(hsz, bits, top_down=False, clr_used=0, gap_entries=None, masks=None):
    os2 = hsz == 12
    palette = []
    if bits <= 8:
        n = gap_entries or (1 << bits)
        palette = [((i * 37) % 256, (i * 91 + 3) % 256, (i * 53 + 5) % 256) for i in range(n)]
    rows = []
    for y in range(H):
        bitstr = 0; nbits = 0; row = bytearray()
        for x in range(W):
            if bits == 24:
                r, g, b = pixel(x, y); row += bytes([b, g, r])
            elif bits == 32:
                r, g, b = pixel(x, y); row += bytes([b, g, r, (x * 40) % 256])
            elif bits == 16:
                r, g, b = pixel(x, y); row += struct.pack("<H", (r >> 3) << 11 | (g >> 2) << 5 | b >> 3)
            else:
                idx = (x * 3 + y * 5) % min(len(palette), 1 << bits)
                bitstr = (bitstr << bits) | idx; nbits += bits
                while nbits >= 8:
                    row.append((bitstr >> (nbits - 8)) & 0xFF); nbits -= 8
        if nbits: row.append((bitstr << (8 - nbits)) & 0xFF)
        while len(row) % 4: row.append(0)
        rows.append(bytes(row))
    data = b"".join(rows if top_down else reversed(rows))
    pal = b"".join(bytes([b, g, r]) if os2 else bytes([b, g, r, 0]) for r, g, b in palette)
    if os2:
        info = struct.pack("<IHHHH", 12, W, H, 1, bits)
    else:
        info = struct.pack("<IiiHHIIiiII", hsz, W, -H if top_down else H, 1, bits, 3 if masks else 0, len(data), 2835, 2835, clr_used, 0)
        given = masks or (0xFF0000, 0xFF00, 0xFF)
        if hsz >= 52:
            info += struct.pack("<III", *given)
        elif masks:  # after a 40-byte header
            pal = struct.pack("<III", *masks) + pal
        if hsz >= 56:
            info += struct.pack("<I", 0xFF000000 if bits == 32 else 0)
        if hsz >= 108:
            info += struct.pack("<I", 0x73524742) + bytes(36) + bytes(12)
        if hsz == 124:
            info += struct.pack("<IIII", 4, 0, 0, 0)
    offset = 14 + len(info) + len(pal)
    return b"BM" + struct.pack("<IHHI", offset + len(data), 0, 0, offset) + info + pal + data
for hsz in (12, 40, 52, 56, 108, 124):
    for bits in (1, 4, 8, 16, 24, 32):
        if hsz == 12 and bits == 32: continue
        for td in ((False,) if hsz == 12 else (False, True)):
            open(f"{out}/hand_{hsz}_{bits}{'_top_down' if td else ''}.bmp", "wb").write(make(hsz, bits, td))
        if hsz != 12 and bits in (16, 32):
            masks = (0xF800, 0x7E0, 0x1F) if bits == 16 else (0x3FF00000, 0xFFC00, 0x3FF)
            open(f"{out}/hand_{hsz}_{bits}_bit_fields.bmp", "wb").write(make(hsz, bits, masks=masks))
open(f"{out}/hand_40_8_count_set.bmp", "wb").write(make(40, 8, clr_used=20, gap_entries=20))
open(f"{out}/hand_40_4_short_palette.bmp", "wb").write(make(40, 4, gap_entries=7))
open(f"{out}/hand_12_8_long_palette.bmp", "wb").write(make(12, 8, gap_entries=256))
PY
ls -l "$out"
