// BMP files as real tools write them (ImageMagick, Pillow, ffmpeg, run here) pack to the nearest
// 5-6-5 words of their pixels, and unpack to those words' colours. Each tool gets a source
// picture whose colours its format keeps (two colours for 1 bit, sixteen for 4 bits, ...),
// so that the words expected come from the source's pixels; only 16-bit files hold
// colours of their own (the tools round, ffmpeg dithers), so there they come from the
// fields the file stores. Each file's headers are checked to be the variant the row names.
#include "fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>

namespace {

const int width = 7, height = 5; // odd, so that rows of every depth but 4 bits are padded

struct rgba {
    int red, green, blue, alpha;
};
using picture = std::vector<rgba>;

int five_bit_colour(int value) { return value << 3 | value >> 2; } // 5 bits replicated to 8
int six_bit_colour(int value) { return value << 2 | value >> 4; }

// The source pictures, top row first.
picture make_picture(const std::function<rgba(int n)> &colour)
{
    picture p;
    for (int n = 0; n < width * height; ++n)
        p.push_back(colour(n));
    return p;
}

// A byte that looks random, different for each n and salt.
int scrambled(int n, int salt)
{
    std::uint32_t x = (std::uint32_t(n) * 2654435761u) ^ (std::uint32_t(salt) * 0x85EBCA6Bu);
    return int((x * 0xC2B2AE35u) >> 24);
}

const picture any_colours = make_picture([](int n) { return rgba{scrambled(n, 1), scrambled(n, 2), scrambled(n, 3), 255}; });
const picture translucent = make_picture([](int n) {
    return rgba{scrambled(n, 1), scrambled(n, 2), scrambled(n, 3), 5 + n * 37 % 250};
});
const picture sixteen_colours = make_picture([](int n) {
    return rgba{scrambled(n % 16, 4), scrambled(n % 16, 5), scrambled(n % 16, 6), 255};
});
const picture two_colours = make_picture([](int n) {
    int v = (n % width + n / width) % 2 ? 255 : 0;
    return rgba{v, v, v, 255};
});
const picture greys = make_picture([](int n) { return rgba{n * 7, n * 7, n * 7, 255}; });
const picture grid_555 = make_picture([](int n) {
    return rgba{five_bit_colour(n % 32), five_bit_colour(n * 5 % 32), five_bit_colour(n * 3 % 32), 255};
});
const picture grid_565 = make_picture([](int n) {
    return rgba{five_bit_colour(n % 32), six_bit_colour(n * 5 % 64), five_bit_colour(n * 3 % 32), 255};
});

bytes source_file(const picture &p, bool with_alpha)
{
    std::string header = with_alpha ? "P7\nWIDTH 7\nHEIGHT 5\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n"
                                    : "P6\n7 5\n255\n";
    bytes out(header.begin(), header.end());
    for (const rgba &c : p) {
        out.insert(out.end(), {std::uint8_t(c.red), std::uint8_t(c.green), std::uint8_t(c.blue)});
        if (with_alpha)
            out.push_back(std::uint8_t(c.alpha));
    }
    return out;
}

// Pillow makes its file from the source picture in a mode: "RGB", "RGBA", "L", "1", or
// "P" with a palette of exactly the picture's colours.
const char pillow_script[] = R"(
import sys
from PIL import Image
source, mode, out = sys.argv[1:4]
data = open(source, "rb").read()
if data.startswith(b"P7"):
    image = Image.frombytes("RGBA", (7, 5), data[data.index(b"ENDHDR\n") + 7:])
else:
    image = Image.open(source)
if mode == "P":
    pixels = list(image.getdata())
    colours = sorted(set(pixels))
    image = Image.new("P", image.size)
    image.putpalette([v for c in colours for v in c])
    image.putdata([colours.index(p) for p in pixels])
elif mode != image.mode:
    image = image.convert(mode)
image.save(out, "BMP")
)";

struct variant {
    const char *name;
    const picture *source;
    bool source_alpha;
    std::string command; // SOURCE and OUT stand for the files
    int header_size, bits, compression;
    bool top_down = false; // made from the tool's bottom-up file by turning its rows round
    int green_bits = 6;    // of a 16-bit file
};

void PrintTo(const variant &v, std::ostream *out) { *out << v.name; }

const std::string pillow = "/usr/bin/python3 PILLOW SOURCE ";
const std::string ffmpeg = "ffmpeg -v error -y -i SOURCE -pix_fmt ";

const variant variants[] = {
    {"imagemagick_v5_24_bit", &any_colours, false, "convert SOURCE OUT", 124, 24, 0},
    {"imagemagick_v5_24_bit_top_down", &any_colours, false, "convert SOURCE OUT", 124, 24, 0, true},
    {"imagemagick_v3_24_bit", &any_colours, false, "convert SOURCE BMP3:OUT", 40, 24, 0},
    {"imagemagick_os2_24_bit", &any_colours, false, "convert SOURCE BMP2:OUT", 12, 24, 0},
    {"imagemagick_v5_8_bit_palette", &any_colours, false, "convert SOURCE -type Palette -compress none OUT", 124, 8, 0},
    {"imagemagick_v5_4_bit_palette", &sixteen_colours, false, "convert SOURCE -type Palette OUT", 124, 4, 0},
    {"imagemagick_v4_1_bit", &two_colours, false, "convert SOURCE -type Bilevel OUT", 108, 1, 0},
    {"imagemagick_565_bit_fields", &grid_565, false, "convert SOURCE -define bmp:subtype=RGB565 OUT", 124, 16, 3},
    {"imagemagick_555_bit_fields", &grid_555, false, "convert SOURCE -define bmp:subtype=RGB555 OUT", 124, 16, 3, false, 5},
    {"imagemagick_32_bit_alpha", &translucent, true, "convert SOURCE OUT", 124, 32, 3},
    {"pillow_24_bit", &any_colours, false, pillow + "RGB OUT", 40, 24, 0},
    {"pillow_32_bit_alpha", &translucent, true, pillow + "RGBA OUT", 40, 32, 0},
    {"pillow_8_bit_palette", &any_colours, false, pillow + "P OUT", 40, 8, 0},
    {"pillow_8_bit_palette_top_down", &any_colours, false, pillow + "P OUT", 40, 8, 0, true},
    {"pillow_8_bit_grey", &greys, false, pillow + "L OUT", 40, 8, 0},
    {"pillow_1_bit", &two_colours, false, pillow + "1 OUT", 40, 1, 0},
    {"ffmpeg_24_bit", &any_colours, false, ffmpeg + "bgr24 OUT", 40, 24, 0},
    {"ffmpeg_32_bit", &any_colours, false, ffmpeg + "bgra OUT", 40, 32, 0},
    {"ffmpeg_32_bit_alpha", &translucent, true, ffmpeg + "bgra OUT", 40, 32, 0},
    {"ffmpeg_565_bit_fields", &grid_565, false, ffmpeg + "rgb565le OUT", 40, 16, 3},
    {"ffmpeg_555", &grid_555, false, ffmpeg + "rgb555le OUT", 40, 16, 0, false, 5},
    {"ffmpeg_8_bit_grey", &greys, false, ffmpeg + "gray OUT", 40, 8, 0},
    {"ffmpeg_1_bit", &two_colours, false, ffmpeg + "monob OUT", 40, 1, 0},
};

std::string replaced(std::string text, const std::string &what, const std::string &with)
{
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
    return text;
}

// Turns a bottom-up file top-down: the same rows in the other order, the height negated.
bytes turned_top_down(bytes file)
{
    std::int32_t offset = le32_of(file, 10), h = le32_of(file, 22), bits = file[28];
    std::size_t row_size = std::size_t((width * bits + 31) / 32 * 4);
    bytes rows(file.begin() + offset, file.end());
    for (std::int32_t y = 0; y < h; ++y)
        std::copy_n(rows.begin() + std::ptrdiff_t(std::size_t(h - 1 - y) * row_size), row_size,
                    file.begin() + offset + std::ptrdiff_t(std::size_t(y) * row_size));
    bytes negative = le32s({-h});
    std::copy(negative.begin(), negative.end(), file.begin() + 22);
    return file;
}

int lowest_bit(std::uint32_t mask)
{
    int shift = 0;
    while (mask && !(mask & 1))
        mask >>= 1, ++shift;
    return shift;
}

// The red, green and blue fields of a 16-bit file's pixels, top row first, by its bit
// masks (5-5-5 when it names none).
std::vector<rgb> stored_fields(const bytes &file)
{
    std::int32_t offset = le32_of(file, 10), h = le32_of(file, 22), compression = le32_of(file, 30);
    std::uint32_t masks[3] = {0x7C00, 0x03E0, 0x001F};
    for (int k = 0; compression == 3 && k < 3; ++k)
        masks[k] = std::uint32_t(le32_of(file, 54 + 4 * std::size_t(k)));
    std::size_t row_size = (width * 16 + 31) / 32 * 4;
    std::vector<rgb> fields;
    for (int y = 0; y < std::abs(h); ++y) {
        std::size_t row = std::size_t(h < 0 ? y : h - 1 - y);
        for (int x = 0; x < width; ++x) {
            std::size_t at = std::size_t(offset) + row * row_size + 2 * std::size_t(x);
            std::uint32_t word = file[at] | file[at + 1] << 8;
            int field[3];
            for (int k = 0; k < 3; ++k)
                field[k] = int((word & masks[k]) >> lowest_bit(masks[k]));
            fields.push_back({field[0], field[1], field[2]});
        }
    }
    return fields;
}

class bmp_variant : public ::testing::TestWithParam<variant> {};

TEST_P(bmp_variant, packs_to_the_nearest_words_of_its_pixels)
{
    const variant &v = GetParam();
    scratch_dir game;
    fs::create_directories(game / "bmp");
    fs::path source = game / (v.source_alpha ? "source.pam" : "source.ppm"), made = game / "made.bmp";
    write_file(source, source_file(*v.source, v.source_alpha));
    write_file(game / "pillow.py", bytes(pillow_script, pillow_script + sizeof pillow_script - 1));
    std::string command = replaced(replaced(replaced(v.command, "PILLOW", (game / "pillow.py").string()), "SOURCE",
                                            source.string()), "OUT", made.string());
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    bytes file = read_file(made);
    if (v.top_down)
        file = turned_top_down(file);
    write_file(game / "bmp" / "00000.bmp", file);
    std::int32_t header_size = le32_of(file, 14);
    ASSERT_EQ(header_size, v.header_size);
    ASSERT_EQ(file[header_size == 12 ? 24 : 28], v.bits);
    if (header_size > 12) {
        ASSERT_EQ(le32_of(file, 30), v.compression);
        ASSERT_EQ(le32_of(file, 22) < 0, v.top_down);
    }

    run_result pack = run_packer(game.path());

    ASSERT_EQ(pack.exit_status, 0) << pack.errors;
    bytes words;
    std::vector<rgb> colours;
    std::vector<rgb> fields = v.bits == 16 ? stored_fields(file) : std::vector<rgb>{};
    for (std::size_t n = 0; n < v.source->size(); ++n) {
        const rgba &c = (*v.source)[n];
        int red5 = nearest_by_search(c.red, 5), green6 = nearest_by_search(c.green, 6),
            blue5 = nearest_by_search(c.blue, 5);
        if (v.bits == 16) // 5-bit fields stay as they are; a 5-bit green, replicated, is widened
            red5 = fields[n].red, blue5 = fields[n].blue,
            green6 = v.green_bits == 6 ? fields[n].green : nearest_by_search(five_bit_colour(fields[n].green), 6);
        words = words + le16s({word_of(red5, green6, blue5)});
        colours.push_back({widen(red5, 5), widen(green6, 6), widen(blue5, 5)});
    }
    EXPECT_EQ(read_file(game / "repacked" / "gx00.idx"), le32s({width, height, 0}));
    EXPECT_EQ(read_file(game / "repacked" / "gx00.dat"), words);
    fs::create_directories(game / "repacked" / "bmp");
    ASSERT_EQ(run_unpacker(game / "repacked").exit_status, 0);
    EXPECT_EQ(read_file(game / "repacked" / "bmp" / "00000.bmp"), bmp_file(width, height, 24, colours));
}

INSTANTIATE_TEST_SUITE_P(written_by, bmp_variant, ::testing::ValuesIn(variants),
                         [](const auto &info) { return std::string(info.param.name); });

// Files that GIMP, GraphicsMagick, ImageMagick, netpbm, Qt, GdkPixbuf, Pillow and ffmpeg
// saved (tests/bmp_files, made by its make_files.py, each listed in MANIFEST with the tool
// and version that wrote it and the variant it is) pack to the nearest words of another
// decoder's reading, kept beside each file as a 24-bit PPM file; compressed ones are
// refused with a word on what to do.
struct editor_file {
    std::string name, tool, version, asked;
    int header_size, bits, compression;
    bool top_down, refused;
};

void PrintTo(const editor_file &f, std::ostream *out) { *out << f.name; }

std::vector<editor_file> editor_files()
{
    std::ifstream manifest(BMP_FILES_DIR "/MANIFEST");
    std::vector<editor_file> files;
    for (std::string line; std::getline(manifest, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        std::vector<std::string> cells;
        std::istringstream row(line);
        for (std::string cell; std::getline(row, cell, '\t');)
            cells.push_back(cell);
        files.push_back({cells.at(0), cells.at(1), cells.at(2), cells.at(3), std::stoi(cells.at(4)),
                         std::stoi(cells.at(5)), std::stoi(cells.at(6)), cells.at(7) == "top-down", cells.at(8) == "none"});
    }
    return files;
}

// The pixels of a PPM file of 8-bit samples, top row first.
std::vector<rgb> ppm_pixels(const bytes &file, int &w, int &h)
{
    std::istringstream header(std::string(file.begin(), file.begin() + std::min<std::size_t>(file.size(), 32)));
    std::string magic;
    int max = 0;
    header >> magic >> w >> h >> max;
    std::size_t at = std::size_t(header.tellg()) + 1;
    EXPECT_EQ(magic, "P6");
    EXPECT_EQ(max, 255);
    std::vector<rgb> pixels;
    for (; at + 2 < file.size(); at += 3)
        pixels.push_back({file[at], file[at + 1], file[at + 2]});
    EXPECT_EQ(pixels.size(), std::size_t(w) * std::size_t(h));
    return pixels;
}

class editor_bmp : public ::testing::TestWithParam<editor_file> {};

TEST_P(editor_bmp, packs_to_the_nearest_words_of_an_independent_reading)
{
    const editor_file &f = GetParam();
    bytes file = read_file(fs::path(BMP_FILES_DIR) / f.name);
    ASSERT_EQ(le32_of(file, 14), f.header_size);
    ASSERT_EQ(file[f.header_size == 12 ? 24 : 28], f.bits);
    if (f.header_size > 12) {
        ASSERT_EQ(le32_of(file, 30), f.compression);
        ASSERT_EQ(le32_of(file, 22) < 0, f.top_down);
    }
    scratch_dir game;
    fs::create_directories(game / "bmp");
    write_file(game / "bmp" / "00000.bmp", file);

    run_result pack = run_packer(game.path());

    if (f.refused) {
        EXPECT_EQ(pack.exit_status, 1);
        EXPECT_EQ(pack.errors, "pack_assets: cannot read bmp/00000.bmp: run-length compressed, which is not read: "
                               "save it uncompressed\n");
        return;
    }
    ASSERT_EQ(pack.exit_status, 0) << f.tool << " " << f.version << ", " << f.asked << ": " << pack.errors;
    int w = 0, h = 0;
    std::vector<rgb> reading =
        ppm_pixels(read_file(fs::path(BMP_FILES_DIR) / (f.name.substr(0, f.name.size() - 4) + ".ppm")), w, h);
    bytes words;
    for (const rgb &c : reading)
        words = words + le16s({word_of(nearest_by_search(c.red, 5), nearest_by_search(c.green, 6),
                                       nearest_by_search(c.blue, 5))});
    EXPECT_EQ(read_file(game / "repacked" / "gx00.idx"), le32s({w, h, 0}));
    EXPECT_EQ(read_file(game / "repacked" / "gx00.dat"), words) << f.tool << " " << f.version << ", " << f.asked;
}

INSTANTIATE_TEST_SUITE_P(saved_by, editor_bmp, ::testing::ValuesIn(editor_files()), [](const auto &info) {
    return info.param.name.substr(0, info.param.name.size() - 4);
});

} // namespace
