/*
 * Builds the edge-case tables as raw index bytes paired with the files expected from them. File
 * numbers are positions in the index, so holes and refused records still use up a number.
 * Including the header also gives these const objects external linkage, which namespace-scope
 * constants otherwise lack.
 */
#include "format_cases.h"

const bytes plain_image_data = le16s({0xFFFF});
const bytes plain_png_data = {0, 'p', 'n', 'g'};

namespace {
// Without LL, 0x80000000 would be unsigned, and negating it would leave +2147483648.
const std::int64_t max32 = 0x7FFFFFFF, min32 = -0x80000000LL;
}

// Image records are width, height, offset. 65536 * 65536 is 2^32, which wraps to 0 in 32 bits, and
// 46341 squared just passes 2^31 - 1.
const std::vector<extreme_case> extreme_cases = {
    extreme_case{"huge_sides",
                 le32s({max32, max32, 0, max32, 1, 0, 1, max32, 0, 1, 1, 0}), le32s({1}),
                 {"00003.bmp", "00000.png"}},
    extreme_case{"products_overflowing_32_and_64_bits",
                 le32s({65536, 65536, 0, 0x40000000, 4, 0, 46341, 46341, 0, 1, 1, 0}),
                 le32s({1}), {"00003.bmp", "00000.png"}},
    extreme_case{"smallest_values", le32s({min32, min32, min32, 1, 1, min32}),
                 le32s({min32, 1}), {"00001.bmp", "00001.png"}},
    extreme_case{"extreme_offsets", le32s({1, 1, -1, 1, 1, max32, 1, 1, min32}),
                 le32s({max32, -1, 1}), {"00000.bmp", "00001.bmp", "00002.bmp",
                                         "00000.png", "00002.png"}},
    extreme_case{"decreasing_slots", le32s({1, 1, 0}), le32s({3, 2, 1}),
                 {"00000.bmp", "00000.png", "00001.png", "00002.png"}},
    extreme_case{"index_of_holes", bytes(12 * 5000, 0) + le32s({1, 1, 0}),
                 bytes(4 * 100000, 0xFF) + le32s({1}), {"05000.bmp", "100000.png"}}};

// A 0, 0 range expects an empty file: in equal_offsets, slot 0 starts and ends at 40.
const std::vector<split_case> split_cases = {
    split_case{"holes", le32s({0, 100, 0, 250}), 400,
               {{"00001.png", 100, 250}, {"00003.png", 250, 400}}},
    split_case{"negative_slots_are_holes", le32s({-5, 10, -1, 20}), 30,
               {{"00001.png", 10, 20}, {"00003.png", 20, 30}}},
    split_case{"next_offset_smaller", le32s({100, 50}), 300,
               {{"00000.png", 0, 0}, {"00001.png", 50, 300}}},
    split_case{"equal_offsets", le32s({40, 40, 90}), 100,
               {{"00000.png", 0, 0}, {"00001.png", 40, 90}, {"00002.png", 90, 100}}},
    split_case{"single_slot", le32s({7}), 64, {{"00000.png", 7, 64}}},
    split_case{"ten_byte_index", le32s({5, 9}) + bytes{1, 2}, 20,
               {{"00000.png", 5, 9}, {"00001.png", 9, 20}}},
    split_case{"empty_index", {}, 20, {}},
    split_case{"only_holes", le32s({0, 0, -3, 0}), 20, {}}};

bytes patterned(std::size_t size)
{
    bytes out(size);
    // 251 is prime, so the pattern drifts against power-of-two blocks: offset 256 holds 5, not 0.
    for (std::size_t i = 0; i < size; ++i)
        out[i] = static_cast<unsigned char>(i % 251);
    return out;
}
