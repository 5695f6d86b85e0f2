// The names of output files, which unpack_assets writes and pack_assets reads back.
//
// An entry's file is named by its position in its index as five or more decimal digits,
// then its folder's extension: "bmp/00007.bmp", "png/123456.png". While a file is being
// written it has a partial name beside its final one, which keeps the extension (Allegro
// picks its writer by it) and carries a mark no output name has: "bmp/00007.partial.bmp".
#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct output_file {
    std::string final_name, partial_name;
};

// The names of the output file of the entry at a position: name_output("bmp", 7, "bmp").
output_file name_output(const char *folder, std::uint64_t position, const char *extension);

// The partial name for any final name with an extension: "out/gx00.idx" is written as
// "out/gx00.partial.idx".
output_file name_partial(const std::string &final_name);

// The entry number that a file name without folder gives ("00007.bmp" and "00007.BMP" give
// 7 for extension "bmp"), or nothing when it is not an output name. A number too large
// for 64 bits gives the largest one.
std::optional<std::uint64_t> entry_number(const std::string &file_name, const char *extension);

// Whether a file name without folder is a partial name of the folder's extension, as a
// killed run leaves them: "00007.partial.bmp", in exactly that case.
bool is_partial_name(const std::string &file_name, const char *extension);
