/*
 * Checks expand_rgb565 first by arithmetic, over the full range of each component with the other
 * two at zero, then against a table of whole words where all three results are compared.
 */
#include "fixture.h"
#include "unpack/image_archive.h"

#include <gtest/gtest.h>

namespace {

struct colour_case {
    std::uint16_t word;
    int red, green, blue;
};

// The ladders of 5 and 6 bits, and whole words with all three components.
TEST(expand_rgb565, gives_the_documented_ladders_and_colours)
{
    // 0, 15, 16, 31, 32, 47, ... 224, 239, 240, 255: pairs 16 apart, 15 within a pair.
    for (int v = 0; v < 32; ++v) {
        // Integer division picks the pair and the remainder its upper member: 3 gives 1 * 16 + 15
        // = 31, and 31 gives 15 * 16 + 15 = 255.
        int expected = (v / 2) * 16 + (v % 2) * 15;
        EXPECT_EQ(expand_rgb565(word_of(v, 0, 0)).red, expected) << v;
        EXPECT_EQ(expand_rgb565(word_of(0, 0, v)).blue, expected) << v;
    }
    // 0, 7, 8, 15, ... 240, 247, 248, 255 for the six green bits.
    for (int v = 0; v < 64; ++v)
        EXPECT_EQ(expand_rgb565(word_of(0, v, 0)).green, (v / 2) * 8 + (v % 2) * 7) << v;

    // Rows with one full component also require the other two to stay 0. Red 16 and green 32 must
    // both give 128, as 8 * 16 equals 16 * 8.
    const colour_case cases[] = {
        {0x0000, 0, 0, 0},
        {0xFFFF, 255, 255, 255},
        {word_of(31, 0, 0), 255, 0, 0},
        {word_of(0, 63, 0), 0, 255, 0},
        {word_of(0, 0, 31), 0, 0, 255},
        {word_of(1, 1, 1), 15, 7, 15},
        {word_of(16, 32, 16), 128, 128, 128},
        {word_of(2, 2, 2), 16, 8, 16},
        {word_of(3, 3, 3), 31, 15, 31},
        {word_of(30, 62, 30), 240, 248, 240},
        {word_of(29, 61, 29), 239, 247, 239},
    };
    for (const colour_case &c : cases) {
        rgb888 got = expand_rgb565(c.word);
        EXPECT_EQ(got.red, c.red) << std::hex << c.word;
        EXPECT_EQ(got.green, c.green) << std::hex << c.word;
        EXPECT_EQ(got.blue, c.blue) << std::hex << c.word;
    }
}

} // namespace
