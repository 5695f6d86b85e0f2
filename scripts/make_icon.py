#!/usr/bin/env python3
"""Makes a Windows icon (.ico) from a drawing of shapes, at build time.

Usage: make_icon.py SOURCE.icon OUT.ico [PREVIEW.png]

SOURCE lists shapes on a canvas of 32 x 32 units, y downwards, each over those before it:
    rect X0 Y0 X1 Y1 COLOUR        circle X Y RADIUS COLOUR        polygon X Y X Y ... COLOUR
with COLOUR as #rrggbb; # starts a comment. Each size Windows shows (16, 24, 32, 48, 64 and
256 pixels) is drawn from the shapes with 4 x 4 samples a pixel (2 x 2 at 256), so small
sizes stay sharp and edges smooth. The images are 32-bit with alpha; the 256-pixel one is stored as PNG, the
others as bitmaps, as Windows expects. Only the standard library is used, and the output
depends on the source alone.
"""
import struct
import sys
import zlib

SIZES = (16, 24, 32, 48, 64, 256)


def read_shapes(path):
    shapes = []
    with open(path, encoding="utf-8") as source:
        for number, line in enumerate(source, 1):
            words = line.split("#", 1)[0].split() if not line.lstrip().startswith("#") else []
            colour = line.split()[-1] if words else None
            if not words:
                continue
            kind, values = words[0], [float(w) for w in words[1:]]
            if not colour or not colour.startswith("#") or len(colour) != 7:
                sys.exit("%s:%d: a shape ends with its colour, #rrggbb" % (path, number))
            rgb = tuple(int(colour[k:k + 2], 16) for k in (1, 3, 5))
            if kind == "rect" and len(values) == 4 or kind == "circle" and len(values) == 3 or \
                    kind == "polygon" and len(values) >= 6 and len(values) % 2 == 0:
                shapes.append((kind, values, rgb))
            else:
                sys.exit("%s:%d: not a shape: %s" % (path, number, line.strip()))
    return shapes


def bounds(shape):
    kind, v, _ = shape
    if kind == "circle":
        return v[0] - v[2], v[1] - v[2], v[0] + v[2], v[1] + v[2]
    return min(v[0::2]), min(v[1::2]), max(v[0::2]), max(v[1::2])


def inside(shape, x, y):
    kind, v, _ = shape
    if kind == "rect":
        return v[0] <= x < v[2] and v[1] <= y < v[3]
    if kind == "circle":
        return (x - v[0]) ** 2 + (y - v[1]) ** 2 < v[2] ** 2
    points = list(zip(v[0::2], v[1::2]))
    crossings = False
    for (x0, y0), (x1, y1) in zip(points, points[1:] + points[:1]):
        if (y0 > y) != (y1 > y) and x < x0 + (y - y0) * (x1 - x0) / (y1 - y0):
            crossings = not crossings
    return crossings


def render(shapes, size):
    """Rows of (red, green, blue, alpha), top row first."""
    rows = []
    scale = 32.0 / size
    samples = 2 if size > 64 else 4
    topmost_first = [(bounds(shape), shape) for shape in reversed(shapes)]
    for py in range(size):
        row = []
        for px in range(size):
            red = green = blue = covered = 0
            for sy in range(samples):
                for sx in range(samples):
                    x, y = (px + (sx + 0.5) / samples) * scale, (py + (sy + 0.5) / samples) * scale
                    for (x0, y0, x1, y1), shape in topmost_first:
                        if x0 <= x <= x1 and y0 <= y <= y1 and inside(shape, x, y):
                            r, g, b = shape[2]
                            red, green, blue, covered = red + r, green + g, blue + b, covered + 1
                            break
            if covered:
                row.append((round(red / covered), round(green / covered), round(blue / covered),
                            round(255 * covered / samples ** 2)))
            else:
                row.append((0, 0, 0, 0))
        rows.append(row)
    return rows


def bitmap_image(rows):
    """An icon image as Windows stores a bitmap one: a header of twice the height, the
    pixels bottom-up as blue, green, red, alpha, and a mask of one bit a pixel."""
    size = len(rows)
    pixels = b"".join(bytes((b, g, r, a)) for row in reversed(rows) for r, g, b, a in row)
    mask_row = (size + 31) // 32 * 4
    mask = bytearray()
    for row in reversed(rows):
        bits = bytearray(mask_row)
        for x, (_, _, _, a) in enumerate(row):
            if a == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    header = struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, 32, 0, len(pixels) + len(mask), 0, 0, 0, 0)
    return header + pixels + bytes(mask)


def png_image(rows):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    size = len(rows)
    raw = b"".join(b"\0" + bytes(v for pixel in row for v in pixel) for row in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def main():
    if len(sys.argv) not in (3, 4):
        sys.exit(__doc__)
    shapes = read_shapes(sys.argv[1])
    images = []
    for size in SIZES:
        rows = render(shapes, size)
        images.append((size, png_image(rows) if size == 256 else bitmap_image(rows)))
        if size == 256 and len(sys.argv) == 4:
            with open(sys.argv[3], "wb") as preview:
                preview.write(png_image(rows))
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = len(directory) + 16 * len(images)
    entries, data = b"", b""
    for size, image in images:
        entries += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(image), offset + len(data))
        data += image
    with open(sys.argv[2], "wb") as out:
        out.write(directory + entries + data)


if __name__ == "__main__":
    main()
