// The colour rule of the image archive's pixel words, both ways.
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

// The pixel word whose expansion is nearest to the colour, component by component, ties
// going to the lower value; so a colour that came from a word gives that word back.
std::uint16_t nearest_rgb565(int red, int green, int blue);
