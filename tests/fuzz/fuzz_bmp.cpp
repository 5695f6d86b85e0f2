// libFuzzer target: one input is a BMP file, handed to decode_bmp as it is, in memory (no
// files, no packer), so that many inputs are tried a second. The decoder must refuse it
// and say why, in a problem that is not empty, or accept it. A file it accepts must start
// with "BM", have an information header of 12, 40, 56, 108 or 124 bytes, hold its headers
// and every row they announce, and decode to the width and height they give, with no more
// than 715,827,882 (2^31 - 1, over 3) pixels. Where the file is uncompressed, at 1, 4 or 8
// bits a pixel with a palette, or at 24 or 32 bits, every pixel is then read here straight
// from the file's bytes, with none of the project's code nor stb_image, and must be the
// decoder's to the byte; the colour of a palette pixel must lie inside the palette. Any
// difference aborts, with a word on what differs.
#include "pack/bmp_reader.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

const std::int64_t file_header_size = 14;
const std::int64_t os2_info_size = 12;
const std::int64_t max_pixels = 2147483647 / 3; // three bytes a pixel in the archive

void fail(const char *what)
{
    std::fprintf(stderr, "fuzz_bmp: %s\n", what);
    std::abort();
}

std::int64_t le16(const std::uint8_t *at)
{
    return std::int64_t(at[0]) | std::int64_t(at[1]) << 8;
}

std::int64_t unsigned_le32(const std::uint8_t *at)
{
    return le16(at) | le16(at + 2) << 16;
}

std::int64_t signed_le32(const std::uint8_t *at)
{
    return std::int32_t(std::uint32_t(unsigned_le32(at)));
}

bool known_info_size(std::int64_t size)
{
    return size == os2_info_size || size == 40 || size == 56 || size == 108 || size == 124;
}

// What the headers of a file say, as far as the checks need.
struct headers {
    std::int64_t info_size, width, rows, bits, compression, pixels_at;
    bool os2, top_down;
};

// Reads the headers of a file the decoder accepted; one that could not be read is a fault.
headers read_headers(const std::uint8_t *file, std::size_t size)
{
    if (size < std::size_t(file_header_size + 4) || file[0] != 'B' || file[1] != 'M')
        fail("accepted a file that does not start with a BMP file header");
    headers h{};
    h.info_size = unsigned_le32(file + 14);
    if (!known_info_size(h.info_size))
        fail("accepted a file whose information header is of no known size");
    if (std::int64_t(size) < file_header_size + h.info_size)
        fail("accepted a file too short for its information header");
    h.os2 = h.info_size == os2_info_size;
    h.pixels_at = unsigned_le32(file + 10);
    if (h.os2) {
        // Unsigned 16-bit sides, and rows always bottom-up.
        h.width = le16(file + 18);
        h.rows = le16(file + 20);
        h.bits = le16(file + 24);
        h.compression = 0;
        h.top_down = false;
    } else {
        h.width = signed_le32(file + 18);
        std::int64_t height = signed_le32(file + 22);
        h.rows = height < 0 ? -height : height;
        h.top_down = height < 0;
        h.bits = le16(file + 28);
        h.compression = unsigned_le32(file + 30);
    }
    return h;
}

// Rows are padded to a multiple of 4 bytes. Both factors are below 2^32, so the product
// cannot overflow.
std::int64_t row_size(const headers &h)
{
    return (h.width * h.bits + 31) / 32 * 4;
}

// The files whose pixels are read here. Bit fields, 16 bits a pixel and the compressed
// kinds are left to the checks on the size alone: their colours need masks and scaling
// that more than one reading could take.
bool read_here(const headers &h)
{
    bool palette = h.bits == 1 || h.bits == 4 || h.bits == 8;
    return h.compression == 0 && (palette || h.bits == 24 || h.bits == 32);
}

// Where the colour of a palette index lies, checked to be inside the palette: the bytes
// between the information header and the pixel data, 4 bytes an entry (3 in OS/2 files).
// Entries are found by their place, whatever count the header gives: an index below the
// count is at the same place either way, and one at or past a count that is set has no
// colour of its own, so the bytes at its place are as good as any (and stb_image takes
// them).
const std::uint8_t *palette_entry(const std::uint8_t *file, const headers &h, std::int64_t index)
{
    std::int64_t entry_size = h.os2 ? 3 : 4;
    std::int64_t at = file_header_size + h.info_size + index * entry_size;
    if (at + entry_size > h.pixels_at)
        fail("accepted a pixel whose colour lies past the end of the palette");
    return file + at;
}

// The colour (blue, green, red in the file) of pixel x of a row of the file. At 32 bits
// the fourth byte, unused or alpha, is dropped either way, since the picture has no alpha
// (stb_image reads it as alpha whatever the header, and drops it, as three channels are
// asked of it).
const std::uint8_t *pixel_bgr(const std::uint8_t *file, const headers &h, const std::uint8_t *row, std::int64_t x)
{
    if (h.bits == 24)
        return row + 3 * x;
    if (h.bits == 32)
        return row + 4 * x;
    // The first pixel is in the byte's highest bits.
    std::int64_t bit = x * h.bits;
    int index = row[bit / 8] >> (8 - h.bits - bit % 8) & ((1 << h.bits) - 1);
    return palette_entry(file, h, index);
}

// Every pixel of the picture, top row first, against the file's bytes.
void compare_pixels(const std::uint8_t *file, const headers &h, const rgb_image &image)
{
    for (std::int64_t y = 0; y < h.rows; ++y) {
        std::int64_t stored = h.top_down ? y : h.rows - 1 - y;
        const std::uint8_t *row = file + h.pixels_at + stored * row_size(h);
        const unsigned char *decoded = image.rgb.get() + 3 * y * h.width;
        for (std::int64_t x = 0; x < h.width; ++x, decoded += 3) {
            const std::uint8_t *bgr = pixel_bgr(file, h, row, x);
            if (decoded[0] != bgr[2] || decoded[1] != bgr[1] || decoded[2] != bgr[0]) {
                std::fprintf(stderr, "fuzz_bmp: pixel %lld, %lld (from the top) of a %lld-bit file: decoded as "
                             "%d,%d,%d, in the file %d,%d,%d (red, green, blue)\n",
                             static_cast<long long>(x), static_cast<long long>(y), static_cast<long long>(h.bits),
                             decoded[0], decoded[1], decoded[2], bgr[2], bgr[1], bgr[0]);
                fail("a pixel differs from the file's");
            }
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    rgb_image image;
    std::string problem;
    if (!decode_bmp(data, size, image, problem)) {
        if (problem.empty())
            fail("a refusal that does not say why");
        return 0;
    }
    if (!image.rgb)
        fail("accepted, with no pixels to give");
    headers h = read_headers(data, size);
    if (image.width != h.width || image.height != h.rows)
        fail("the picture's width or height is not the headers'");
    if (h.width < 1 || h.rows < 1 || h.width * h.rows > max_pixels)
        fail("accepted a picture of a size the archive cannot hold");
    if (h.pixels_at < file_header_size + h.info_size || h.pixels_at + row_size(h) * h.rows > std::int64_t(size))
        fail("accepted a file whose pixel data does not lie inside it, after the headers");
    if (read_here(h))
        compare_pixels(data, h, image);
    return 0;
}
