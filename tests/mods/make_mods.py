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
  hostile/NAME.zip    one zip a fault each, named for its fault (see hostile_zips below)

The hashes in mod.json are what xxhsum -H3 (Debian's xxhash) says of each picture, so the
reader's own hashing is checked against another program. Each picture is bytes of its own,
never decoded by the reader. Run by the tests: make_mods.py FOLDER
"""
import os
import struct
import subprocess
import sys
import zipfile
import zlib

PICTURES = [("gx00", 7, "bmp/00007.bmp"), ("gx00", 12, "bmp/00012.bmp"), ("pnglib", 3, "png/00003.png")]
# Names that only look like a picture's or a hostile one; the tests list them too.
ODD_NAMES = ["..notes.txt", "a/..b/c..txt", "ab:c.txt", "png/00003.bmp", "bmp/00003.png", "bmp/0007.bmp",
             "bmp/000070.bmp", "bmp/0000a.bmp", "gfx/00007.bmp", "bmp/00007.bmp.txt", "bmp/00007_bmp",
             "read\x7e.txt", "bmp/00007.bm", "png/00003.pnf", "bmq/00007.bmp", "mod.json.txt", "[.txt", "{.txt", "@.txt", "`.txt"]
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
    python_zip(os.path.join(h, "backslash.zip"), {**good(), "bmp\\00007.bmp": b"x"})
    python_zip(os.path.join(h, "control.zip"), {**good(), "read\nme.txt": b"x"})
    python_zip(os.path.join(h, "delete.zip"), {**good(), "read\x7fme.txt": b"x"})
    python_zip(os.path.join(h, "case_z.zip"), {**good(), "za.txt": b"x", "ZA.TXT": b"x"})
    python_zip(os.path.join(h, "duplicate.zip"), list(good().items()) + [("bmp/00007.bmp", picture_bytes(7))])
    python_zip(os.path.join(h, "case.zip"), {**good(), "BMP/00007.BMP": b"x"})
    python_zip(os.path.join(h, "no_manifest.zip"), good({"mod.json": None}))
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
    write(os.path.join(h, "not_a_zip.zip"), b"PK\x03\x04 but nothing of a zip after it" * 10)

    # Encrypted entries, by Info-ZIP (the old PKWARE cipher) and 7-Zip (AES-256).
    run = lambda args: subprocess.run(args, cwd=source, check=True, stdout=subprocess.DEVNULL)
    run(["zip", "-q", "-r", "-X", "-P", "secret", os.path.join(h, "encrypted_infozip.zip"),
         "mod.json", "bmp", "png"])
    run(["7z", "a", "-tzip", "-bd", "-psecret", "-mem=AES256", os.path.join(h, "encrypted_7z.zip"),
         "mod.json", "bmp", "png"])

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


def main():
    out = sys.argv[1]
    source = os.path.join(out, "source")
    hashes = make_source(source)
    zip_with_tools(out, source)
    hostile_zips(out, source, hashes)


if __name__ == "__main__":
    main()
