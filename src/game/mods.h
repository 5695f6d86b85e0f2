// mods/ in the game's folder: mods a player installs, each a .zip file or a folder holding
// mod.json (see mod/mod.h), put into the game in the order of their names, a later one
// winning a picture over an earlier one, and the player's own edits in bmp/ and png/ over
// them all. A mod is checked against the game it was made for: each picture it holds
// names the hash of the game's entry it replaces (see pack/game_entries.h), and a mod
// with one that differs from the game's own was made for another version of the game.
//
// A picture of bmp/ or png/ is the player's own edit when it differs from the game's own
// entry and is not what a mod gives or once put there (see game/mods_record.h), nor the
// game's own of before its update (see game/edits.h).
#pragma once

#include "game/edits.h"
#include "game/mod_order.h"
#include "game/mods_record.h"
#include "pack/game_entries.h"
#include "pack/scan.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

extern const std::filesystem::path mods_folder;     // mods
extern const std::filesystem::path old_mods_folder; // mods/old: where replaced mods are kept, never read as mods

// A mod of mods/ as reading it found it: for the install's summary, the listing and the
// window.
struct found_mod {
    enum class standing {
        fits,            // it goes in as it is
        other_version,   // made for another version of the game: why says which pictures
        refused,         // it does not read as a mod: why says why
        second_version,  // it has the name of an earlier mod that is on: why names that mod
    };
    std::string file; // "mods/a.zip", as messages show it
    bool on = true;   // off in mods/order.txt
    std::string name, version, author;
    std::vector<picture_key> pictures;
    standing state = standing::fits;
    std::string why;
    std::size_t won_by_later = 0; // of its pictures, those a later mod that is on gives too
    bool checked = true; // false for pictures alone: no mod.json says which game they are for
};

// What the install packs after putting the mods together.
struct put_together {
    picture_files pictures;             // the player's own, and the pictures mods win
    mods_record record;                 // what the install records of its mods
    std::vector<found_mod> found;       // every mod of mods/, in the order they go in
    std::vector<std::string> conflicts; // "bmp/00007: mods/b.zip over mods/a.zip"
    std::vector<std::string> taken_as_mods; // the player's files that are a mod's pictures
    std::vector<std::string> of_earlier_versions; // the player's files that are the game's of before its update
    // Of each picture the mods that are on give, their files in order (the last wins), and
    // the pictures the player's own edit wins over them.
    std::map<picture_key, std::vector<std::string>> givers;
    std::set<picture_key> own_wins;
};

// A mod's lines in a list: "mods/a.zip: Blue sky 1.1, 12 pictures", then its first
// pictures below; with its state where with_state (the listing), "off" before one that is.
std::vector<std::string> lines_of(const found_mod &mod, bool with_state);

// The mods of mods/ in the order they go in, with their switches (see mod_order.h), as
// their names; none is read.
std::vector<ordered_mod> mods_in_order(reporter &report);

// Whether mods/ holds anything to be looked at.
bool has_mods_folder();

// Reads each mod of mods/ in turn, in the order of mods/order.txt (see mod_order.h),
// checks it against the game's own entries, and puts the pictures of the mods that are on
// where packing takes them (a folder of partial files beside the game, so that only one
// mod is held in memory at a time); then the player's own pictures on top, of those
// found, but the game's of before its update (see leave_out_earlier_versions). Installing (doing "install") reads the mods that are on and fails, before any of
// the game's files is touched, naming every one that is refused, made for another version
// or a second version of another, in a line each after one that says how many and how to
// get past. Doing anything else ("list the mods") reads every mod, off too, writes
// nothing, and gives each its state.
put_together put_mods_together(picture_files own, game_entries &game, const mods_record &history,
                               earlier_versions &earlier, const std::string &doing, reporter &report);

// The hash of the entry a picture of bmp/ or png/ makes, to tell the player's own edits
// from the game's entries and the mods' pictures.
std::uint64_t entry_hash_of_file(const numbered_file &file, mod_archive archive);

// Adds mods' zips to mods/, then runs install, all or none: each zip is read as a mod
// first (a folder is refused: it is to be zipped), every one refused is named, and none is
// added. A zip whose file name or mod.json name is that of a mod in mods/ takes its place:
// the old one is kept in mods/old/, and the new one takes its place and its switch in
// mods/order.txt. Where ask_first, or where a mod is replaced, it asks first, naming the
// game's folder and what each mod changes. When the install fails, everything added is
// taken back.
void add_mods_to_folder(const std::vector<std::filesystem::path> &zips, bool ask_first, reporter &report,
                        const std::function<void()> &install);

// Takes a mod out of mods/: its file or folder is kept in mods/old/ (never written over),
// and its line goes from mods/order.txt.
void take_out_of_mods(const std::string &name, reporter &report);

// Removes the partial files put_mods_together writes, and their folders when empty.
void clear_staged_pictures();
