// libFuzzer target: one input is a BMP file, handed to decode_bmp as it is, in memory (no
// files, no packer), so that many inputs are tried a second. The file is also read here,
// straight from its bytes by the format, with none of the project's code: a file this
// reading takes must be decoded, to the byte, and one it does not take must be refused
// with a reason. It takes every variant docs/bmp-files.md promises, uncompressed:
// information headers of 12 (OS/2), 40, 52, 56, 108 and 124 bytes, rows either way up, 1,
// 4 and 8 bits with a palette of the size the header gives (OS/2: 3 bytes a colour), 16,
// 24 and 32 bits with bit fields of any masks that are runs of bits, or without (5-5-5 at
// 16 bits); pictures of 1 to 715,827,882 (2^31 - 1, over 3) pixels whose headers, palette
// and rows all lie inside the file, each pixel a colour its palette holds. Any difference
// aborts, with a word on what differs.
#include "pack/bmp_reader.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

const std::int64_t file_header_size = 14;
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

// What the headers of a file say.
struct headers {
    std::int64_t info_size, width, rows, bits, compression, colours, pixels_at;
    bool os2, top_down;
    std::int64_t masks[3];
    std::int64_t palette_at, palette_entries, entry_size;
};

bool known_info_size(std::int64_t size)
{
    return size == 12 || size == 40 || size == 52 || size == 56 || size == 108 || size == 124;
}

// A mask the format allows: one run of set bits, inside a pixel of the given bits.
bool one_run(std::int64_t mask, std::int64_t bits)
{
    if (mask == 0 || mask >= std::int64_t(1) << bits)
        return false;
    std::int64_t lowest = mask & -mask;
    std::int64_t run = mask / lowest;
    return ((run + 1) & run) == 0;
}

// Reads the headers, or says that this reading does not take the file.
bool read_headers(const std::uint8_t *file, std::int64_t size, headers &h)
{
    if (size < file_header_size + 4 || file[0] != 'B' || file[1] != 'M')
        return false;
    h.info_size = unsigned_le32(file + 14);
    if (!known_info_size(h.info_size) || size < file_header_size + h.info_size)
        return false;
    h.os2 = h.info_size == 12;
    h.pixels_at = unsigned_le32(file + 10);
    if (h.os2) { // unsigned 16-bit sides, rows always bottom-up, no compression
        h.width = le16(file + 18);
        h.rows = le16(file + 20);
        h.bits = le16(file + 24);
        h.compression = 0;
        h.colours = 0;
        h.top_down = false;
    } else {
        h.width = signed_le32(file + 18);
        std::int64_t height = signed_le32(file + 22);
        h.rows = height < 0 ? -height : height;
        h.top_down = height < 0;
        h.bits = le16(file + 28);
        h.compression = unsigned_le32(file + 30);
        h.colours = unsigned_le32(file + 46);
    }
    bool palette = h.bits == 1 || h.bits == 4 || h.bits == 8;
    bool fields = h.bits == 16 || h.bits == 24 || h.bits == 32;
    if (!(palette || fields) || !(h.compression == 0 || (h.compression == 3 && fields)))
        return false;
    // The masks of bit fields follow a 40-byte header and lie inside longer ones, from 54.
    h.palette_at = file_header_size + h.info_size;
    if (h.compression == 3) {
        if (size < 66)
            return false;
        for (int k = 0; k < 3; ++k)
            h.masks[k] = unsigned_le32(file + 54 + 4 * k);
        if (h.info_size == 40)
            h.palette_at = 66;
    } else {
        std::int64_t sixteen[3] = {0x7C00, 0x03E0, 0x001F}, wider[3] = {0xFF0000, 0x00FF00, 0x0000FF};
        for (int k = 0; k < 3; ++k)
            h.masks[k] = h.bits == 16 ? sixteen[k] : wider[k];
    }
    if (h.width < 1 || h.rows < 1 || h.width * h.rows > max_pixels || h.pixels_at < h.palette_at)
        return false;
    for (int k = 0; k < 3 && fields; ++k)
        if (!one_run(h.masks[k], h.bits))
            return false;
    h.entry_size = h.os2 ? 3 : 4;
    h.palette_entries = (h.pixels_at - h.palette_at) / h.entry_size;
    if (palette && h.colours != 0 && h.colours < h.palette_entries)
        h.palette_entries = h.colours;
    if (palette && h.palette_entries > std::int64_t(1) << h.bits && h.colours == 0)
        h.palette_entries = std::int64_t(1) << h.bits;
    return !(palette && h.palette_entries < 1);
}

// Rows are padded to a multiple of 4 bytes. Both factors are below 2^32, so the product
// cannot overflow.
std::int64_t row_size(const headers &h)
{
    return (h.width * h.bits + 31) / 32 * 4;
}

// The red, green and blue of pixel x of a stored row, or false where the pixel names a
// colour past the palette.
bool pixel(const std::uint8_t *file, const headers &h, const std::uint8_t *row, std::int64_t x, int rgb[3])
{
    if (h.bits <= 8) { // the first pixel in the byte's highest bits
        std::int64_t bit = x * h.bits;
        std::int64_t index = row[bit / 8] >> (8 - h.bits - bit % 8) & ((1 << h.bits) - 1);
        if (index >= h.palette_entries)
            return false;
        const std::uint8_t *entry = file + h.palette_at + index * h.entry_size;
        rgb[0] = entry[2], rgb[1] = entry[1], rgb[2] = entry[0];
        return true;
    }
    std::int64_t value = 0;
    for (std::int64_t k = 0; k < h.bits / 8; ++k)
        value += std::int64_t(row[x * (h.bits / 8) + k]) << (8 * k);
    for (int k = 0; k < 3; ++k) { // each field over the full range
        std::int64_t lowest = h.masks[k] & -h.masks[k];
        double field = double((value & h.masks[k]) / lowest), top = double(h.masks[k] / lowest);
        rgb[k] = int(std::lround(field * 255.0 / top));
    }
    return true;
}

// Every pixel of the picture, top row first, against the file's bytes; false where a pixel
// names a colour past the palette.
bool same_pixels(const std::uint8_t *file, const headers &h, const unsigned char *decoded)
{
    for (std::int64_t y = 0; y < h.rows; ++y) {
        std::int64_t stored = h.top_down ? y : h.rows - 1 - y;
        const std::uint8_t *row = file + h.pixels_at + stored * row_size(h);
        for (std::int64_t x = 0; x < h.width; ++x) {
            int rgb[3];
            if (!pixel(file, h, row, x, rgb))
                return false;
            if (!decoded)
                continue;
            const unsigned char *got = decoded + 3 * (y * h.width + x);
            if (got[0] != rgb[0] || got[1] != rgb[1] || got[2] != rgb[2]) {
                std::fprintf(stderr, "fuzz_bmp: pixel %lld, %lld (from the top) of a %lld-bit file: decoded as "
                             "%d,%d,%d, in the file %d,%d,%d (red, green, blue)\n",
                             static_cast<long long>(x), static_cast<long long>(y), static_cast<long long>(h.bits),
                             got[0], got[1], got[2], rgb[0], rgb[1], rgb[2]);
                fail("a pixel differs from the file's");
            }
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    rgb_image image;
    std::string problem;
    bool decoded = decode_bmp(data, size, image, problem);
    headers h{};
    bool taken = read_headers(data, std::int64_t(size), h) &&
                 h.pixels_at + row_size(h) * h.rows <= std::int64_t(size) && same_pixels(data, h, nullptr);
    if (!decoded) {
        if (problem.empty())
            fail("a refusal that does not say why");
        if (taken) {
            std::fprintf(stderr, "fuzz_bmp: refused: %s\n", problem.c_str());
            fail("refused a file that the format's reading takes");
        }
        return 0;
    }
    if (!taken)
        fail("accepted a file that the format's reading does not take");
    if (!image.rgb || image.width != h.width || image.height != h.rows)
        fail("the picture's width or height is not the headers'");
    same_pixels(data, h, image.rgb.get());
    return 0;
}
