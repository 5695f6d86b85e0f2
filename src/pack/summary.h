// What pack_assets tells its user when it is done, in lines that fit
// an 80-column console: what it did, per archive the entries kept, changed and added with
// the numbers of the first of them, the files, and the next step in one line.
#pragma once

#include "format/archive_format.h"
#include "pack/output.h"

#include <cstdint>
#include <string>
#include <vector>

struct pack_summary {
    std::string heading;                     // "Packed into repacked, keeping the layout of the game's archives:"
    packed_archives packed;
    std::int64_t sizes[4] = {};              // of gx00.idx, gx00.dat, pnglib.idx, pnglib.dat
    std::vector<std::string> backups;        // the names of the backups kept
    std::vector<std::string> notes;          // lines of their own below the files
    std::string next_step;                   // the last line, or nothing
};

void say_summary(const pack_summary &summary, reporter &report);

// "bmp/00002: 320 × 240, the game's is 640 × 480"
std::string other_size_line(std::uint64_t number, std::int32_t width, std::int32_t height, const image_record &game);
