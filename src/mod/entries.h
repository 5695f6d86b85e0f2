// What the mod reader's two sources, a zip in memory and a folder, share: the list of
// entries a mod holds and the rules every entry keeps, whichever source it comes from.
#pragma once

#include "mod/mod.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// A refusal, thrown where it is found and caught at the reader's entry.
struct mod_refusal {
    std::string reason;
};

[[noreturn]] void refuse(std::string reason);

struct mod_entry {
    std::string name;            // "bmp/00007.bmp"; a folder's ends in '/'
    std::uint64_t declared_size; // what the zip or the file system says it holds
};

// Reads the entry at an index of the list, refusing when more than limit bytes come
// (limit is its declared size) or fewer.
using entry_reader = std::function<std::vector<unsigned char>(std::size_t index, std::uint64_t limit)>;

// Refuses a list of more entries than a mod may hold; count is how many were found so far.
void check_entry_count(std::uint64_t count);

// Refuses a name no mod may hold, naming it by its place in the list: empty, with a
// control character, a backslash, a ".." part, or absolute.
void check_entry_name(const std::string &name, std::size_t index);

struct picture_name {
    mod_archive archive;
    int number;
};

// The picture a name is ("bmp/00007.bmp": gx00 7, "png/00003.png": pnglib 3), or none.
std::optional<picture_name> picture_of_name(const std::string &name);

// Reads a whole mod from the list of its entries, every rule checked, into result.
void read_mod_entries(const std::vector<mod_entry> &entries, const entry_reader &read, mod &result);

// Runs a reading, giving true, or false with the reason it was refused and result left
// empty. Memory that cannot be had is a refusal too.
bool catch_refusal(const std::function<void(mod &)> &reading, mod &result, std::string &refusal);
