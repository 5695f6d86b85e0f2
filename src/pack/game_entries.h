// The game's entries as a mod names them: by archive and number, each told by a hash of
// what the game shows, never by where it lies, so that an update that only moves entries
// leaves the mods made for them good.
//   an image    XXH3-64 of its width and height (little-endian 32-bit) and its words, as
//               unpacking reads them (bytes outside gx00.dat as zeros); an image too
//               large ever to unpack, by its width and height alone;
//   a PNG entry XXH3-64 of its bytes, which is the hash of the file unpacking writes.
// A hole, or a number past the last record or slot, has none.
#pragma once

#include "pack/images.h"
#include "pack/pngs.h"
#include "pack/scan.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

class game_entries {
public:
    // Opens the four archive files in a folder ("" for the working folder); a failure when
    // one is missing or cannot be read.
    explicit game_entries(const std::filesystem::path &folder);

    std::optional<std::uint64_t> image_hash(std::uint64_t number);
    // The record of an image: none for a hole or a number past the last record.
    std::optional<image_record> image_record_of(std::uint64_t number);
    std::optional<std::uint64_t> png_hash(std::uint64_t number);

    // An image's words as unpacking reads them (bytes outside gx00.dat as zeros), to show it
    // or write it as unpack_assets does; none for a hole, a number past the last record, or
    // an image too large ever to unpack.
    std::optional<picture> image_of(std::uint64_t number);
    // A PNG entry's bytes; none for a hole or a number past the last slot.
    std::optional<std::vector<unsigned char>> png_of(std::uint64_t number);
    // How many records and slots the index files hold, holes counted.
    std::uint64_t image_count() const;
    std::uint64_t png_count() const { return slots_.count(); }
    bool has_png(std::uint64_t number) const { return slots_.is_entry(number); }

private:
    original_archive images_, pngs_;
    slot_table slots_;
};

// The hash an image entry of these pixels has.
std::uint64_t image_hash_of(const picture &p);

// XXH3-64 of bytes: of a PNG file, the hash of the entry it makes.
std::uint64_t bytes_hash(const unsigned char *bytes, std::size_t size);
