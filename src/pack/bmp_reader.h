// Reading the BMP files that image editors write, for packing pictures back.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>

// Pixels top row first, 3 bytes (red, green, blue) each.
struct rgb_image {
    int width = 0, height = 0;
    std::unique_ptr<unsigned char[]> rgb;
    std::size_t pixel_count() const { return std::size_t(width) * std::size_t(height); }
};

// Decodes a whole uncompressed BMP file held in memory: information headers of 12
// (OS/2), 40, 52, 56, 108 (V4) and 124 (V5) bytes; rows bottom-up or top-down; 1, 4 and 8
// bits a pixel with a palette of any size; 16, 24 and 32 bits, with bit fields of any
// masks or without (5-5-5 at 16 bits); alpha is dropped. On failure returns false and says what is
// wrong in problem, for instance "truncated: 1000 of 7254 bytes".
bool decode_bmp(const unsigned char *file, std::size_t size, rgb_image &image, std::string &problem);

// Reads a BMP file and decodes it as above. Its headers are checked before the rest of
// the file is read, so a file whose headers promise what it cannot hold costs nothing.
bool read_bmp(const std::filesystem::path &path, rgb_image &image, std::string &problem);
