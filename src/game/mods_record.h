// original/installed-mods.txt: what the mods of mods/ put into the game at the last
// install, replaced with the game's files in the same transaction. Text, a line each,
// fields separated by tabs:
//   # ...                                               comments, passed over
//   mod <TAB> mods/a.zip <TAB> HASH <TAB> NAME <TAB> VERSION
//                           a mod the install put in, in order: its file in mods/, the
//                           XXH3-64 of that file (of mod.json for a folder), its name
//                           and version (empty when it has none)
//   picture <TAB> gx00 <TAB> 7 <TAB> HASH
//                           an entry (see pack/game_entries.h) that a mod put into the
//                           game at this install or an earlier one
// The pictures are kept from install to install: a player who unpacks the game while a
// mod is in it gets that mod's pictures in bmp/ and png/, and they must never become the
// player's own edits, which would keep the mod in the game after it was taken out.
#pragma once

#include "game/records.h"
#include "mod/mod.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

struct installed_mod {
    std::string file;  // "mods/a.zip", as messages show it
    std::uint64_t hash = 0;
    std::string name, version;
    bool operator==(const installed_mod &other) const
    {
        return file == other.file && hash == other.hash && name == other.name && version == other.version;
    }
};

using picture_key = std::pair<mod_archive, int>; // archive, number

struct mods_record {
    std::vector<installed_mod> mods;
    std::map<picture_key, std::set<std::uint64_t>> put; // entries mods put there
    bool operator==(const mods_record &other) const { return mods == other.mods && put == other.put; }
};

std::string mods_record_text(const mods_record &record);

// The record a text holds, or nothing where it does not read as one mods_record_text
// writes.
std::optional<mods_record> parse_mods_record(const std::string &text);

// The record of the last install: empty where there is none; a failure, for doing
// ("install"), where one is there and does not read as a record.
mods_record read_mods_record(const std::string &doing);
