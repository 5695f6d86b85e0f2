#!/usr/bin/env python3
"""Times unpack_assets against the floors of what it does and against a peer.

Usage: benchmark.py [--scales 1] [--runs 5] [--large | --mods | --window] BUILD_DIR

For each scale it generates a seeded workload (about 4,000 sprites of 16 to 64 pixels a
side, 300 images of 256 x 256 and 20 of 1024 x 768, shuffled, a hole every 50 records; about
3,000 PNG-library entries of 2 to 38 KB, a hole every 40 slots; counts times the scale) and
times, alternating them, in a fresh copy of the directory with empty bmp/ and png/:
  ours   build/unpack_assets
  peer   a Python script with Pillow doing the same job as a user would write it
  floor  images: build/writer_floor, which reads only the index and saves every bitmap
         with Allegro's writer, reading no pixel; PNG entries: cp -r of the finished png/
once with only the image archive, once with only the PNG library, once with both.
It prints medians, ours/floor, ours/peer and the converter's peak memory.

Then packing back: in a game folder with the archives, unpacked, and a few pictures
edited (five BMP files and two PNG files), build/pack_assets against unpacking the same
folder, with pack_assets' peak memory.

--large instead measures an index of a million 1 x 1 image records and a PNG index of
ten million slots (one entry in a thousand), for time and memory per entry.

--mods instead measures pack_assets --install of mods in mods/ at scale 1: 20 mods of 100
pictures each (80 BMP files and 20 PNG files, no two mods alike), made by --make-mod,
against one --install of the same 2,000 edited pictures from bmp/ and png/, each in a game
folder unpacked whole; and the peak memory with 5, 10 and 20 of those mods, which should
not grow with their number.

--window instead measures what the mods window reads when it opens or comes back to the
front (build/window_reading, the same model without a display), in a game folder unpacked
whole at scale 1 with those 20 mods and 500 edited pictures: the rows, every mod's state,
the edits, and its peak memory with the thumbnails of every row made as the window makes
them when scrolled into sight; then, where Xvfb and xdotool are installed, mod_manager
itself: the time until its window is shown and its peak memory once every row was chosen.
"""
import argparse
import os
import random
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import time

PEER = r'''
import struct, sys
from PIL import Image

def images():
    try:
        index = open("gx00.idx", "rb").read()
        data = open("gx00.dat", "rb").read()
    except OSError:
        return
    for i in range(len(index) // 12):
        w, h, off = struct.unpack_from("<iii", index, 12 * i)
        if w <= 0 or h <= 0:
            continue
        raw = data[off:off + 2 * w * h].ljust(2 * w * h, b"\0")
        Image.frombuffer("RGB", (w, h), raw, "raw", "BGR;16", 0, 1).save("bmp/%05d.bmp" % i)

def pngs():
    try:
        index = open("pnglib.idx", "rb").read()
        data = open("pnglib.dat", "rb").read()
    except OSError:
        return
    slots = struct.unpack_from("<%di" % (len(index) // 4), index)
    entries = [i for i, s in enumerate(slots) if s > 0]
    for k, i in enumerate(entries):
        end = slots[entries[k + 1]] if k + 1 < len(entries) else len(data)
        with open("png/%05d.png" % i, "wb") as out:
            out.write(data[slots[i]:end])

images()
pngs()
'''


def le32s(*values):
    return struct.pack("<%di" % len(values), *values)


def make_image_archive(folder, scale, rng):
    sizes = [(rng.randint(16, 64), rng.randint(16, 64)) for _ in range(int(4000 * scale))]
    sizes += [(256, 256)] * int(300 * scale) + [(1024, 768)] * int(20 * scale)
    rng.shuffle(sizes)
    index, offset = bytearray(), 0
    with open(os.path.join(folder, "gx00.dat"), "wb") as data:
        for position, (w, h) in enumerate(sizes):
            if position % 50 == 49:
                index += le32s(0, 0, 0)
                continue
            index += le32s(w, h, offset)
            data.write(rng.randbytes(2 * w * h))
            offset += 2 * w * h
    with open(os.path.join(folder, "gx00.idx"), "wb") as f:
        f.write(index)
    return offset


def make_png_library(folder, scale, rng):
    index, offset = bytearray(), 1
    with open(os.path.join(folder, "pnglib.dat"), "wb") as data:
        data.write(b"\0")
        for position in range(int(3000 * scale)):
            if position % 40 == 39:
                index += le32s(0)
                continue
            size = rng.randint(2048, 38 * 1024)
            index += le32s(offset)
            data.write(b"\x89PNG\r\n\x1a\n" + rng.randbytes(size - 8))
            offset += size
    with open(os.path.join(folder, "pnglib.idx"), "wb") as f:
        f.write(index)
    return offset


def timed(command, cwd):
    """Runs a command; returns (seconds, peak resident kilobytes)."""
    # /usr/bin/time reports the peak memory of the command alone; the clock is ours.
    memory = os.path.join(cwd, "..", "memory.txt")
    start = time.perf_counter()
    subprocess.run(["/usr/bin/time", "-f", "%M", "-o", memory] + command, cwd=cwd, check=True,
                   stdout=subprocess.DEVNULL)
    seconds = time.perf_counter() - start
    with open(memory) as f:
        return seconds, int(f.read().split()[-1])


def fresh_copy(source, work, files):
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(os.path.join(work, "bmp"))
    os.makedirs(os.path.join(work, "png"))
    for name in files:
        os.link(os.path.join(source, name), os.path.join(work, name))


def run_set(source, scratch, files, variants, runs):
    """Times each variant runs times, alternating; returns {name: [(s, kB), ...]}."""
    results = {name: [] for name, _ in variants}
    work = os.path.join(scratch, "work")
    for _ in range(runs):
        for name, prepare_and_run in variants:
            fresh_copy(source, work, files)
            results[name].append(prepare_and_run(work))
    return results


def median(samples):
    return statistics.median(s for s, _ in samples)


def benchmark_scale(build, scale, runs, scratch):
    rng = random.Random(20261215)
    source = os.path.join(scratch, "source")
    os.makedirs(source, exist_ok=True)
    pixel_bytes = make_image_archive(source, scale, rng)
    png_bytes = make_png_library(source, scale, rng)
    peer = os.path.join(scratch, "peer.py")
    with open(peer, "w") as f:
        f.write(PEER)
    ours = os.path.abspath(os.path.join(build, "unpack_assets"))
    floor = os.path.abspath(os.path.join(build, "writer_floor"))
    finished_png = os.path.join(scratch, "finished_png")
    shutil.rmtree(finished_png, ignore_errors=True)

    def copy_floor(work):
        if not os.path.isdir(finished_png):  # made once, by the converter, not timed
            subprocess.run([ours], cwd=work, check=True, stdout=subprocess.DEVNULL)
            shutil.copytree(os.path.join(work, "png"), finished_png)
        shutil.rmtree(os.path.join(work, "png"))
        return timed(["cp", "-r", finished_png, "png"], work)

    sets = [
        ("images", ["gx00.idx", "gx00.dat"], lambda w: timed([floor], w)),
        ("pngs", ["pnglib.idx", "pnglib.dat"], copy_floor),
        ("both", ["gx00.idx", "gx00.dat", "pnglib.idx", "pnglib.dat"], None),
    ]
    rows = []
    for name, files, floor_run in sets:
        variants = [("ours", lambda w: timed([ours], w)),
                    ("peer", lambda w: timed([sys.executable, peer], w))]
        if floor_run:
            variants.append(("floor", floor_run))
        r = run_set(source, scratch, files, variants, runs)
        rows.append((name, r))
    print("\nscale %g: %.1f MB of pixel words, %.1f MB of PNG entries, %d runs each"
          % (scale, pixel_bytes / 1e6, png_bytes / 1e6, runs))
    print("%-7s %9s %9s %9s %11s %10s %12s" % ("set", "ours s", "floor s", "peer s",
                                              "ours/floor", "ours/peer", "ours peak MB"))
    for name, r in rows:
        o, p = median(r["ours"]), median(r["peer"])
        f = median(r["floor"]) if "floor" in r else None
        peak = max(k for _, k in r["ours"]) / 1024
        print("%-7s %9.3f %9s %9.3f %11s %10.2f %12.1f" % (
            name, o, "%.3f" % f if f else "-", p, "%.2f" % (o / f) if f else "-", o / p, peak))
    pack = benchmark_pack(build, source, scratch, runs)
    print("%-7s %9.3f %9s %9s %11s %10s %12.1f   (unpack, both: %.3f s; pack/unpack %.2f)" % (
        "pack", pack[0], "-", "-", "-", "-", pack[1], median(rows[2][1]["ours"]),
        pack[0] / median(rows[2][1]["ours"])))
    return {name: median(r["ours"]) for name, r in rows}


def edit_pictures(game):
    """Edits five BMP files (a stripe of their first row) and replaces two PNG files."""
    bmps = sorted(os.listdir(os.path.join(game, "bmp")))
    for name in bmps[::max(1, len(bmps) // 5)][:5]:
        path = os.path.join(game, "bmp", name)
        with open(path, "r+b") as f:
            f.seek(54)
            f.write(b"\x00\xff\x00" * 8)
    pngs = sorted(os.listdir(os.path.join(game, "png")))
    for name in pngs[::max(1, len(pngs) // 2)][:2]:
        with open(os.path.join(game, "png", name), "ab") as f:
            f.write(b"edited" * 100)


def benchmark_pack(build, source, scratch, runs):
    """Times pack_assets in an unpacked game folder with a few edits; (median s, peak MB)."""
    ours = os.path.abspath(os.path.join(build, "unpack_assets"))
    packer = os.path.abspath(os.path.join(build, "pack_assets"))
    game = os.path.join(scratch, "game")
    fresh_copy(source, game, ["gx00.idx", "gx00.dat", "pnglib.idx", "pnglib.dat"])
    subprocess.run([ours], cwd=game, check=True, stdout=subprocess.DEVNULL)
    edit_pictures(game)
    samples = []
    for _ in range(runs):
        shutil.rmtree(os.path.join(game, "repacked"), ignore_errors=True)
        samples.append(timed([packer], game))
    shutil.rmtree(game)
    return median(samples), max(k for _, k in samples) / 1024


def benchmark_large(build, scratch):
    ours = os.path.abspath(os.path.join(build, "unpack_assets"))
    source = os.path.join(scratch, "source")
    os.makedirs(source, exist_ok=True)
    print("\nlarge indexes, one run each")
    print("%-34s %9s %12s %12s" % ("input", "seconds", "us/entry", "peak MB"))
    for records in (250_000, 1_000_000):
        with open(os.path.join(source, "gx00.idx"), "wb") as f:
            f.write(le32s(1, 1, 0) * records)
        with open(os.path.join(source, "gx00.dat"), "wb") as f:
            f.write(b"\xff\xff")
        fresh_copy(source, os.path.join(scratch, "work"), ["gx00.idx", "gx00.dat"])
        s, k = timed([ours], os.path.join(scratch, "work"))
        print("%-34s %9.2f %12.2f %12.1f" % ("%d image records of 1 x 1" % records, s,
                                              s / records * 1e6, k / 1024))
    for slots in (2_500_000, 10_000_000):
        entries = slots // 1000
        one = b"\0" * 4 * 999
        with open(os.path.join(source, "pnglib.idx"), "wb") as f:
            for e in range(entries):
                f.write(le32s(1 + 16 * e) + one)
        with open(os.path.join(source, "pnglib.dat"), "wb") as f:
            f.write(b"\0" + bytes(16 * entries))
        fresh_copy(source, os.path.join(scratch, "work"), ["pnglib.idx", "pnglib.dat"])
        s, k = timed([ours], os.path.join(scratch, "work"))
        print("%-34s %9.2f %12.3f %12.1f" % ("%d PNG slots, %d entries" % (slots, entries), s,
                                              s / slots * 1e6, k / 1024))
    shutil.rmtree(os.path.join(scratch, "work"), ignore_errors=True)


def edit_picture(path):
    with open(path, "r+b") as f:
        if path.endswith(".bmp"):
            f.seek(54)
            f.write(b"\x00\xff\x00" * 4)
        else:
            f.seek(0, 2)
            f.write(b"edited")


class mods_workload:
    """A game folder unpacked whole, and mods of per_mod pictures each (four in five BMP
    files), made by --make-mod, no two alike; game() copies the folder with some edits and
    mods in it."""

    def __init__(self, build, scratch, mod_count, per_mod):
        rng = random.Random(20261216)
        ours = os.path.abspath(os.path.join(build, "unpack_assets"))
        packer = os.path.abspath(os.path.join(build, "pack_assets"))
        self.scratch = scratch
        source = os.path.join(scratch, "source")
        os.makedirs(source)
        make_image_archive(source, 1, rng)
        make_png_library(source, 1, rng)
        archives = ["gx00.idx", "gx00.dat", "pnglib.idx", "pnglib.dat"]
        self.unpacked = os.path.join(scratch, "unpacked")
        fresh_copy(source, self.unpacked, archives)
        subprocess.run([ours], cwd=self.unpacked, check=True, stdout=subprocess.DEVNULL)
        bmps = sorted(os.listdir(os.path.join(self.unpacked, "bmp")))
        pngs = sorted(os.listdir(os.path.join(self.unpacked, "png")))
        bmp_share = per_mod * 4 // 5
        png_share = per_mod - bmp_share
        self.picks = [[os.path.join("bmp", n) for n in bmps[m * bmp_share:(m + 1) * bmp_share]] +
                      [os.path.join("png", n) for n in pngs[m * png_share:(m + 1) * png_share]]
                      for m in range(mod_count)]
        self.mods = os.path.join(scratch, "mods")
        os.makedirs(self.mods)
        for m, pictures in enumerate(self.picks):  # each mod made from its edits alone, not timed
            maker = os.path.join(scratch, "maker")
            fresh_copy(source, maker, archives)
            for name in pictures:
                shutil.copy(os.path.join(self.unpacked, name), os.path.join(maker, name))
                edit_picture(os.path.join(maker, name))
            subprocess.run([packer, "--make-mod", "mod%02d" % m], cwd=maker, check=True, stdout=subprocess.DEVNULL)
            shutil.move(os.path.join(maker, "mod%02d.zip" % m), self.mods)
            shutil.rmtree(maker)
        self.all_mods = sorted(os.listdir(self.mods))

    def game(self, edited, mod_names):
        game = os.path.join(self.scratch, "game")
        shutil.rmtree(game, ignore_errors=True)
        shutil.copytree(self.unpacked, game)
        for pictures in edited:
            for name in pictures:
                edit_picture(os.path.join(game, name))
        if mod_names:
            os.makedirs(os.path.join(game, "mods"))
            for name in mod_names:
                shutil.copy(os.path.join(self.mods, name), os.path.join(game, "mods"))
        return game


def benchmark_mods(build, scratch, runs, mod_count=20, per_mod=100):
    packer = os.path.abspath(os.path.join(build, "pack_assets"))
    work = mods_workload(build, scratch, mod_count, per_mod)
    picks, all_mods, game_with = work.picks, work.all_mods, work.game
    samples = {"edits": [], "mods": []}
    for _ in range(runs):
        samples["edits"].append(timed([packer, "--install"], game_with(picks, [])))
        samples["mods"].append(timed([packer, "--install"], game_with([], all_mods)))
    print("\n--install at scale 1, %d runs each: %d mods of %d pictures against the same %d edits"
          % (runs, mod_count, per_mod, mod_count * per_mod))
    print("%-22s %9s %12s" % ("install", "seconds", "peak MB"))
    for name, label in (("edits", "edits in bmp/, png/"), ("mods", "%d mods in mods/" % mod_count)):
        print("%-22s %9.3f %12.1f" % (label, median(samples[name]), max(k for _, k in samples[name]) / 1024))
    print("mods/edits: %.2f" % (median(samples["mods"]) / median(samples["edits"])))
    for count in (5, 10, 20):
        _, k = timed([packer, "--install"], game_with([], all_mods[:count]))
        print("peak with %2d mods: %.1f MB" % (count, k / 1024))


def reading_stages(build, game):
    """window_reading in the game: (rows listed, states read, edits read) in seconds, rows,
    peak resident kilobytes, thumbnails made and seconds for each."""
    memory = os.path.join(game, "..", "memory.txt")
    out = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", memory, os.path.abspath(os.path.join(build, "window_reading"))],
                         cwd=game, check=True, stdout=subprocess.PIPE, text=True).stdout.split()
    with open(memory) as f:
        return [float(v) for v in out[:3]], int(out[3]), int(f.read().split()[-1]), int(out[4]), float(out[5])


def window_on_screen(build, game, scratch):
    """mod_manager on a virtual screen: seconds until its window is shown, and its peak
    resident kilobytes after choosing every row in turn; None without Xvfb or xdotool."""
    if not shutil.which("Xvfb") or not shutil.which("xdotool"):
        return None
    display_file = os.path.join(scratch, "display")
    with open(display_file, "w") as f:
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(f.fileno()), "-screen", "0", "1280x800x24", "-nolisten", "tcp"],
                                pass_fds=(f.fileno(),), stderr=subprocess.DEVNULL)
    try:
        while not open(display_file).read().strip():
            if xvfb.poll() is not None:
                sys.exit("Xvfb did not start")
            time.sleep(0.05)
        env = dict(os.environ, DISPLAY=":" + open(display_file).read().strip(), HOME=scratch)
        memory = os.path.join(scratch, "window-memory.txt")
        start = time.perf_counter()
        window = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", memory,
                                   os.path.abspath(os.path.join(build, "mod_manager")), game], env=env)
        # xdotool's own --sync waits half a second between looks.
        while subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Mods "], env=env,
                             stdout=subprocess.DEVNULL).returncode != 0:
            if window.poll() is not None or time.perf_counter() - start > 60:
                sys.exit("mod_manager showed no window")
            time.sleep(0.01)
        shown = time.perf_counter() - start
        for _ in range(30):  # every row chosen, its pictures drawn
            subprocess.run(["xdotool", "key", "Down"], env=env, check=True)
            time.sleep(0.05)
        while window.poll() is None:  # Ctrl+Q once the reading is done; a box says it is not
            if time.perf_counter() - start > 120:
                window.kill()
                sys.exit("mod_manager did not quit on Ctrl+Q")
            subprocess.run(["xdotool", "key", "ctrl+q"], env=env)
            time.sleep(0.5)
            if window.poll() is None:
                subprocess.run(["xdotool", "key", "Return"], env=env)
        with open(memory) as f:
            return shown, int(f.read().split()[-1])
    finally:
        xvfb.terminate()
        xvfb.wait()


def benchmark_window(build, scratch, runs, mod_count=20, per_mod=100):
    work = mods_workload(build, scratch, mod_count, per_mod)
    game = work.game(work.picks[:5], work.all_mods)
    stages = [reading_stages(build, game) for _ in range(runs)]
    rows = stages[0][1]
    print("\nthe mods window's reading at scale 1, %d runs: %d mods, %d edits, %d rows" %
          (runs, mod_count, 5 * per_mod, rows))
    for n, label in enumerate(("rows listed (at once)", "every mod's state read", "the edits read")):
        print("%-26s %7.3f s" % (label, statistics.median(s[0][n] for s in stages)))
    print("%-26s %7.1f MB" % ("peak of the reading", max(s[2] for s in stages) / 1024))
    per = statistics.median(s[4] for s in stages)
    print("%-26s %7.3f ms (%d made; a screenful of 12 tiles in %.1f ms)" %
          ("a thumbnail", per * 1000, stages[0][3], per * 12 * 1000))
    screen = window_on_screen(build, game, scratch)
    if screen:
        print("%-26s %7.3f s" % ("window shown", screen[0]))
        print("%-26s %7.1f MB" % ("window's peak", screen[1] / 1024))


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("build")
    parser.add_argument("--scales", default="1")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--large", action="store_true")
    parser.add_argument("--mods", action="store_true")
    parser.add_argument("--window", action="store_true")
    parser.add_argument("--dir", default="/dev/shm" if os.path.isdir("/dev/shm") else None,
                        help="where to work (default /dev/shm: a memory file system keeps disk "
                             "writeback out of the figures)")
    args = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="unpack-bench-", dir=args.dir) as scratch:
        if args.large:
            benchmark_large(args.build, scratch)
            return
        if args.mods:
            benchmark_mods(args.build, scratch, args.runs)
            return
        if args.window:
            benchmark_window(args.build, scratch, args.runs)
            return
        times = {}
        for scale in (float(s) for s in args.scales.split(",")):
            times[scale] = benchmark_scale(args.build, scale, args.runs, os.path.join(scratch, "s%g" % scale))
            shutil.rmtree(os.path.join(scratch, "s%g" % scale))
        if len(times) > 1:
            print("\ngrowth: seconds per unit of scale (constant when time is linear)")
            for scale, t in times.items():
                print("  scale %-5g " % scale + "  ".join("%s %.3f" % (n, v / scale) for n, v in t.items()))


if __name__ == "__main__":
    main()
