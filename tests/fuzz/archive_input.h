// One fuzz input as the four archive files, and the output files the formats say it must
// give. Shared by the fuzz target and the tests that replay the seed corpus.
//
// Input: a flags byte (bit k set: leave out archive file k), three little-endian 16-bit
// lengths for gx00.idx, gx00.dat and pnglib.idx, then their bytes; pnglib.dat is the rest.
#pragma once

#include "format/archive_format.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>

const char *const archive_names[4] = {"gx00.idx", "gx00.dat", "pnglib.idx", "pnglib.dat"};

struct archive_input {
    std::string files[4];
    bool present[4] = {};
};

// False when the input is too short for its header.
inline bool split_archive_input(const std::uint8_t *data, std::size_t size, archive_input &input)
{
    if (size < 7)
        return false;
    std::size_t at = 7;
    for (int k = 0; k < 3; ++k) {
        std::size_t length = std::min<std::size_t>(read_le16(data + 1 + 2 * k), size - at);
        input.files[k].assign(reinterpret_cast<const char *>(data + at), length);
        at += length;
    }
    input.files[3].assign(reinterpret_cast<const char *>(data + at), size - at);
    for (int k = 0; k < 4; ++k)
        input.present[k] = !(data[0] & (1 << k));
    return true;
}

// Every output file an input must give, relative to the working directory ("bmp/00003.bmp"),
// with its size; and the bytes of each PNG entry, which are known from the input alone.
struct expected_outputs {
    std::map<std::string, std::uintmax_t> sizes;
    std::map<std::string, std::string> png_contents;
};

inline std::string output_name(const char *folder, std::size_t position)
{
    char name[64];
    std::snprintf(name, sizeof name, "%s/%05zu.%s", folder, position, folder);
    return name;
}

inline std::int32_t le32_at(const std::string &bytes, std::size_t at)
{
    return read_le32(reinterpret_cast<const unsigned char *>(bytes.data() + at));
}

// From the formats: a BMP file per record with positive sides and at most 2^31-1 bytes of
// 24-bit pixels, of 54 bytes plus padded rows; a PNG file per positive slot, running to
// the next positive slot or to the end of the data file, empty when that is not beyond
// its start, with zeros for bytes past the end. False when the outputs would take more
// than max_bytes, which keeps runs quick.
inline bool expect_outputs(const archive_input &input, std::int64_t max_bytes, expected_outputs &expected)
{
    std::int64_t total = 0;
    if (input.present[0] && input.present[1]) {
        const std::string &index = input.files[0];
        for (std::size_t i = 0; i + 12 <= index.size(); i += 12) {
            std::int64_t width = le32_at(index, i), height = le32_at(index, i + 4);
            if (width <= 0 || height <= 0 || width * height > 0x7FFFFFFF / 3)
                continue;
            std::int64_t size = 54 + (3 * width + 3) / 4 * 4 * height;
            if ((total += size) > max_bytes)
                return false;
            expected.sizes[output_name("bmp", i / 12)] = std::uintmax_t(size);
        }
    }
    if (input.present[2] && input.present[3]) {
        const std::string &index = input.files[2], &data = input.files[3];
        std::int64_t data_size = std::int64_t(data.size());
        std::size_t count = index.size() / 4;
        for (std::size_t i = 0; i < count; ++i) {
            std::int64_t start = le32_at(index, 4 * i);
            if (start <= 0)
                continue;
            std::int64_t end = data_size;
            for (std::size_t j = i + 1; j < count; ++j)
                if (le32_at(index, 4 * j) > 0) {
                    end = le32_at(index, 4 * j);
                    break;
                }
            std::int64_t size = end > start ? end - start : 0;
            if ((total += size) > max_bytes)
                return false;
            std::string content(std::size_t(size), '\0');
            if (size > 0 && start < data_size)
                content.replace(0, std::size_t(std::min(end, data_size) - start), data, std::size_t(start),
                                std::size_t(std::min(end, data_size) - start));
            expected.sizes[output_name("png", i)] = std::uintmax_t(size);
            expected.png_contents[output_name("png", i)] = content;
        }
    }
    return true;
}
