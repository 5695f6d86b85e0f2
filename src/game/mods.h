// mods/ in the game's folder: mods a player installs, each a .zip file or a folder holding
// mod.json (see mod/mod.h), put into the game in the order of their names, a later one
// winning a picture over an earlier one, and the player's own edits in bmp/ and png/ over
// them all. A mod is checked against the game it was made for: each picture it holds
// names the hash of the game's entry it replaces (see pack/game_entries.h), and a mod
// with one that differs from the game's own was made for another version of the game.
//
// A picture of bmp/ or png/ is the player's own edit when it differs from the game's own
// entry and is not what a mod gives or once put there (see game/mods_record.h).
#pragma once

#include "game/mods_record.h"
#include "pack/game_entries.h"
#include "pack/scan.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

extern const std::filesystem::path mods_folder; // mods

// What the install packs after putting the mods together.
struct put_together {
    picture_files pictures;             // the player's own, and the pictures mods win
    mods_record record;                 // what the install records of its mods
    std::vector<std::string> mods;      // "mods/a.zip: Blue sky 1.1, 12 pictures"
    std::vector<std::string> conflicts; // "bmp/00007: mods/b.zip over mods/a.zip"
    std::vector<std::string> taken_as_mods; // the player's files that are a mod's pictures
};

// Whether mods/ holds anything to be looked at.
bool has_mods_folder();

// Reads each mod of mods/ in turn, checks it against the game's own entries, and puts the
// pictures it wins where packing takes them (a folder of partial files beside the game,
// so that only one mod is held in memory at a time); then the player's own pictures on
// top, of those found. Installing (doing "install") fails naming a mod that is refused or
// made for another version, before any of the game's files is touched. Doing anything
// else ("list the mods") writes nothing and names such a mod in the list of mods with
// its reason.
put_together put_mods_together(const picture_files &own, game_entries &game, const mods_record &history,
                               const std::string &doing, reporter &report);

// The hash of the entry a picture of bmp/ or png/ makes, to tell the player's own edits
// from the game's entries and the mods' pictures.
std::uint64_t entry_hash_of_file(const numbered_file &file, mod_archive archive);

// Adds a mod's zip to mods/ (a file there of its name must be the same) once it reads as a
// mod, then runs install; when that fails, takes the copy out again.
void add_mod_to_folder(const std::filesystem::path &zip, const std::function<void()> &install);

// Removes the partial files put_mods_together writes, and their folders when empty.
void clear_staged_pictures();
