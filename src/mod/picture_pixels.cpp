#include "mod/picture_pixels.h"
#include "mod/entries.h"
#include "format/archive_format.h"

#include <algorithm>
#include <cstdint>
#include <optional>

namespace {

struct picture_size {
    std::int64_t width, height;
};

// "BM", then at 14 the size of the info header: 12 (OS/2) has 16-bit width and height at
// 18 and 20, every other size signed 32-bit ones at 18 and 22 (a negative height: rows
// top-down), where the BMP decoder reads them. It decodes no file shorter than 26 bytes.
std::optional<picture_size> bmp_size(const std::vector<unsigned char> &bytes)
{
    if (bytes.size() < 26 || bytes[0] != 'B' || bytes[1] != 'M')
        return std::nullopt;
    if (read_le32(&bytes[14]) == 12)
        return picture_size{read_le16(&bytes[18]), read_le16(&bytes[20])};
    std::int64_t height = read_le32(&bytes[22]);
    return picture_size{read_le32(&bytes[18]), height < 0 ? -height : height};
}

std::int64_t read_be32(const unsigned char *bytes)
{
    return std::int64_t(bytes[0]) << 24 | bytes[1] << 16 | bytes[2] << 8 | bytes[3];
}

// The signature, then the first chunk, which must be IHDR: its length and type, then the
// width and height, unsigned 32-bit big-endian.
std::optional<picture_size> png_size(const std::vector<unsigned char> &bytes)
{
    static const unsigned char signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    static const unsigned char ihdr[] = {'I', 'H', 'D', 'R'};
    if (bytes.size() < 24 || !std::equal(signature, signature + 8, bytes.begin()) ||
        !std::equal(ihdr, ihdr + 4, bytes.begin() + 12))
        return std::nullopt;
    return picture_size{read_be32(&bytes[16]), read_be32(&bytes[20])};
}

} // namespace

void check_picture_pixels(const std::string &name, mod_archive archive, const std::vector<unsigned char> &bytes)
{
    std::optional<picture_size> size = archive == mod_archive::gx00 ? bmp_size(bytes) : png_size(bytes);
    // Both sides are below 2^32, so their product fits in 64 bits; a side of no pixels is
    // for the decoder to refuse.
    if (size && size->width > 0 &&
        std::uint64_t(size->width) * std::uint64_t(size->height) > mod_limits::picture_pixels)
        refuse(name + ": " + std::to_string(size->width) + " x " + std::to_string(size->height) +
               " pixels, more than the " + std::to_string(mod_limits::picture_pixels) + " a mod's picture may have");
}
