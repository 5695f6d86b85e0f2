#!/usr/bin/python3
# Remakes the BMP files of tests/bmp_files: small pictures as the editors people use save
# them, in every uncompressed variant they offer (and the compressed ones, which are
# refused), with the tool and version that wrote each in MANIFEST. Beside each file it
# keeps how an independent decoder reads it, as a 24-bit PPM file: GIMP's reading (or
# ImageMagick's, where GIMP refuses the file), taken only when another reading (netpbm,
# ImageMagick, ffmpeg, Pillow, or the fields a 16-bit file stores) gives the same 5-6-5
# words, or, for a file made from another, when the other file's picture is the same.
# Pictures no tool writes (top-down rows, a 52-byte header) are made from a tool's file by
# changing only what the variant changes.
# usage: tests/bmp_files/make_files.py   (as root or with sudo: installs the tools first)
import os
import shutil
import struct
import subprocess
import sys
import tempfile

here = os.path.dirname(os.path.abspath(__file__))
subprocess.run(["bash", os.path.join(here, "..", "..", "scripts", "setup.sh"), "editors"], check=True)
from PIL import Image  # noqa: E402  (installed just above)

W, H = 15, 18  # odd width: rows of every depth but 4 bits are padded


def scrambled(n, salt):
    x = ((n * 2654435761) ^ (salt * 0x85EBCA6B)) & 0xFFFFFFFF
    return ((x * 0xC2B2AE35) & 0xFFFFFFFF) >> 24


def picture(colour):
    return [colour(n) for n in range(W * H)]


# 256 different colours (all of an 8-bit palette), 40, 16, and two; and translucent pixels.
full = picture(lambda n: (scrambled(n % 256, 1), scrambled(n % 256, 2), n % 256))
forty = picture(lambda n: (scrambled(n % 40, 7), scrambled(n % 40, 8), scrambled(n % 40, 9)))
sixteen = picture(lambda n: (scrambled(n % 16, 4), scrambled(n % 16, 5), scrambled(n % 16, 6)))
two = picture(lambda n: (200, 30, 90) if (n % W + n // W) % 2 else (20, 180, 240))
black_white = picture(lambda n: (255, 255, 255) if (n % W + n // W) % 3 else (0, 0, 0))
translucent = [(r, g, b, 5 + n * 37 % 250) for n, (r, g, b) in enumerate(full)]


def run(command, **options):
    return subprocess.run(command, check=True, capture_output=True, **options)


def package_version(package):
    return run(["dpkg-query", "-W", "-f=${Version}", package]).stdout.decode()


work = tempfile.mkdtemp()
os.chdir(work)
for name, pixels in [("full", full), ("forty", forty), ("sixteen", sixteen), ("two", two), ("black_white", black_white)]:
    image = Image.new("RGB", (W, H))
    image.putdata(pixels)
    image.save(name + ".png")
    image.save(name + ".ppm")
image = Image.new("RGBA", (W, H))
image.putdata(translucent)
image.save("translucent.png")

# name, tool, what the tool was asked for, the picture; each tool's files are made below.
made = []

# GIMP, in one batch run. Its write-color-space argument works the other way round in
# 2.10: 1 leaves the colour space out, as "Do not write color space information" does.
gimp_jobs = [
    ("gimp_24_bit", "RGB_888, no colour space", "full", 1, 3),
    ("gimp_v5_24_bit", "RGB_888", "full", 0, 3),
    ("gimp_v3_r5g6b5", "R5G6B5, no colour space", "full", 1, 0),
    ("gimp_v3_x1r5g5b5", "X1R5G5B5, no colour space", "full", 1, 2),
    ("gimp_v3_a1r5g5b5", "A1R5G5B5, no colour space", "translucent", 1, 1),
    ("gimp_v3_x8r8g8b8", "X8R8G8B8, no colour space", "full", 1, 5),
    ("gimp_v3_a8r8g8b8", "A8R8G8B8, no colour space", "translucent", 1, 4),
    ("gimp_v5_r5g6b5", "R5G6B5", "full", 0, 0),
    ("gimp_v5_x1r5g5b5", "X1R5G5B5", "full", 0, 2),
    ("gimp_v5_a8r8g8b8", "A8R8G8B8", "translucent", 0, 4),
]
gimp_indexed = [
    ("gimp_8_bit_palette", "indexed, 256 colours", "full", 256, 0),
    ("gimp_8_bit_short_palette", "indexed, 40 colours", "forty", 40, 0),
    ("gimp_4_bit_palette", "indexed, 16 colours", "sixteen", 16, 0),
    ("gimp_1_bit_palette", "indexed, 2 colours", "two", 2, 0),
    ("gimp_8_bit_rle", "indexed, 256 colours, run-length encoded", "full", 256, 1),
    ("gimp_4_bit_rle", "indexed, 16 colours, run-length encoded", "sixteen", 16, 1),
]
script = """(define (save-bmp source out rle no-colour-space format colours)
  (let* ((image (car (gimp-file-load RUN-NONINTERACTIVE source source)))
         (drawable (car (gimp-image-get-active-layer image))))
    (if (> colours 0) (gimp-image-convert-indexed image CONVERT-DITHER-NONE CONVERT-PALETTE-GENERATE colours FALSE FALSE ""))
    (file-bmp-save2 RUN-NONINTERACTIVE image drawable out out rle no-colour-space format)))
"""
for name, what, source, no_colour_space, rgb_format in gimp_jobs:
    script += f'(save-bmp "{source}.png" "{name}.bmp" 0 {no_colour_space} {rgb_format} 0)\n'
    made.append((name, "GIMP", what, source))
for name, what, source, colours, rle in gimp_indexed:
    script += f'(save-bmp "{source}.png" "{name}.bmp" {rle} 1 3 {colours})\n'
    made.append((name, "GIMP", what, source))
script += "(gimp-quit 0)\n"
run(["gimp-console", "-i", "-d", "-f", "-b", "-"], input=script.encode())

# GraphicsMagick and ImageMagick: the format prefix and options on the command line.
magick_jobs = [
    ("graphicsmagick_24_bit", "gm", "BMP", [], "full"),
    ("graphicsmagick_v4_32_bit_alpha", "gm", "BMP", [], "translucent"),
    ("graphicsmagick_v3_8_bit_palette", "gm", "BMP3", ["-type", "Palette", "-compress", "None"], "full"),
    ("graphicsmagick_v3_8_bit_rle", "gm", "BMP3", ["-type", "Palette"], "full"),
    ("graphicsmagick_os2_24_bit", "gm", "BMP2", [], "full"),
    ("graphicsmagick_os2_8_bit_palette", "gm", "BMP2", ["-type", "Palette"], "full"),
    ("graphicsmagick_os2_4_bit_palette", "gm", "BMP2", ["-type", "Palette"], "sixteen"),
    ("graphicsmagick_os2_1_bit", "gm", "BMP2", ["-monochrome"], "black_white"),
    ("imagemagick_os2_8_bit_palette", "im", "BMP2", ["-type", "Palette"], "full"),
    ("imagemagick_os2_1_bit", "im", "BMP2", ["-type", "Bilevel"], "black_white"),
    ("imagemagick_argb4444", "im", "BMP", ["-define", "bmp:subtype=ARGB4444"], "translucent"),
    ("imagemagick_argb1555", "im", "BMP", ["-define", "bmp:subtype=ARGB1555"], "translucent"),
    ("imagemagick_v5_8_bit_rle", "im", "BMP", ["-type", "Palette", "-compress", "RLE"], "full"),
]
for name, tool, prefix, options, source in magick_jobs:
    command = ["gm", "convert"] if tool == "gm" else ["convert"]
    run(command + [source + ".png"] + options + [f"{prefix}:{name}.bmp"])
    made.append((name, "GraphicsMagick" if tool == "gm" else "ImageMagick", " ".join([prefix] + options), source))

# netpbm's ppmtobmp.
netpbm_jobs = [
    ("netpbm_24_bit", ["-bpp", "24"], "full"),
    ("netpbm_8_bit_palette", ["-bpp", "8"], "full"),
    ("netpbm_4_bit_palette", ["-bpp", "4"], "sixteen"),
    ("netpbm_1_bit", ["-bpp", "1"], "two"),
    ("netpbm_os2_24_bit", ["-os2", "-bpp", "24"], "full"),
    ("netpbm_os2_8_bit_palette", ["-os2", "-bpp", "8"], "full"),
    ("netpbm_os2_4_bit_palette", ["-os2", "-bpp", "4"], "sixteen"),
    ("netpbm_os2_1_bit", ["-os2", "-bpp", "1"], "two"),
]
for name, options, source in netpbm_jobs:
    with open(source + ".ppm", "rb") as given, open(name + ".bmp", "wb") as out:
        subprocess.run(["ppmtobmp"] + options, stdin=given, stdout=out, stderr=subprocess.DEVNULL, check=True)
    made.append((name, "netpbm", "ppmtobmp " + " ".join(options), source))

# Qt 5's writer (through PyQt5) and GdkPixbuf's (through PyGObject), from a small program.
qt_jobs = [
    ("qt_24_bit", "Format_RGB32", "full"),
    ("qt_24_bit_from_alpha", "Format_ARGB32", "translucent"),
    ("qt_8_bit_palette", "Format_Indexed8", "full"),
    ("qt_8_bit_short_palette", "Format_Indexed8", "forty"),
    ("qt_4_bit_palette", "Format_Indexed8", "sixteen"),
    ("qt_1_bit", "Format_Mono", "two"),
]
program = "from PyQt5.QtGui import QImage\n"
for name, qt_format, source in qt_jobs:
    program += f"assert QImage('{source}.png').convertToFormat(QImage.{qt_format}).save('{name}.bmp', 'BMP')\n"
    made.append((name, "Qt", qt_format, source))
program += """import gi
gi.require_version("GdkPixbuf", "2.0")
from gi.repository import GdkPixbuf
GdkPixbuf.Pixbuf.new_from_file("full.png").savev("gdkpixbuf_24_bit.bmp", "bmp", [], [])
GdkPixbuf.Pixbuf.new_from_file("translucent.png").savev("gdkpixbuf_24_bit_from_alpha.bmp", "bmp", [], [])
"""
made.append(("gdkpixbuf_24_bit", "GdkPixbuf", "save as bmp", "full"))
made.append(("gdkpixbuf_24_bit_from_alpha", "GdkPixbuf", "save as bmp", "translucent"))
run(["/usr/bin/python3", "-c", program], env=dict(os.environ, QT_QPA_PLATFORM="offscreen"))

# Pillow, in each of its modes.
pillow_jobs = [
    ("pillow_24_bit", "RGB", "full"),
    ("pillow_32_bit_alpha", "RGBA", "translucent"),
    ("pillow_8_bit_palette", "P", "full"),
    ("pillow_8_bit_grey", "L", "full"),
    ("pillow_1_bit", "1", "black_white"),
]
for name, mode, source in pillow_jobs:
    image = Image.open(source + ".png")
    if mode == "P":  # a palette of exactly the picture's colours
        image = image.convert("P", palette=Image.ADAPTIVE, colors=256)
    image.convert(mode).save(name + ".bmp", "BMP")
    made.append((name, "Pillow", f"mode {mode}", source))

# ffmpeg, in each pixel format its BMP writer takes.
ffmpeg_jobs = [
    ("ffmpeg_24_bit", "bgr24", "full"),
    ("ffmpeg_32_bit", "bgra", "translucent"),
    ("ffmpeg_565_bit_fields", "rgb565le", "full"),
    ("ffmpeg_555", "rgb555le", "full"),
    ("ffmpeg_444_bit_fields", "rgb444le", "full"),
    ("ffmpeg_8_bit_palette", "pal8", "full"),
    ("ffmpeg_8_bit_rgb332", "rgb8", "full"),
    ("ffmpeg_8_bit_rgb121", "rgb4_byte", "full"),
    ("ffmpeg_8_bit_grey", "gray", "full"),
    ("ffmpeg_1_bit", "monob", "black_white"),
]
for name, pixel_format, source in ffmpeg_jobs:
    run(["ffmpeg", "-v", "error", "-y", "-i", source + ".png", "-pix_fmt", pixel_format, name + ".bmp"])
    made.append((name, "ffmpeg", "-pix_fmt " + pixel_format, source))


def read(name):
    with open(name + ".bmp", "rb") as f:
        return bytearray(f.read())


def write(name, data):
    with open(name + ".bmp", "wb") as f:
        f.write(data)


def turned_top_down(data):
    """The same rows in the other order, the height negated."""
    offset, = struct.unpack_from("<I", data, 10)
    width, height, _, bits = struct.unpack_from("<iiHH", data, 18)
    row = (width * bits + 31) // 32 * 4
    rows = [data[offset + i * row: offset + (i + 1) * row] for i in range(height)]
    data[offset:offset + height * row] = b"".join(reversed(rows))
    struct.pack_into("<i", data, 22, -height)
    return data


def with_header_size(data, size):
    """A 40-byte header with bit fields is a 52-byte one, its masks inside, in the same bytes."""
    struct.pack_into("<I", data, 14, size)
    return data


composed = [
    ("gimp_v3_r5g6b5_top_down", "gimp_v3_r5g6b5", "rows turned top-down", turned_top_down),
    ("gimp_8_bit_palette_top_down", "gimp_8_bit_palette", "rows turned top-down", turned_top_down),
    ("qt_1_bit_top_down", "qt_1_bit", "rows turned top-down", turned_top_down),
    ("netpbm_4_bit_palette_top_down", "netpbm_4_bit_palette", "rows turned top-down", turned_top_down),
    ("pillow_32_bit_alpha_top_down", "pillow_32_bit_alpha", "rows turned top-down", turned_top_down),
    ("ffmpeg_555_top_down", "ffmpeg_555", "rows turned top-down", turned_top_down),
    ("ffmpeg_565_v2_52_byte_header", "ffmpeg_565_bit_fields", "header size 52", lambda d: with_header_size(d, 52)),
]
tools = {}
for name, tool, what, source in made:
    tools[name] = tool
for name, base, change, make in composed:
    write(name, make(read(base)))
    made.append((name, tools[base], f"{base}.bmp with {change}", None))

versions = {
    "GIMP": package_version("gimp"), "GraphicsMagick": package_version("graphicsmagick"),
    "ImageMagick": package_version("imagemagick"), "netpbm": package_version("netpbm"),
    "Qt": package_version("libqt5gui5"), "GdkPixbuf": package_version("libgdk-pixbuf-2.0-0"),
    "Pillow": package_version("python3-pil"), "ffmpeg": package_version("ffmpeg"),
}


# Independent readings, each as a list of (red, green, blue), or None where the decoder
# refuses the file. GIMP's comes first: it widens a field of any width to the full range
# (a 4-bit 15 to 255), as netpbm does; ImageMagick and ffmpeg shift 4-bit fields up (15 to
# 240), which shows in their words.
def ppm_pixels(data):
    fields = data.split(maxsplit=4)
    assert fields[0] == b"P6" and fields[3] == b"255", fields[:4]
    width, height, body = int(fields[1]), int(fields[2]), fields[4]
    return [tuple(body[3 * n: 3 * n + 3]) for n in range(width * height)]


def gimp_readings(names):
    # A PNG file keeps the colours of transparent pixels (the last 1), which flattening
    # the picture would blend.
    script = """(define (to-png source out)
  (let* ((image (car (gimp-file-load RUN-NONINTERACTIVE source source)))
         (drawable (car (gimp-image-merge-visible-layers image CLIP-TO-IMAGE))))
    (file-png-save2 RUN-NONINTERACTIVE image drawable out out 0 0 0 0 0 0 0 0 1)))
"""
    for name in names:
        script += f'(catch #f (to-png "{name}.bmp" "{name}.gimp.png"))\n'
    run(["gimp-console", "-i", "-d", "-f", "-b", "-"], input=(script + "(gimp-quit 0)\n").encode())
    readings = {}
    for name in names:
        try:
            readings[name] = list(Image.open(name + ".gimp.png").convert("RGB").getdata())
        except FileNotFoundError:
            readings[name] = None
    return readings


def stored_fields(name):
    """A 16-bit file's fields as it stores them, by its masks (5-5-5 without), widened."""
    data = read(name)
    size, bits, compression, top_down = variant(data)
    if bits != 16:
        return None
    offset, = struct.unpack_from("<I", data, 10)
    masks = struct.unpack_from("<III", data, 54) if compression == 3 else (0x7C00, 0x3E0, 0x1F)
    row = (W * 16 + 31) // 32 * 4
    pixels = []
    for y in range(H):
        for x in range(W):
            value, = struct.unpack_from("<H", data, offset + (y if top_down else H - 1 - y) * row + 2 * x)
            shifts = [(mask & -mask).bit_length() - 1 for mask in masks]
            pixels.append(tuple(round(((value & m) >> s) * 255 / (m >> s)) for m, s in zip(masks, shifts)))
    return pixels


def netpbm(name):
    done = subprocess.run(["bmptopnm", name + ".bmp"], capture_output=True)
    if done.returncode != 0 or not done.stdout.startswith(b"P6"):
        return None
    return ppm_pixels(subprocess.run(["pamdepth", "255"], input=done.stdout, capture_output=True, check=True).stdout)


def imagemagick(name):
    done = subprocess.run(["convert", name + ".bmp", "-alpha", "off", "-depth", "8", "ppm:-"], capture_output=True)
    return ppm_pixels(done.stdout) if done.returncode == 0 and not done.stderr else None


def ffmpeg(name):
    done = subprocess.run(["ffmpeg", "-v", "error", "-i", name + ".bmp", "-pix_fmt", "rgb24", "-f", "image2pipe",
                           "-vcodec", "ppm", "-"], capture_output=True)
    return ppm_pixels(done.stdout) if done.returncode == 0 and not done.stderr else None


def pillow(name):
    try:
        return list(Image.open(name + ".bmp").convert("RGB").getdata())
    except (OSError, ValueError):
        return None


# The archive's colour rule: a component goes to the top of its byte, its low bits set when
# it is odd; a pixel's word has the components whose widening is nearest, the lower on a tie.
def widen(value, bits):
    return value << (8 - bits) | ((1 << (8 - bits)) - 1 if value % 2 else 0)


def nearest(value, bits):
    return min(range(1 << bits), key=lambda v: abs(widen(v, bits) - value))


def words(pixels):
    return [(nearest(r, 5), nearest(g, 6), nearest(b, 5)) for r, g, b in pixels]


def variant(data):
    size, = struct.unpack_from("<I", data, 14)
    if size == 12:
        return size, struct.unpack_from("<H", data, 24)[0], 0, False
    height, _, bits, compression = struct.unpack_from("<iHHI", data, 22)
    return size, bits, compression, height < 0


out = os.path.join(here)
for old in os.listdir(out):
    if old.endswith((".bmp", ".ppm")) or old == "MANIFEST":
        os.remove(os.path.join(out, old))
lines = ["# file\ttool\tversion\twhat the tool was asked for\theader size\tbits\tcompression\trows\t"
         "read by (the first one's reading is in FILE.ppm; none: refused)"]
bases = {name: base for name, base, change, make in composed}
gimp = gimp_readings([name for name, tool, what, source in made])
readings_of = {}
for name, tool, what, source in made:
    data = read(name)
    size, bits, compression, top_down = variant(data)
    readings = {"gimp": gimp[name], "fields": stored_fields(name), "netpbm": netpbm(name), "imagemagick": imagemagick(name), "ffmpeg": ffmpeg(name),
                "pillow": pillow(name)}
    if name in bases:  # the same picture as the file it was made from, as decoders read that
        readings["the picture of " + bases[name] + ".bmp"] = readings_of[bases[name]]
    readings_of[name] = reference = readings["gimp"] or readings["imagemagick"]
    agreeing = [d for d, p in readings.items() if p and reference and words(p) == words(reference)]
    if compression in (1, 2, 4, 5):
        agreeing = ["none"]
    elif len(agreeing) < 2:
        sys.exit(f"{name}: no two decoders read it to the same words: " + ", ".join(
            f"{d} {sum(a != b for a, b in zip(words(p), words(reference)))} words apart"
            for d, p in readings.items() if p))
    else:
        with open(os.path.join(out, name + ".ppm"), "wb") as f:
            f.write(b"P6\n%d %d\n255\n" % (W, H) + b"".join(bytes(p) for p in reference))
    shutil.copy(name + ".bmp", os.path.join(out, name + ".bmp"))
    lines.append("\t".join([name + ".bmp", tool, versions[tool], what, str(size), str(bits), str(compression),
                            "top-down" if top_down else "bottom-up", "+".join(agreeing)]))
with open(os.path.join(out, "MANIFEST"), "w") as f:
    f.write("\n".join(lines) + "\n")
shutil.rmtree(work)
print("\n".join(lines))
