// Helpers shared by both conversions: little-endian integers, reading a byte range of an
// archive file, naming output files, and the one message the program ever shows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Little-endian fixed-width integers, as both index files and the pixel words store them.
inline std::uint16_t read_le16(const unsigned char *bytes)
{
    return static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
}

inline std::int32_t read_le32(const unsigned char *bytes)
{
    std::uint32_t value = std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 |
                          std::uint32_t(bytes[2]) << 16 | std::uint32_t(bytes[3]) << 24;
    return static_cast<std::int32_t>(value);
}

inline void append_le32(std::vector<unsigned char> &out, std::int32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<unsigned char>(std::uint32_t(value) >> shift));
}

// Opens an archive file for reading and update ("r+b"), so that a file that may not be
// written is refused like a missing one. On failure shows "Could not open NAME" and
// returns NULL.
std::FILE *open_archive_file(const char *name);

// Size in bytes: seek to the end, take the position, seek back to the start.
std::int64_t measure_file(std::FILE *file);

// Positions the stream at an absolute byte offset, with 64-bit offsets on every platform.
bool seek_to(std::FILE *file, std::int64_t offset);

// Fills buffer with the count bytes that start at offset in a file of file_size bytes.
// Every byte outside the file (before its start or past its end) reads as zero, so bad
// offsets in an index never bring in stale or undefined data.
void read_range(std::FILE *file, std::int64_t file_size, std::int64_t offset,
                unsigned char *buffer, std::size_t count);

// An output file is whole or absent. It is written under a partial name beside its final
// one and renamed onto the final name only once complete, so a failed write (a full disk,
// say) never leaves a broken file nor spoils the file of an earlier run, and a link
// planted at the final name is replaced, not written through.
//
// The final name is the entry's position in its index as at least five decimal digits:
// "bmp/00007.bmp". The partial name keeps the extension, by which Allegro picks its
// writer, and carries a mark no output name has: "bmp/00007.partial.bmp".
struct output_file {
    std::string final_name, partial_name;
};

// Removes the partial files that a killed run left in an output folder, and any link
// planted at a partial name, so that nothing is written through one. Run once per
// folder before writing to it. Only the program's own partial names are taken (five or
// more digits, ".partial.", the folder's extension), and only files and links: whatever
// else the folder holds is the user's.
void clear_partial_files(const char *folder, const char *extension);

// The names of the output file of the entry at a position, e.g. name_output("bmp", 7, "bmp").
output_file name_output(const char *folder, std::uint64_t position, const char *extension);

// The partial name for any final name with an extension: "out/gx00.idx" is written as
// "out/gx00.partial.idx".
output_file name_partial(const std::string &final_name);

// Renames the partial file onto the final name when it is complete; removes it otherwise.
void end_output(const output_file &output, bool complete);
