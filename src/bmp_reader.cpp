// BMP layout, as far as it is checked here
//
//   file header          14 bytes: "BM", the file's size (often wrong, so unused), two
//                        reserved words, then at 10 the offset of the pixel data
//   information header   its own size first (at 14). 12 bytes (OS/2): width and height
//                        as 16-bit integers at 18 and 20, bits a pixel at 24. 40 bytes
//                        and more: width and height as signed 32-bit integers at 18 and
//                        22 (a negative height: rows top-down), bits a pixel at 28,
//                        compression at 30 (0 none, 1 and 2 run-length, 3 bit fields)
//   pixel data           uncompressed rows padded to a multiple of 4 bytes
//
// The decoding itself is stb_image's, from Debian's libstb-dev. stb_image reads bytes
// missing at the end of a file as zeros, so the check made here is that an uncompressed
// file holds all the rows its headers announce; run-length compressed files, which
// stb_image does not read, are refused with a word on what to do.
#include "bmp_reader.h"
#include "archive_file.h"

#include <cstdint>
#include <cstdlib>

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_BMP
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STBI_FAILURE_USERMSG
#include <stb_image.h>

namespace {

const std::int64_t file_header_size = 14;

bool known_info_size(std::int64_t size)
{
    return size == 12 || size == 40 || size == 52 || size == 56 || size == 108 || size == 124;
}

std::string too_short_for_headers(std::int64_t size)
{
    return "truncated: " + std::to_string(size) + " bytes, too short for a BMP file's headers";
}

// What is wrong with a file that its headers show, or "" when it may be decoded.
std::string header_problem(const std::vector<unsigned char> &file)
{
    std::int64_t size = std::int64_t(file.size());
    if (size < file_header_size + 4)
        return too_short_for_headers(size);
    const unsigned char *bytes = file.data();
    if (bytes[0] != 'B' || bytes[1] != 'M')
        return "not a BMP file: it does not start with \"BM\"";
    if (size > INT32_MAX)
        return "too large: " + std::to_string(size) + " bytes";
    std::int64_t info_size = std::uint32_t(read_le32(bytes + 14));
    if (!known_info_size(info_size))
        return "an information header of " + std::to_string(info_size) + " bytes, of no kind it knows";
    if (size < file_header_size + info_size)
        return too_short_for_headers(size);
    bool os2 = info_size == 12;
    std::int64_t width = os2 ? read_le16(bytes + 18) : read_le32(bytes + 18);
    std::int64_t height = os2 ? read_le16(bytes + 20) : read_le32(bytes + 22);
    std::int64_t bits = read_le16(bytes + (os2 ? 24 : 28));
    std::int64_t compression = os2 ? 0 : read_le32(bytes + 30);
    if (compression == 1 || compression == 2)
        return "run-length compressed, which is not read: save it uncompressed";
    std::int64_t row_size = (width * bits + 31) / 32 * 4;
    std::int64_t needed = std::uint32_t(read_le32(bytes + 10)) + row_size * (height < 0 ? -height : height);
    if ((compression == 0 || compression == 3) && needed > size)
        return "truncated: " + std::to_string(size) + " of " + std::to_string(needed) + " bytes";
    return "";
}

} // namespace

bool decode_bmp(const std::vector<unsigned char> &file, rgb_image &image, std::string &problem)
{
    problem = header_problem(file);
    if (!problem.empty())
        return false;
    int channels = 0;
    unsigned char *pixels = stbi_load_from_memory(file.data(), int(file.size()), &image.width, &image.height,
                                                  &channels, 3);
    if (!pixels) {
        problem = std::string("cannot decode it: ") + stbi_failure_reason();
        return false;
    }
    image.rgb.assign(pixels, pixels + 3 * std::size_t(image.width) * std::size_t(image.height));
    stbi_image_free(pixels);
    return true;
}
