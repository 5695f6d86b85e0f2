#include "format/colour.h"

#include <cstdlib>

namespace {

// The component of a word's expansion that a field of bits at shift holds.
int expanded_component(int value, int shift)
{
    rgb888 colour = expand_rgb565(static_cast<std::uint16_t>(value << shift));
    return shift == 11 ? colour.red : shift == 5 ? colour.green : colour.blue;
}

std::uint8_t nearest_component(int value, int bits, int shift)
{
    int best = 0, best_distance = 256;
    for (int candidate = 0; candidate < (1 << bits); ++candidate) {
        int distance = std::abs(expanded_component(candidate, shift) - value);
        if (distance < best_distance) // ties keep the lower candidate
            best = candidate, best_distance = distance;
    }
    return static_cast<std::uint8_t>(best);
}

} // namespace

rgb888 expand_rgb565(std::uint16_t word)
{
    int red = word >> 11, green = (word >> 5) & 0x3f, blue = word & 0x1f;
    return {red << 3 | (red & 1) * 7, green << 2 | (green & 1) * 3, blue << 3 | (blue & 1) * 7};
}

std::uint16_t nearest_rgb565(int red, int green, int blue)
{
    // One search per component value, made once from the expansion itself.
    static const auto tables = [] {
        struct { std::uint8_t red[256], green[256], blue[256]; } t;
        for (int value = 0; value < 256; ++value) {
            t.red[value] = nearest_component(value, 5, 11);
            t.green[value] = nearest_component(value, 6, 5);
            t.blue[value] = nearest_component(value, 5, 0);
        }
        return t;
    }();
    return static_cast<std::uint16_t>(tables.red[red & 255] << 11 | tables.green[green & 255] << 5 |
                                      tables.blue[blue & 255]);
}
