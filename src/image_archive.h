// The image archive: "gx00.idx" lists images, "gx00.dat" holds their 5-6-5 pixels.
#pragma once

#include <cstdint>

struct rgb888 {
    int red, green, blue;
};

// Expands a 5-6-5 pixel word to 8 bits a component. Each component moves to the top of
// its byte and its low bits copy its own lowest bit: 5-bit 1 gives 15, 5-bit 16 gives 128,
// 6-bit 1 gives 7, 6-bit 32 gives 128. This is how the game's own tools expand, so it is
// kept even though it differs from the usual replication of the top bits.
rgb888 expand_rgb565(std::uint16_t word);

// Writes every image of the archive in the working directory as bmp/NNNNN.bmp, a 24-bit
// BMP file. Needs a started Allegro with the colour depth set to 24.
void convert_image_archive();
