// The image archive that pack_assets writes: gx00.idx and gx00.dat from bmp/NNNNN.bmp.
#pragma once

#include "pack/bmp_reader.h"
#include "pack/output.h"
#include "pack/scan.h"

#include <cstdint>
#include <filesystem>
#include <vector>

// Packs the pictures, one decoded at a time, each pixel as the 5-6-5 word whose expansion
// is nearest.
//
// On the game's archive (original not null) its layout is kept: a record whose picture
// is missing or unchanged (its words are those the record gives) keeps its 12 bytes and
// its words stay where they are, so with no edit both files come out as they were. An
// edited picture changes its own record only; its words go where its old ones were when
// they fit there and no other record uses those bytes, else at the first place at or
// after the end of the data that no record reads. A picture at a hole or past the last
// record is added there.
//
// Without one (fresh), the records follow the numbers, missing ones becoming holes, and
// the words lie back to back in record order, identical images stored once.
entry_counts pack_images(const std::vector<numbered_file> &files, const original_archive *original,
                         output_stream &index, output_stream &data, packing_report &report);

// A picture as the image archive holds it.
struct picture {
    std::int32_t width, height;
    std::vector<unsigned char> words; // little-endian 5-6-5, top row first
};

// Pixels as the nearest words.
picture words_of(const rgb_image &image);

// A BMP file's pixels as the nearest words; a failure that names the file when it cannot
// be read.
picture read_picture(const std::filesystem::path &path);
