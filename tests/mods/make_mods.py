#!/usr/bin/python3
"""Writes the mods the mod reader's tests read, with real zip tools, into a folder:

  source/             a mod as a folder: mod.json, bmp/00007.bmp, bmp/00012.bmp,
                      png/00003.png, readme.txt and preview/shot.png
  infozip.zip         that folder zipped by Info-ZIP's zip -r (deflated, with folder entries)
  python.zip          by Python's zipfile, deflated
  python_stored.zip   by Python's zipfile, stored
  7z.zip              by 7-Zip (7z a -tzip)
  bsdtar.zip          by libarchive's bsdtar --format zip
  most_entries.zip    the good mod and empty files, 65,535 entries in all
  odd_names.zip       the good mod and files of names that only look like a picture's
  folder_TOOL.zip     the good mod in a folder, Sky/, with about.txt beside it, zipped by each
                      tool as above (python: python3 -m zipfile -c)
  send_to.zip         Sky/ as Windows' "Send to > Compressed (zipped) folder" writes it
  folder_lookalike.zip  the same with Sky_mod.json beside, which is not the mod's mod.json
  macos.zip           Sky/ as macOS's Finder compresses it, with __MACOSX/ (see folder_zips)
  macos_unread.zip    the same, its __MACOSX/ entries damaged: never read, so it reads
  pictures_TOOL.zip   the good mod's pictures and readme with no mod.json: at the root by
                      Info-ZIP, in Sky/ by 7-Zip, at the root by Python's zipfile
  at_bound.zip        pictures alone of 4096 x 4096 pixels, the most a picture may have, as
                      ImageMagick writes them (BMP with 12, 40 and 108-byte info headers, PNG),
                      and headers alone of that size, of no pixels, or of no BMP or PNG
  hostile/NAME.zip    one zip a fault each, named for its fault (see hostile_zips below)

The hashes in mod.json are what xxhsum -H3 (Debian's xxhash) says of each picture, so the
reader's own hashing is checked against another program. Each picture is bytes of its own,
never decoded by the reader. Run by the tests: make_mods.py FOLDER
"""
import os
import shutil
import struct
import subprocess
import sys
import zipfile
import zlib

PICTURES = [("gx00", 7, "bmp/00007.bmp"), ("gx00", 12, "bmp/00012.bmp"), ("pnglib", 3, "png/00003.png")]
# Names that only look like a picture's or a hostile one; the tests list them too.
ODD_NAMES = ["..notes.txt", "a/..b/c..txt", "ab:c.txt", "png/00003.bmp", "bmp/00003.png", "bmp/0007.bmp",
             "bmp/000070.bmp", "bmp/0000a.bmp", "gfx/00007.bmp", "bmp/00007.bmp.txt", "bmp/00007_bmp",
             "read\x7e.txt", "read me.txt", "bmp/00007.bm", "png/00003.pnf", "bmq/00007.bmp", "mod.json.txt", "[.txt", "{.txt", "@.txt", "`.txt"]
BASES = {7: '"0123456789abcdef"', 12: "null", 3: '"fedcba9876543210"'}


def picture_bytes(number):
    # Bytes of every value, a different run for each picture, some thousands long.
    return bytes((number * 7 + i * 13 + (i >> 8)) & 0xFF for i in range(3000 + number * 100))


def xxh3(path):
    out = subprocess.run(["xxhsum", "-H3", path], check=True, capture_output=True, text=True).stdout
    # "XXH3 (path) = 78af5f94892f3950"
    return out.strip().rsplit(" ", 1)[1]


def manifest(hashes, pictures=PICTURES, extra=""):
    lines = []
    for archive, number, file in pictures:
        lines.append('    {"archive": "%s", "number": %d, "file": "%s", "base": %s, "hash": "%s"}'
                     % (archive, number, file, BASES.get(number, "null"), hashes[file]))
    return ('{\n  "name": "Blue sky",\n  "version": "1.1",\n  "author": "Ann",\n  "pack_assets": "1.2.0",%s\n'
            '  "pictures": [\n%s\n  ]\n}\n' % (extra, ",\n".join(lines)))


def write(path, data):
    os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def make_source(folder):
    for _, number, file in PICTURES:
        write(os.path.join(folder, file), picture_bytes(number))
    write(os.path.join(folder, "readme.txt"), b"Blue sky for the game.\n")
    write(os.path.join(folder, "preview/shot.png"), b"not really a png")
    hashes = {file: xxh3(os.path.join(folder, file)) for _, _, file in PICTURES}
    write(os.path.join(folder, "mod.json"), manifest(hashes).encode())
    return hashes


def zip_with_tools(out, source):
    names = ["mod.json", "bmp", "png", "readme.txt", "preview"]
    run = lambda args: subprocess.run(args, cwd=source, check=True, stdout=subprocess.DEVNULL)
    run(["zip", "-q", "-r", "-X", os.path.join(out, "infozip.zip")] + names)
    run(["7z", "a", "-tzip", "-bd", os.path.join(out, "7z.zip")] + names)
    run(["bsdtar", "--format", "zip", "-cf", os.path.join(out, "bsdtar.zip")] + names)
    files = ["mod.json", "readme.txt", "preview/shot.png"] + [file for _, _, file in PICTURES]
    for name, method in (("python.zip", zipfile.ZIP_DEFLATED), ("python_stored.zip", zipfile.ZIP_STORED)):
        with zipfile.ZipFile(os.path.join(out, name), "w", method) as z:
            for file in files:
                z.write(os.path.join(source, file), file)


def entries(hashes, changes):
    """The good mod's files, name to bytes, with some replaced or added (name: bytes) or
    removed (name: None)."""
    files = {"mod.json": manifest(hashes).encode()}
    for _, number, file in PICTURES:
        files[file] = picture_bytes(number)
    for name, value in changes.items():
        if value is None:
            files.pop(name, None)
        else:
            files[name] = value
    return files


def python_zip(path, files, method=zipfile.ZIP_DEFLATED):
    with zipfile.ZipFile(path, "w", method) as z:
        for name, data in files.items() if isinstance(files, dict) else files:
            z.writestr(zipfile.ZipInfo(name), data, compress_type=method)


def patch_declared_size(path, name, size):
    """Sets the uncompressed size an entry declares, in its local header and in the
    central directory alike, so that the two still agree."""
    data = bytearray(open(path, "rb").read())
    encoded = name.encode()
    at = 0
    while True:
        at = data.find(b"PK\x03\x04", at)
        if at < 0:
            break
        length = struct.unpack_from("<H", data, at + 26)[0]
        if data[at + 30:at + 30 + length] == encoded:
            struct.pack_into("<I", data, at + 22, size)
        at += 4
    at = 0
    while True:
        at = data.find(b"PK\x01\x02", at)
        if at < 0:
            break
        length = struct.unpack_from("<H", data, at + 28)[0]
        if data[at + 46:at + 46 + length] == encoded:
            struct.pack_into("<I", data, at + 24, size)
        at += 4
    write(path, bytes(data))


def zeros_entry(z, name, size):
    """A deflated entry of size zero bytes, written a block at a time."""
    info = zipfile.ZipInfo(name)
    info.compress_type = zipfile.ZIP_DEFLATED
    block = bytes(1 << 20)
    with z.open(info, "w", force_zip64=False) as f:
        for _ in range(size >> 20):
            f.write(block)


def hostile_zips(out, source, hashes):
    h = os.path.join(out, "hostile")
    os.makedirs(h)
    good = lambda changes={}: entries(hashes, changes)
    python_zip(os.path.join(h, "dot_dot.zip"), {**good(), "../evil.txt": b"x"})
    python_zip(os.path.join(h, "dot_dot_inside.zip"), {**good(), "bmp/../../evil.txt": b"x"})
    python_zip(os.path.join(h, "absolute.zip"), {**good(), "/tmp/evil.txt": b"x"})
    python_zip(os.path.join(h, "drive.zip"), {**good(), "C:/evil.txt": b"x"})
    python_zip(os.path.join(h, "drive_alone.zip"), {**good(), "C:": b"x"})
    python_zip(os.path.join(h, "backslash.zip"), {**good(), "bmp\\00007.bmp": b"x"})
    python_zip(os.path.join(h, "control.zip"), {**good(), "read\nme.txt": b"x"})
    python_zip(os.path.join(h, "delete.zip"), {**good(), "read\x7fme.txt": b"x"})
    python_zip(os.path.join(h, "case_z.zip"), {**good(), "za.txt": b"x", "ZA.TXT": b"x"})
    python_zip(os.path.join(h, "duplicate.zip"), list(good().items()) + [("bmp/00007.bmp", picture_bytes(7))])
    python_zip(os.path.join(h, "case.zip"), {**good(), "BMP/00007.BMP": b"x"})
    python_zip(os.path.join(h, "broken_manifest.zip"), good({"mod.json": b'{"name": "Blue sky", "pictures": ['}))
    python_zip(os.path.join(h, "huge_manifest.zip"),
               good({"mod.json": manifest(hashes).encode()[:-2] + b" " * (9 << 20) + b"}\n"}))
    wrong = dict(hashes, **{"bmp/00012.bmp": "0000000000000000"})
    python_zip(os.path.join(h, "wrong_hash.zip"), good({"mod.json": manifest(wrong).encode()}))
    python_zip(os.path.join(h, "missing_picture.zip"), {k: v for k, v in good().items() if k != "png/00003.png"})
    python_zip(os.path.join(h, "unlisted_picture.zip"), {**good(), "bmp/00099.bmp": b"x"})
    # Picture 7 listed under the name of picture 8, and there in the zip.
    misnamed = [("gx00", 7, "bmp/00008.bmp")] + PICTURES[1:]
    python_zip(os.path.join(h, "misnamed.zip"),
               good({"bmp/00007.bmp": None, "bmp/00008.bmp": picture_bytes(7),
                     "mod.json": manifest(dict(hashes, **{"bmp/00008.bmp": hashes["bmp/00007.bmp"]}),
                                          misnamed).encode()}))
    python_zip(os.path.join(h, "bzip2.zip"), good(), zipfile.ZIP_BZIP2)
    python_zip(os.path.join(h, "empty_name.zip"), {**good(), "": b"x"})
    # A picture that declares 10 bytes more than it holds, and one whose local header has
    # its name run past the end of the zip.
    path = os.path.join(h, "short_entry.zip")
    python_zip(path, good())
    patch_declared_size(path, "bmp/00012.bmp", len(picture_bytes(12)) + 10)
    path = os.path.join(h, "local_header.zip")
    python_zip(path, good())
    data = bytearray(open(path, "rb").read())
    at = data.find(b"PK\x03\x04", data.find(b"bmp/00012.bmp") - 40)
    struct.pack_into("<H", data, at + 26, 0xFFFF)
    write(path, bytes(data))
    write(os.path.join(h, "not_a_zip.zip"), b"PK\x03\x04 but nothing of a zip after it" * 10)

    # Encrypted entries, by Info-ZIP (the old PKWARE cipher) and 7-Zip (AES-256).
    run = lambda args: subprocess.run(args, cwd=source, check=True, stdout=subprocess.DEVNULL)
    run(["zip", "-q", "-r", "-X", "-P", "secret", os.path.join(h, "encrypted_infozip.zip"),
         "mod.json", "bmp", "png"])
    run(["7z", "a", "-tzip", "-bd", "-psecret", "-mem=AES256", os.path.join(h, "encrypted_7z.zip"),
         "mod.json", "bmp", "png"])
    # An encrypted entry whose name holds a line break: refused by its name, never shown.
    folder = os.path.join(h, "encrypted_control")
    shutil.copytree(source, folder)
    write(os.path.join(folder, "read\nme.txt"), b"x")
    subprocess.run(["zip", "-q", "-r", "-X", "-P", "secret", os.path.join(h, "encrypted_control.zip"),
                    "read\nme.txt", "mod.json", "bmp", "png"], cwd=folder, check=True)
    shutil.rmtree(folder)

    # A zip bomb: 300 MiB of zeros that deflate to some 300 KB, declared as they are.
    with zipfile.ZipFile(os.path.join(h, "bomb.zip"), "w") as z:
        for name, data in good({"bmp/00007.bmp": None}).items():
            z.writestr(name, data)
        zeros_entry(z, "bmp/00007.bmp", 300 << 20)
    # The same bomb declaring the 3000 bytes the listed picture has: it must stop there.
    path = os.path.join(h, "lying_bomb.zip")
    with zipfile.ZipFile(path, "w") as z:
        for name, data in good({"bmp/00007.bmp": None}).items():
            z.writestr(name, data)
        zeros_entry(z, "bmp/00007.bmp", 300 << 20)
    patch_declared_size(path, "bmp/00007.bmp", len(picture_bytes(7)))
    # Five readmes that declare 250 MiB each, more than 1 GiB together; none is read.
    path = os.path.join(h, "large_together.zip")
    python_zip(path, {**good(), **{"notes/%d.txt" % i: b"x" for i in range(5)}})
    for i in range(5):
        patch_declared_size(path, "notes/%d.txt" % i, 250 << 20)

    # A stored picture with a byte changed after its CRC was taken.
    path = os.path.join(h, "crc.zip")
    python_zip(path, good(), zipfile.ZIP_STORED)
    data = bytearray(open(path, "rb").read())
    data[data.find(picture_bytes(12)) + 1000] ^= 1
    write(path, bytes(data))
    # 100,000 entries: the good mod and empty files.
    with zipfile.ZipFile(os.path.join(h, "many_entries.zip"), "w", zipfile.ZIP_STORED) as z:
        for name, data in good().items():
            z.writestr(name, data)
        for i in range(100000 - len(good())):
            z.writestr("x/%d" % i, b"")
    # Names that are neither pictures nor hostile, which are only listed.
    python_zip(os.path.join(out, "odd_names.zip"), {**good(), **{name: b"x" for name in ODD_NAMES}})
    # The most entries a mod may hold, which is no reason to refuse it.
    with zipfile.ZipFile(os.path.join(out, "most_entries.zip"), "w", zipfile.ZIP_STORED) as z:
        for name, data in good().items():
            z.writestr(name, data)
        for i in range(65535 - len(good())):
            z.writestr("x/%d" % i, b"")


def source_files(source):
    """The files of a folder, name (with '/') to bytes, sorted by name."""
    files = {}
    for folder, _, names in os.walk(source):
        for name in names:
            path = os.path.join(folder, name)
            files[os.path.relpath(path, source).replace(os.sep, "/")] = open(path, "rb").read()
    return dict(sorted(files.items()))


def under(folder, files):
    return {folder + name: data for name, data in files.items()}


def apple_double(name):
    """What macOS's Finder writes as __MACOSX/.../._NAME: an AppleDouble header and some
    extended attributes, bytes never to be read as the file's."""
    return b"\x00\x05\x16\x07\x00\x02\x00\x00Mac OS X        " + name.encode() + bytes(4000)


def macos_entries(files):
    """Sky/ as the Finder's "Compress" zips it: a folder entry for each folder, each file
    followed by its ._ file under __MACOSX/, and ._Sky for the folder itself."""
    entries = [("Sky/", b""), ("__MACOSX/", b""), ("__MACOSX/Sky/", b"")]
    folders = set()
    for name, data in list(files.items()) + [(".DS_Store", b"\x00\x00\x00\x01Bud1" + bytes(60))]:
        folder = name.rsplit("/", 1)[0] + "/" if "/" in name else ""
        if folder and folder not in folders:
            folders.add(folder)
            entries += [("Sky/" + folder, b""), ("__MACOSX/Sky/" + folder, b"")]
        entries.append(("Sky/" + name, data))
        if name != ".DS_Store":
            base = name.rsplit("/", 1)[-1]
            entries.append(("__MACOSX/Sky/" + folder + "._" + base, apple_double(base)))
    return entries + [("__MACOSX/._Sky", apple_double("Sky"))]


def folder_zips(out, source):
    """The good mod as players zip it: the folder Sky/ that holds it, by each tool with a
    file beside it; by Windows' "Send to > Compressed (zipped) folder", whose entries all
    lie under Sky/ with no entry for a folder (written here by zipfile, which writes only
    the entries it is given: Windows is not here to run); by macOS's Finder, with
    __MACOSX/ (written here by zipfile too)."""
    wrap = os.path.join(out, "wrapped")
    shutil.copytree(source, os.path.join(wrap, "Sky"))
    write(os.path.join(wrap, "about.txt"), b"Blue sky, by Ann.\n")
    run = lambda args: subprocess.run(args, cwd=wrap, check=True, stdout=subprocess.DEVNULL)
    run(["zip", "-q", "-r", "-X", os.path.join(out, "folder_infozip.zip"), "Sky", "about.txt"])
    run(["7z", "a", "-tzip", "-bd", os.path.join(out, "folder_7z.zip"), "Sky", "about.txt"])
    run(["bsdtar", "--format", "zip", "-cf", os.path.join(out, "folder_bsdtar.zip"), "Sky", "about.txt"])
    run(["/usr/bin/python3", "-m", "zipfile", "-c", os.path.join(out, "folder_python.zip"), "Sky", "about.txt"])
    files = source_files(source)
    python_zip(os.path.join(out, "send_to.zip"), under("Sky/", files))
    # A file beside the folder whose name, less as many characters as "Sky/" has, is
    # mod.json's: never taken for the mod's.
    python_zip(os.path.join(out, "folder_lookalike.zip"), {"Sky_mod.json": b"{", **under("Sky/", files)})
    python_zip(os.path.join(out, "macos.zip"), macos_entries(files))
    # Its __MACOSX/ entries compressed by bzip2 and with a byte changed after the CRC was
    # taken: reading any of them would refuse the mod.
    path = os.path.join(out, "macos_unread.zip")
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in macos_entries(files):
            z.writestr(zipfile.ZipInfo(name), data,
                       compress_type=zipfile.ZIP_BZIP2 if name.startswith("__MACOSX/._") else zipfile.ZIP_STORED)
    data = bytearray(open(path, "rb").read())
    data[data.find(apple_double("mod.json")) + 100] ^= 1
    write(path, bytes(data))


def pictures_alone_zips(out, source):
    """The good mod's pictures and readme with no mod.json, at the root and in Sky/."""
    run = lambda args, cwd: subprocess.run(args, cwd=cwd, check=True, stdout=subprocess.DEVNULL)
    run(["zip", "-q", "-r", "-X", os.path.join(out, "pictures_infozip.zip"), "bmp", "png", "readme.txt"], source)
    alone = os.path.join(out, "alone")
    for name in ["bmp", "png", "readme.txt"]:
        (shutil.copytree if name in ("bmp", "png") else shutil.copy)(os.path.join(source, name),
                                                                      os.path.join(alone, "Sky", name))
    run(["7z", "a", "-tzip", "-bd", os.path.join(out, "pictures_7z.zip"), "Sky"], alone)
    files = {k: v for k, v in source_files(source).items() if k != "mod.json" and not k.startswith("preview/")}
    python_zip(os.path.join(out, "pictures_python.zip"), files)


def imagemagick(pictures):
    """White pictures as ImageMagick writes them, name to (size, kind): size in pixels
    ("4096x4096"), kind BMP2 (a 12-byte OS/2 info header), BMP3 (40 bytes) or BMP (108), one
    bit a pixel, or PNG. Each takes a second or two, so all run at once."""
    running = {name: subprocess.Popen(["/usr/bin/convert", "-size", size, "xc:white", "-type", "bilevel", kind + ":-"],
                                      stdout=subprocess.PIPE) for name, (size, kind) in pictures.items()}
    made = {name: process.communicate()[0] for name, process in running.items()}
    if any(process.returncode for process in running.values()):
        sys.exit("make_mods.py: ImageMagick's convert failed")
    return made


def bmp_header(width, height, info=40):
    """A BMP's headers alone, 1 bit a pixel: a file that claims its pixels and holds none."""
    if info == 12:
        return b"BM" + struct.pack("<IHHIIHHHH", 0, 0, 0, 14 + 12 + 6, 12, width, height, 1, 1) + bytes(6)
    return (b"BM" + struct.pack("<IHHIIiiHHIIiiII", 0, 0, 0, 14 + info + 8, info, width, height, 1, 1, 0, 0, 0, 0,
                                0, 0) + bytes(info - 40 + 8))


def png_header(width, height, chunk=b"IHDR"):
    """A PNG's signature and IHDR alone (or a chunk of another type in its place)."""
    ihdr = chunk + struct.pack(">IIBBBBB", width, height, 1, 0, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + struct.pack(">I", 13) + ihdr + struct.pack(">I", zlib.crc32(ihdr))


def pixel_zips(out, h, hashes):
    """Pictures at and past the most pixels a picture may have, 4096 x 4096 (16,777,216):
    at it as ImageMagick writes them, past it as ImageMagick writes them and by headers
    alone; 16,777,217 is 97 x 172961 and 24929 x 673."""
    made = imagemagick({"bmp/00001.bmp": ("4096x4096", "BMP2"), "bmp/00002.bmp": ("4096x4096", "BMP3"),
                        "bmp/00003.bmp": ("4096x4096", "BMP"), "png/00001.png": ("4096x4096", "PNG"),
                        "past_os2": ("4097x4096", "BMP2"), "past_bmp3": ("4096x4097", "BMP3"),
                        "past_v4": ("4097x4096", "BMP"), "past_png": ("4096x4097", "PNG")})
    # Sides of no pixels, and headers that are no BMP's or PNG's, are not bounded: their
    # decoder refuses them.
    python_zip(os.path.join(out, "at_bound.zip"),
               {**{name: data for name, data in made.items() if "/" in name},
                "bmp/00004.bmp": bmp_header(4096, 4096), "bmp/00005.bmp": bmp_header(-97, 172961),
                "bmp/00006.bmp": bmp_header(97, 0), "png/00002.png": png_header(4096, 4096),
                "png/00003.png": png_header(0, 100000), "png/00004.png": png_header(100000, 100000, b"tEXt"),
                "bmp/00007.bmp": b"XM" + bmp_header(100000, 100000)[2:],
                "bmp/00008.bmp": b"BX" + bmp_header(100000, 100000)[2:],
                "png/00005.png": b"\x89PNX" + png_header(100000, 100000)[4:],
                # Too short to hold the sides it would claim.
                "bmp/00009.bmp": bmp_header(100000, 100000)[:25], "png/00006.png": png_header(100000, 100000)[:23]})
    past = {**{name: data for name, data in made.items() if "/" not in name},
            "past_one": bmp_header(97, 172961), "past_short": bmp_header(100000, 100000)[:26],
            "past_short_png": png_header(100000, 100000)[:24], "past_one_top_down": bmp_header(172961, -97),
            "past_os2_one": bmp_header(24929, 673, 12), "past_png_one": png_header(172961, 97),
            "past_far": bmp_header(100000, 100000), "past_far_os2": bmp_header(65535, 65535, 12),
            "past_far_v5": bmp_header(100000, -100000, 124), "past_far_png": png_header(100000, 100000)}
    for name, data in past.items():
        python_zip(os.path.join(h, name + ".zip"), {("png/00003.png" if "png" in name else "bmp/00007.bmp"): data})
    python_zip(os.path.join(h, "past_in_folder.zip"), {"Sky/png/00003.png": png_header(100000, 100000)})
    # In a mod that lists it with its hash.
    with_past = dict(entries(hashes, {}), **{"bmp/00012.bmp": bmp_header(100000, 100000)})
    path = os.path.join(h, "past.bmp")
    write(path, with_past["bmp/00012.bmp"])
    with_past["mod.json"] = manifest(dict(hashes, **{"bmp/00012.bmp": xxh3(path)})).encode()
    os.remove(path)
    python_zip(os.path.join(h, "past_listed.zip"), under("Sky/", with_past))


def other_archives(h, source):
    """A RAR or 7z file given a zip's name. 7-Zip writes the 7z file; no tool in Debian's main
    writes RAR, so those are RAR's signatures (4 and 5) by hand and bytes after them."""
    subprocess.run(["7z", "a", "-t7z", "-bd", os.path.join(h, "7z.zip"), "mod.json", "bmp", "png"], cwd=source,
                   check=True, stdout=subprocess.DEVNULL)
    write(os.path.join(h, "rar4.zip"), b"Rar!\x1a\x07\x00" + bytes(range(256)) * 4)
    write(os.path.join(h, "rar5.zip"), b"Rar!\x1a\x07\x01\x00" + bytes(range(256)) * 4)
    write(os.path.join(h, "rar4_alone.zip"), b"Rar!\x1a\x07\x00")
    # One byte short of RAR's signature: no RAR file, and no zip either.
    write(os.path.join(h, "rar_short.zip"), b"Rar!\x1a\x07")


def folder_hostile_zips(h, source, hashes):
    """Every rule holds inside the top folder, and before it is taken off: its faults."""
    good = under("Sky/", entries(hashes, {}))
    python_zip(os.path.join(h, "folder_dot_dot.zip"), {**good, "Sky/../evil.txt": b"x"})
    python_zip(os.path.join(h, "folder_duplicate.zip"), list(good.items()) + [("Sky/bmp/00007.bmp", picture_bytes(7))])
    python_zip(os.path.join(h, "folder_case.zip"), {**good, "Sky/BMP/00007.BMP": b"x"})
    python_zip(os.path.join(h, "folder_backslash.zip"), {**good, "Sky/bmp\\00007.bmp": b"x"})
    python_zip(os.path.join(h, "folder_absolute.zip"), {**good, "Sky//evil.txt": b"x"})
    python_zip(os.path.join(h, "folder_drive.zip"), {**good, "Sky/C:/evil.txt": b"x"})
    python_zip(os.path.join(h, "folder_unlisted.zip"), {**good, "Sky/bmp/00099.bmp": b"x"})
    wrong = dict(hashes, **{"bmp/00012.bmp": "0000000000000000"})
    python_zip(os.path.join(h, "folder_wrong_hash.zip"), {**good, "Sky/mod.json": manifest(wrong).encode()})
    python_zip(os.path.join(h, "folder_missing.zip"), {k: v for k, v in good.items() if k != "Sky/png/00003.png"})
    python_zip(os.path.join(h, "folder_huge_manifest.zip"),
               {**good, "Sky/mod.json": manifest(hashes).encode()[:-2] + b" " * (9 << 20) + b"}\n"})
    path = os.path.join(h, "folder_bomb.zip")
    python_zip(path, good)
    patch_declared_size(path, "Sky/bmp/00007.bmp", 300 << 20)
    # mod.json at the root makes the root the mod's, one folder beside it or not.
    python_zip(os.path.join(h, "manifest_beside_folder.zip"),
               {"mod.json": good["Sky/mod.json"], **{k: v for k, v in good.items() if k != "Sky/mod.json"}})
    # Two folders, and a folder in the folder, are not unwrapped: there is no mod at the root.
    python_zip(os.path.join(h, "two_folders.zip"), {**good, **under("Trees/", entries(hashes, {}))})
    python_zip(os.path.join(h, "two_folders_pictures.zip"),
               {"A/bmp/00007.bmp": picture_bytes(7), "B/png/00003.png": picture_bytes(3)})
    python_zip(os.path.join(h, "nested.zip"), under("Outer/", good))
    python_zip(os.path.join(h, "nested_pictures.zip"), {"Outer/Sky/bmp/00007.bmp": picture_bytes(7)})
    # __MACOSX/ is never read, but its entries count and keep every rule.
    macos = macos_entries(source_files(source))
    python_zip(os.path.join(h, "macos_dot_dot.zip"), macos + [("__MACOSX/../evil.txt", b"x")])
    python_zip(os.path.join(h, "macos_control.zip"), macos + [("__MACOSX/Sky/._read\nme.txt", b"x")])
    python_zip(os.path.join(h, "macos_case.zip"), macos + [("__MACOSX/SKY/._MOD.JSON", b"x")])
    path = os.path.join(h, "macos_large.zip")
    python_zip(path, macos)
    patch_declared_size(path, "__MACOSX/._Sky", 300 << 20)
    path = os.path.join(h, "macos_large_together.zip")
    python_zip(path, macos + [("__MACOSX/%d" % i, b"x") for i in range(5)])
    for i in range(5):
        patch_declared_size(path, "__MACOSX/%d" % i, 250 << 20)
    # Sky/ zipped by Info-ZIP, and __MACOSX/._Sky added encrypted.
    folder = os.path.join(h, "macos_encrypted")
    shutil.copytree(source, os.path.join(folder, "Sky"))
    write(os.path.join(folder, "__MACOSX", "._Sky"), apple_double("Sky"))
    run = lambda args: subprocess.run(args, cwd=folder, check=True, stdout=subprocess.DEVNULL)
    run(["zip", "-q", "-r", "-X", os.path.join(h, "macos_encrypted.zip"), "Sky"])
    run(["zip", "-q", "-X", "-P", "secret", os.path.join(h, "macos_encrypted.zip"), "__MACOSX/._Sky"])
    shutil.rmtree(folder)
    many = macos + [("__MACOSX/Sky/x/._%d" % i, b"") for i in range(65536 - len(macos))]
    python_zip(os.path.join(h, "macos_many_entries.zip"), many, zipfile.ZIP_STORED)
    # Neither mod.json nor a picture.
    python_zip(os.path.join(h, "no_manifest.zip"), {"readme.txt": b"x", "bmp/7.bmp": picture_bytes(7)})


def main():
    out = sys.argv[1]
    source = os.path.join(out, "source")
    hashes = make_source(source)
    zip_with_tools(out, source)
    hostile_zips(out, source, hashes)
    folder_zips(out, source)
    pictures_alone_zips(out, source)
    h = os.path.join(out, "hostile")
    folder_hostile_zips(h, source, hashes)
    pixel_zips(out, h, hashes)
    other_archives(h, source)


if __name__ == "__main__":
    main()
