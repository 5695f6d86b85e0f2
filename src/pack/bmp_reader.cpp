// BMP files as image editors save them, read here without compression
//
//   file header     14 bytes: "BM", the file's size (often wrong, so unused), two reserved
//                   words, then at 10 the offset of the pixel data
//   info header     its own size first, at 14: 12 bytes (OS/2), or 40, 52, 56, 108 or 124,
//                   each longer one beginning as the 40-byte one does.
//                   12 bytes: width and height as unsigned 16-bit integers at 18 and 20,
//                   bits a pixel at 24. The others: width and height as signed 32-bit
//                   integers at 18 and 22 (a negative height: rows top-down), bits a pixel
//                   at 28, compression at 30 (0 none, 1 and 2 run-length, 3 bit fields, 4
//                   JPEG, 5 PNG), the palette's number of colours at 46 (0: all that the
//                   bits can name). With bit fields the red, green and blue masks are at
//                   54, 58 and 62: inside a header of 52 bytes or more, just after a 40-byte
//                   one. Without, the masks are 5-5-5 at 16 bits, 8-8-8 at 24 and 32, even
//                   where a V4 or V5 header gives others.
//   palette         after the headers, up to the pixel data: blue, green, red and a spare
//                   byte a colour (no spare byte in OS/2 files)
//   pixel data      rows padded to a multiple of 4 bytes, bottom-up unless the height is
//                   negative. At 1, 4 and 8 bits a pixel is a colour of the palette, the
//                   first pixel in a byte's highest bits; at 16, 24 and 32 bits it is a
//                   little-endian value whose red, green and blue the masks pick, each
//                   widened to 8 bits over the full range, rounded (4-bit 15 gives 255).
//                   Alpha and unused bits are dropped.
//
// Everything is checked before a pixel is read, in 64-bit arithmetic that cannot
// overflow: a known header, no compression, a known depth, at least one pixel and no more
// than an image of the archive may have, masks that are runs of bits, the headers and
// palette before the pixel data, and every row inside the file; then every pixel of a
// palette picture must be a colour of its palette. What is wrong is said in words, and
// compressed files get a word on what to do.
#include "pack/bmp_reader.h"
#include "format/archive_format.h"
#include "format/file_io.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace {

const std::int64_t file_header_size = 14;
const std::int64_t largest_info_size = 124;
const std::int64_t masks_end = 66; // three 4-byte masks from byte 54

bool known_info_size(std::int64_t size)
{
    return size == 12 || size == 40 || size == 52 || size == 56 || size == 108 || size == 124;
}

bool known_depth(std::int64_t bits)
{
    return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

std::string too_short_for_headers(std::int64_t size)
{
    return "truncated: " + std::to_string(size) + " bytes, too short for a BMP file's headers";
}

struct bmp_header {
    std::int64_t info_size, width, height, rows, bits, compression, colours, pixels_at;
    bool os2, bit_fields;
};

// Reads the fields checked here from a file's first bytes, which must hold the file
// header and the first 36 bytes of the information header.
bmp_header parse_header(const unsigned char *head)
{
    bmp_header h{};
    h.info_size = std::uint32_t(read_le32(head + 14));
    h.os2 = h.info_size == 12;
    h.width = h.os2 ? read_le16(head + 18) : read_le32(head + 18);
    h.height = h.os2 ? read_le16(head + 20) : read_le32(head + 22);
    h.rows = h.height < 0 ? -h.height : h.height;
    h.bits = read_le16(head + (h.os2 ? 24 : 28));
    h.compression = h.os2 ? 0 : std::uint32_t(read_le32(head + 30));
    h.bit_fields = h.compression == 3;
    h.colours = h.os2 ? 0 : std::uint32_t(read_le32(head + 46));
    h.pixels_at = std::uint32_t(read_le32(head + 10));
    return h;
}

std::int64_t row_size(const bmp_header &h)
{
    return (h.width * h.bits + 31) / 32 * 4;
}

// Where the headers end: the masks of bit fields lie past a 40-byte header.
std::int64_t headers_end(const bmp_header &h)
{
    return std::max(file_header_size + h.info_size, h.bit_fields ? masks_end : 0);
}

// The colours of the palette: as many as the header gives (all the bits can name when it
// gives none), of those that lie before the pixel data.
std::int64_t palette_size(const bmp_header &h)
{
    std::int64_t entry = h.os2 ? 3 : 4;
    std::int64_t given = h.colours ? h.colours : std::int64_t(1) << h.bits;
    return std::min(given, (h.pixels_at - headers_end(h)) / entry);
}

// The red, green and blue masks of a picture of 16 or more bits a pixel.
struct masks {
    std::uint32_t colour[3];
};

masks masks_of(const unsigned char *head, const bmp_header &h)
{
    if (h.bit_fields)
        return {{std::uint32_t(read_le32(head + 54)), std::uint32_t(read_le32(head + 58)),
                 std::uint32_t(read_le32(head + 62))}};
    if (h.bits == 16)
        return {{0x7C00, 0x03E0, 0x001F}};
    return {{0xFF0000, 0x00FF00, 0x0000FF}};
}

// A mask must pick one run of bits inside a pixel.
bool usable_mask(std::uint32_t mask, std::int64_t bits)
{
    if (mask == 0 || std::uint64_t(mask) >> bits != 0)
        return false;
    std::uint64_t run = mask / (mask & -mask);
    return (run & (run + 1)) == 0;
}

std::string hex(std::uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", unsigned(value));
    return text;
}

std::string compression_problem(const bmp_header &h)
{
    if (h.compression == 1 || h.compression == 2)
        return "run-length compressed, which is not read: save it uncompressed";
    if (h.compression == 4 || h.compression == 5)
        return std::string("a ") + (h.compression == 4 ? "JPEG" : "PNG") +
               " picture inside a BMP file, which is not read: save it uncompressed";
    if (h.compression != 0 && h.compression != 3)
        return "compressed in a way of no kind it knows (" + std::to_string(h.compression) +
               "): save it uncompressed";
    if (h.bit_fields && h.bits < 16)
        return "damaged: bit fields at " + std::to_string(h.bits) + " bits a pixel";
    return "";
}

// What is wrong with a file that its headers show, or "" when it may be decoded. head
// holds the file's first bytes, as many as there are up to the largest headers.
std::string header_problem(const unsigned char *head, std::int64_t head_size, std::int64_t size)
{
    if (size < file_header_size + 4)
        return too_short_for_headers(size);
    if (head[0] != 'B' || head[1] != 'M')
        return "not a BMP file: it does not start with \"BM\"";
    std::int64_t info_size = std::uint32_t(read_le32(head + 14));
    if (!known_info_size(info_size))
        return "an information header of " + std::to_string(info_size) + " bytes, of no kind it knows";
    if (head_size < file_header_size + info_size)
        return too_short_for_headers(size);
    bmp_header h = parse_header(head);
    if (!known_depth(h.bits))
        return std::to_string(h.bits) + " bits a pixel, of no kind it knows";
    std::string compression = compression_problem(h);
    if (!compression.empty())
        return compression;
    if (head_size < headers_end(h))
        return too_short_for_headers(size);
    if (h.width <= 0 || h.rows == 0)
        return "no pixels: " + std::to_string(h.width) + " x " + std::to_string(h.height);
    // Both sides are below 2^32, so the product stays far inside 64 bits.
    if (h.width * h.rows > max_image_pixels)
        return std::to_string(h.width) + " x " + std::to_string(h.rows) + " pixels, more than the " +
               std::to_string(max_image_pixels) + " an image of the archive may have";
    if (h.pixels_at < headers_end(h) || (h.bits <= 8 && palette_size(h) <= 0))
        return "damaged: its pixel data starts at byte " + std::to_string(h.pixels_at) +
               ", which leaves no room for its headers and palette";
    for (std::uint32_t mask : masks_of(head, h).colour)
        if (h.bits > 8 && !usable_mask(mask, h.bits))
            return "damaged: its bit fields have a colour mask of no use (" + hex(mask) + ")";
    std::int64_t needed = h.pixels_at + row_size(h) * h.rows;
    if (needed > size)
        return "truncated: " + std::to_string(size) + " of " + std::to_string(needed) + " bytes";
    return "";
}

// The bytes (red, green, blue) of the colours of a palette; unset ones are black.
struct palette {
    unsigned char colours[256][3] = {};
};

palette read_palette(const unsigned char *file, const bmp_header &h)
{
    palette p;
    std::int64_t entry = h.os2 ? 3 : 4;
    const unsigned char *at = file + headers_end(h);
    for (std::int64_t n = 0; n < std::min<std::int64_t>(palette_size(h), 256); ++n, at += entry)
        p.colours[n][0] = at[2], p.colours[n][1] = at[1], p.colours[n][2] = at[0];
    return p;
}

// Pixels of 1, 4 or 8 bits: the colours of the palette they name. Returns the highest
// colour used, which the palette must hold.
std::int64_t decode_palette_pixels(const unsigned char *file, const bmp_header &h, unsigned char *out)
{
    palette p = read_palette(file, h);
    int highest = 0;
    for (std::int64_t y = 0; y < h.rows; ++y) {
        const unsigned char *row = file + h.pixels_at + (h.height < 0 ? y : h.rows - 1 - y) * row_size(h);
        for (std::int64_t x = 0; x < h.width; ++x, out += 3) {
            std::int64_t bit = x * h.bits;
            int colour = row[bit / 8] >> (8 - h.bits - bit % 8) & ((1 << h.bits) - 1);
            highest = std::max(highest, colour);
            std::memcpy(out, p.colours[colour], 3);
        }
    }
    return highest;
}

// A field of a pixel value, widened to 8 bits over the full range, rounded.
struct field {
    std::uint32_t mask;
    int shift;
    std::uint64_t top; // the field's largest value
};

field field_of(std::uint32_t mask)
{
    int shift = 0;
    while (!(mask >> shift & 1))
        ++shift;
    return {mask, shift, mask >> shift};
}

unsigned char widened(std::uint32_t value, const field &f)
{
    std::uint64_t v = (value & f.mask) >> f.shift;
    return (unsigned char)(f.top == 255 ? v : (v * 510 + f.top) / (2 * f.top)); // 8-bit fields, the most, as they are
}

// Pixels of 16, 24 or 32 bits: the fields their masks pick.
void decode_field_pixels(const unsigned char *file, const bmp_header &h, unsigned char *out)
{
    masks m = masks_of(file, h);
    const field fields[3] = {field_of(m.colour[0]), field_of(m.colour[1]), field_of(m.colour[2])};
    std::int64_t bytes = h.bits / 8;
    for (std::int64_t y = 0; y < h.rows; ++y) {
        const unsigned char *at = file + h.pixels_at + (h.height < 0 ? y : h.rows - 1 - y) * row_size(h);
        for (std::int64_t x = 0; x < h.width; ++x, at += bytes) {
            std::uint32_t value = 0;
            for (std::int64_t k = bytes - 1; k >= 0; --k)
                value = value << 8 | at[k];
            for (const field &f : fields)
                *out++ = widened(value, f);
        }
    }
}

struct closer {
    void operator()(std::FILE *file) const { std::fclose(file); }
};

// Reads count bytes from where the stream stands; else says why not: the system's
// reason, or that the file got shorter since it was measured.
bool read_start(std::FILE *file, unsigned char *bytes, std::size_t count, std::size_t &got, std::string &problem)
{
    errno = 0;
    got = std::fread(bytes, 1, count, file);
    if (got == count)
        return true;
    problem = std::ferror(file) && errno ? std::strerror(errno) : "it changed while it was read";
    return false;
}

} // namespace

bool decode_bmp(const unsigned char *file, std::size_t size, rgb_image &image, std::string &problem)
{
    problem = header_problem(file, std::int64_t(size), std::int64_t(size));
    if (!problem.empty())
        return false;
    bmp_header h = parse_header(file);
    std::unique_ptr<unsigned char[]> rgb(new (std::nothrow) unsigned char[std::size_t(3 * h.width * h.rows)]);
    if (!rgb) {
        problem = "not enough memory to decode it";
        return false;
    }
    if (h.bits > 8) {
        decode_field_pixels(file, h, rgb.get());
    } else if (std::int64_t highest = decode_palette_pixels(file, h, rgb.get()); highest >= palette_size(h)) {
        problem = "damaged: its pixels use colour " + std::to_string(highest) + " of a palette of " +
                  std::to_string(palette_size(h));
        return false;
    }
    image.width = int(h.width);
    image.height = int(h.rows);
    image.rgb = std::move(rgb);
    return true;
}

bool read_bmp(const std::filesystem::path &path, rgb_image &image, std::string &problem)
{
    std::unique_ptr<std::FILE, closer> file(open_file(path, "rb"));
    std::int64_t size = file ? measure_file(file.get()) : -1;
    if (size < 0) {
        problem = std::strerror(errno);
        return false;
    }
    unsigned char head[file_header_size + largest_info_size];
    std::size_t head_size = 0;
    if (!read_start(file.get(), head, std::size_t(std::min<std::int64_t>(size, sizeof head)), head_size, problem))
        return false;
    problem = header_problem(head, std::int64_t(head_size), size);
    if (!problem.empty())
        return false;
    std::vector<unsigned char> bytes(static_cast<std::size_t>(size));
    if (!seek_to(file.get(), 0)) {
        problem = std::strerror(errno);
        return false;
    }
    if (!read_start(file.get(), bytes.data(), bytes.size(), head_size, problem))
        return false;
    return decode_bmp(bytes.data(), bytes.size(), image, problem);
}
