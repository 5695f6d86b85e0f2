// The pictures pack_assets packs: the files of bmp/ and png/ in the working directory
// that are named as unpack_assets names them, in the order of their numbers.
#pragma once

#include "format/input.h"
#include "format/report.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

// Kept as a short name rather than a path: a path holds its parts on the heap, and a game
// has tens of thousands of pictures.
struct numbered_file {
    std::uint64_t number;
    const char *folder;  // "bmp" or "png"
    std::string name;    // as found there, such as "00012.bmp"
    std::string shown;   // what messages call it, where not its path: a mod's picture
    std::filesystem::path path() const { return std::filesystem::path(folder) / name; }
};

struct picture_files {
    std::vector<numbered_file> bmp, png;     // each sorted by number
    std::vector<std::string> passed_over;    // files there under other names
    std::vector<std::string> not_files;      // numbered names that are no files: "bmp/00003.bmp (a folder)"
};

// Lists both folders. A missing folder holds nothing; one that cannot be read, two files
// for one number, or a number past what an index can hold is a failure.
picture_files scan_picture_folders();

// An archive of the game in the working directory, whose layout packing keeps.
struct original_archive {
    std::unique_ptr<input_file> index, data;
};

// Opens the two files of an archive in the working directory for reading. False when
// neither is there; a failure when only one is, or one cannot be read.
bool open_original(const std::filesystem::path &index_name, const std::filesystem::path &data_name,
                   original_archive &archive);

// One warning line for what is not packed, so that an edit saved under another name, or
// a picture that is no file, does not go unseen.
void warn_of_passed_over(const picture_files &found, reporter &report);
