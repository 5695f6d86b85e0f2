// File access that both programs share: opening by path, 64-bit positions, and reading a
// byte range of an archive file by the formats' rule for bytes outside it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>

// Opens a file with an fopen mode. The path reaches the system with all its characters,
// whatever script they are in and whatever code page Windows runs with.
std::FILE *open_file(const std::filesystem::path &path, const char *mode);

// Size in bytes: seek to the end, take the position, seek back to the start; -1 when a
// seek fails.
std::int64_t measure_file(std::FILE *file);

// Positions the stream at an absolute byte offset, with 64-bit offsets on every platform.
bool seek_to(std::FILE *file, std::int64_t offset);
std::int64_t position_of(std::FILE *file);

// Writes what the stream holds through to the disk, so that a file renamed into place
// afterwards is whole there even if the system stops; false when that fails.
bool flush_to_disk(std::FILE *file);

// Fills buffer with the count bytes that start at offset in a file of file_size bytes.
// Every byte outside the file (before its start or past its end) reads as zero, so bad
// offsets in an index never bring in stale or undefined data. False when a seek or a read
// fails: a failing disk is not a file of zeros. Bytes the file no longer has (it got
// shorter since it was measured) read as zero too; came_up_short, when given, tells.
bool read_range(std::FILE *file, std::int64_t file_size, std::int64_t offset,
                unsigned char *buffer, std::size_t count, bool *came_up_short = nullptr);
