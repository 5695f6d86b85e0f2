// File access that both programs share: opening by path, 64-bit positions, and reading a
// byte range of an archive file by the formats' rule for bytes outside it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <system_error>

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

// What is at a path, a link not followed: file_type::not_found for nothing, none when it
// cannot be told.
std::filesystem::file_type type_of(const std::filesystem::path &path);

// Renames a file onto another name, replacing a file there (even a read-only one on
// Windows, whose reason for a refusal tells a file in use from others). On Windows the
// move is written through to the disk before it returns; elsewhere sync_folder makes it
// last.
std::error_code rename_file(const std::filesystem::path &from, const std::filesystem::path &to);

// Renames a file or folder onto a name that is free, and never over anything there: when
// something took the name meanwhile, it fails with std::errc::file_exists. Written through
// on Windows, as above.
std::error_code rename_to_free_name(const std::filesystem::path &from, const std::filesystem::path &to);

// Removes a file or a link (on Windows a read-only one too); never a folder.
std::error_code remove_file(const std::filesystem::path &path);

// Writes a folder's list of names through to the disk, so that the renames and removals
// in it outlast a power cut. Windows has no such call, and needs none after a move that
// was written through.
bool sync_folder(const std::filesystem::path &folder);

// Fills buffer with the count bytes that start at offset in a file of file_size bytes.
// Every byte outside the file (before its start or past its end) reads as zero, so bad
// offsets in an index never bring in stale or undefined data. False when a seek or a read
// fails: a failing disk is not a file of zeros. Bytes the file no longer has (it got
// shorter since it was measured) read as zero too; came_up_short, when given, tells.
bool read_range(std::FILE *file, std::int64_t file_size, std::int64_t offset,
                unsigned char *buffer, std::size_t count, bool *came_up_short = nullptr);
