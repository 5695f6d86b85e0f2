// Tables of format edge cases: the end-to-end tests check each against its expected
// files, and the Windows tests run each through both builds and compare.
#pragma once

#include "fixture.h"

#include <ostream>
#include <tuple>

// The data files of a plain working directory: one white pixel word, and one PNG entry
// after the spare byte (offset 0 marks a hole).
extern const bytes plain_image_data, plain_png_data;

// Extreme values in both indexes, over the plain data files; every case also holds a plain
// record after the extreme ones, which must still convert.
struct extreme_case {
    const char *name;
    bytes image_index, png_index;
    std::vector<std::string> files; // the files of bmp/, then of png/
};
extern const std::vector<extreme_case> extreme_cases;

// PNG library layouts over a patterned data file.
struct split_case {
    const char *name;
    bytes index;
    std::size_t data_size;
    // Expected files: number, and the byte range of the data file they hold.
    std::vector<std::tuple<std::string, std::size_t, std::size_t>> files;
};
extern const std::vector<split_case> split_cases;

// A data file whose byte at offset i is i mod 251, so any slice shows where it came from.
bytes patterned(std::size_t size);

inline void PrintTo(const extreme_case &c, std::ostream *out) { *out << c.name; }
inline void PrintTo(const split_case &c, std::ostream *out) { *out << c.name; }
