// Helpers shared by both conversions: little-endian integers, reading a byte range of an
// archive file, naming output files, and the one message the program ever shows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// Little-endian fixed-width integers, as both index files and the pixel words store them.
std::uint16_t read_le16(const unsigned char *bytes);
std::int32_t read_le32(const unsigned char *bytes);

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

// The output file for an entry: its position in the index, as at least five decimal
// digits, in the given folder, e.g. output_name("bmp", 7, "bmp") is "bmp/00007.bmp".
std::string output_name(const char *folder, std::uint64_t position, const char *extension);
