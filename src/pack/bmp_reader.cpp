// BMP layout, as far as it is checked here
//
//   file header          14 bytes: "BM", the file's size (often wrong, so unused), two
//                        reserved words, then at 10 the offset of the pixel data
//   information header   its own size first (at 14). 12 bytes (OS/2): width and height
//                        as unsigned 16-bit integers at 18 and 20, bits a pixel at 24.
//                        40, 56, 108 and 124 bytes: width and height as signed 32-bit
//                        integers at 18 and 22 (a negative height: rows top-down), bits a
//                        pixel at 28, compression at 30 (0 none, 1 and 2 run-length, 3 bit
//                        fields, 4 and up embedded JPEG or PNG and others)
//   pixel data           uncompressed rows padded to a multiple of 4 bytes
//
// The decoding itself is stb_image's, from Debian's libstb-dev, which takes exactly these
// header sizes (not the 52-byte one some writers know). It reads the file through
// callbacks, which know no 2 GiB limit, and its limit on a side is raised to the pixels
// an image of the archive may have, so that every picture unpack_assets writes is read
// back, a 16,777,217 x 1 one or a file past 2 GiB alike. stb_image reads bytes missing at
// the end of a file as zeros, takes compression values it does not know for none, and
// takes palette colours past the palette's end from memory it never set, so the file is
// checked here first, in 64-bit arithmetic that cannot overflow: a known header, no
// compression or bit fields, a known depth, at least one pixel and no more than an image
// of the archive may have, pixel data after the headers, every row the headers announce
// inside the file, and every pixel of a palette picture a colour of its palette.
// Run-length compressed files, which stb_image does not read, are refused with a word on
// what to do.
#include "pack/bmp_reader.h"
#include "format/archive_format.h"
#include "format/file_io.h"
#include "pack/stb_bmp.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

static_assert(STBI_MAX_DIMENSIONS == max_image_pixels, "a picture of one row or column as wide as the archive allows");

namespace {

const std::int64_t file_header_size = 14;
const std::int64_t largest_info_size = 124;

bool known_info_size(std::int64_t size)
{
    return size == 12 || size == 40 || size == 56 || size == 108 || size == 124;
}

bool known_depth(std::int64_t bits)
{
    return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

const char os2_palette_problem[] = "an OS/2 BMP file whose pixels use the last colours of its palette, which are "
                                   "not read: save it as a Windows BMP file";

std::string too_short_for_headers(std::int64_t size)
{
    return "truncated: " + std::to_string(size) + " bytes, too short for a BMP file's headers";
}

struct bmp_header {
    std::int64_t info_size, width, height, rows, bits, compression, pixels_at;
    bool os2;
};

// Reads the fields checked here from a file's first bytes, which must hold the file
// header and the first 26 bytes of the information header.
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
    h.pixels_at = std::uint32_t(read_le32(head + 10));
    return h;
}

std::int64_t row_size(const bmp_header &h)
{
    return (h.width * h.bits + 31) / 32 * 4;
}

// The palette entries stb_image reads: those between the headers and the pixel data (for
// OS/2 files it leaves out the last four).
std::int64_t palette_size(const bmp_header &h)
{
    return h.os2 ? (h.pixels_at - file_header_size - 24) / 3 : (h.pixels_at - file_header_size - h.info_size) / 4;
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
    if (h.compression == 1 || h.compression == 2)
        return "run-length compressed, which is not read: save it uncompressed";
    if (h.compression != 0 && h.compression != 3)
        return "compressed in a way of no kind it knows (" + std::to_string(h.compression) +
               "): save it uncompressed";
    if (!known_depth(h.bits))
        return std::to_string(h.bits) + " bits a pixel, of no kind it knows";
    if (h.width <= 0 || h.rows == 0)
        return "no pixels: " + std::to_string(h.width) + " x " + std::to_string(h.height);
    // Both sides are below 2^32, so the product stays far inside 64 bits.
    if (h.width * h.rows > max_image_pixels)
        return std::to_string(h.width) + " x " + std::to_string(h.rows) + " pixels, more than the " +
               std::to_string(max_image_pixels) + " an image of the archive may have";
    bool room = h.pixels_at >= file_header_size + info_size;
    // A small OS/2 palette, of which the decoder would read no colour at all.
    if (room && h.bits <= 8 && palette_size(h) <= 0 && h.os2 && h.pixels_at >= file_header_size + info_size + 3)
        return os2_palette_problem;
    if (!room || (h.bits <= 8 && palette_size(h) <= 0))
        return "damaged: its pixel data starts at byte " + std::to_string(h.pixels_at) +
               ", which leaves no room for its headers and palette";
    // The decoder keeps this offset in an int.
    if (h.pixels_at > max_int32)
        return "damaged: its pixel data starts at byte " + std::to_string(h.pixels_at) + ", past 2 GiB";
    std::int64_t needed = h.pixels_at + row_size(h) * h.rows;
    if (needed > size)
        return "truncated: " + std::to_string(size) + " of " + std::to_string(needed) + " bytes";
    return "";
}

// A pixel of 1, 4 or 8 bits is a colour of the palette, which must hold it: stb_image
// would take a colour past its end from memory it never set.
std::string palette_problem(const unsigned char *file)
{
    bmp_header h = parse_header(file);
    if (h.bits > 8)
        return "";
    std::int64_t highest = 0;
    for (std::int64_t row = 0; row < h.rows; ++row) {
        const unsigned char *bytes = file + h.pixels_at + row * row_size(h);
        for (std::int64_t x = 0; x < h.width; ++x) {
            std::int64_t bit = x * h.bits;
            int colour = bytes[bit / 8] >> (8 - h.bits - bit % 8) & ((1 << h.bits) - 1);
            highest = std::max<std::int64_t>(highest, colour);
        }
    }
    std::int64_t entries = palette_size(h);
    if (highest < entries)
        return "";
    if (h.os2 && highest < entries + 4)
        return os2_palette_problem;
    return "damaged: its pixels use colour " + std::to_string(highest) + " of a palette of " +
           std::to_string(entries);
}

struct closer {
    void operator()(std::FILE *file) const { std::fclose(file); }
};

// The decoder's reads of a file held in memory.
struct memory_reader {
    const unsigned char *at, *end;
};

int read_memory(void *user, char *data, int size)
{
    auto *reader = static_cast<memory_reader *>(user);
    std::size_t count = std::min<std::size_t>(std::size_t(size), std::size_t(reader->end - reader->at));
    std::memcpy(data, reader->at, count);
    reader->at += count;
    return int(count);
}

void skip_memory(void *user, int count)
{
    auto *reader = static_cast<memory_reader *>(user);
    reader->at += std::min<std::size_t>(std::size_t(std::max(count, 0)), std::size_t(reader->end - reader->at));
}

int at_end_of_memory(void *user)
{
    auto *reader = static_cast<memory_reader *>(user);
    return reader->at == reader->end;
}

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
    if (problem.empty())
        problem = palette_problem(file);
    if (!problem.empty())
        return false;
    int channels = 0;
    memory_reader reader{file, file + size};
    const stbi_io_callbacks callbacks{read_memory, skip_memory, at_end_of_memory};
    unsigned char *pixels = stbi_load_from_callbacks(&callbacks, &reader, &image.width, &image.height, &channels, 3);
    if (!pixels) {
        const char *reason = stbi_failure_reason();
        problem = std::strcmp(reason, "Out of memory") == 0 ? "not enough memory to decode it"
                                                            : std::string("cannot decode it: ") + reason;
        return false;
    }
    image.rgb.reset(pixels);
    return true;
}

void decoder_free::operator()(unsigned char *pixels) const
{
    stbi_image_free(pixels);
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
