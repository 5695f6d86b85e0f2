// What the game's files are, told by size and hash: the records kept in original/ and
// the digests they are compared with.
//
// A record is a text file of a line a file, "gx00.idx SIZE HASH", the size in bytes and
// the hash XXH3-64 in hex, lines starting with '#' being comments:
//   original/originals.txt     the game's own files, as they were kept in original/
//   original/last-install.txt  what the last pack_assets --install put into the game
// A hash tells that a file changed, which is all it is for: it guards against no one.
#pragma once

#include "format/report.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

extern const std::filesystem::path originals_folder;   // original
extern const std::filesystem::path originals_record;   // original/originals.txt
extern const std::filesystem::path last_install_record; // original/last-install.txt
extern const std::filesystem::path mods_record_path;    // original/installed-mods.txt (see mods_record.h)

struct digest {
    std::int64_t size = -1; // -1: there is no such file
    std::uint64_t hash = 0;
    bool present() const { return size >= 0; }
    bool operator==(const digest &other) const { return size == other.size && hash == other.hash; }
    bool operator!=(const digest &other) const { return !(*this == other); }
};
using digests = std::array<digest, 4>; // of gx00.idx, gx00.dat, pnglib.idx, pnglib.dat

// A file's digest, counting the bytes hashed where asked; none when there is no file at the
// path. A file that cannot be read is a failure that names it.
digest digest_of(const std::filesystem::path &path, byte_count *progress = nullptr);

// The four archive files in a folder ("" for the game's own), saying how far the hashing
// is as step where a reporter is given.
digests digests_in(const std::filesystem::path &folder, reporter *report = nullptr, const std::string &step = "");

// A record's text: a comment line, then the four files.
std::string record_text(const std::string &comment, const digests &files);

// The text of original/last-install.txt for the files an install puts into the game.
std::string last_install_text(const digests &installed);

// The record a text holds, or nothing where it does not read as one record_text writes.
std::optional<digests> parse_record(const std::string &text);

// The record at a path; nothing where there is none, or where what is there does not read
// as a record (other names, a line more or less, a size below zero). A record that cannot
// be read is a failure that names it: it is not taken for none.
std::optional<digests> read_record(const std::filesystem::path &path);

// Writes a small text file at a partial name, through to the disk; a failure removes it
// and names what failed.
void write_partial_text(const std::filesystem::path &partial, const std::string &text);

// Writes a small text file whole or not at all: under its partial name, through to the
// disk, then renamed onto its name, the rename written through too. A failure removes
// the partial file and names what failed.
void write_text_file(const std::filesystem::path &path, const std::string &text);

// The partial name of a file: "gx00.partial.idx" for "gx00.idx".
std::filesystem::path partial_of(const std::filesystem::path &path);

// Removes a file or a link, never a folder, which is the user's; what cannot be removed
// stays.
void remove_if_file(const std::filesystem::path &path);

// Gives a new file the permissions of the file it stands in for, so that a read-only game
// file stays read-only; where the system keeps none (a FAT drive), it stays as it is.
void keep_mode(const std::filesystem::path &of, const std::filesystem::path &onto);
