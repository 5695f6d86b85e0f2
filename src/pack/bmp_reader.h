// Reading the BMP files that image editors write, for packing pictures back.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>

struct decoder_free {
    void operator()(unsigned char *pixels) const;
};

// Pixels top row first, 3 bytes (red, green, blue) each, in the decoder's own buffer:
// a copy would cost a picture's worth of memory and time.
struct rgb_image {
    int width = 0, height = 0;
    std::unique_ptr<unsigned char[], decoder_free> rgb;
    std::size_t pixel_count() const { return std::size_t(width) * std::size_t(height); }
};

// Decodes a whole BMP file held in memory: information headers of 12 (OS/2), 40, 56,
// 108 (V4) and 124 (V5) bytes; rows bottom-up or top-down; 1, 4 and 8 bits a pixel with
// a palette; 16 bits (5-5-5, or 5-6-5 and others through bit fields); 24 bits; 32 bits
// with or without alpha, which is dropped. On failure returns false and says what is
// wrong in problem, for instance "truncated: 1000 of 7254 bytes".
bool decode_bmp(const unsigned char *file, std::size_t size, rgb_image &image, std::string &problem);

// Reads a BMP file and decodes it as above. Its headers are checked before the rest of
// the file is read, so a file whose headers promise what it cannot hold costs nothing.
bool read_bmp(const std::filesystem::path &path, rgb_image &image, std::string &problem);
