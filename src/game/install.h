// Putting packed archives into the game and taking them out again, in the game's folder
// (the working directory), where its four archive files lie.
//
// The game's own files are kept in original/ (see originals.h) before the first install
// and never written over. Each install packs bmp/ and png/ on the layout of those
// originals, so what the game gets is its own files with the pictures that are there,
// and replaces the game's four files as one transaction (see transaction.h).
// original/last-install.txt records what the last install put in place, so that a game
// whose files are neither its own nor those (it was updated, or another tool changed
// them) is not touched until pack_assets --game-updated takes them as its own.
#pragma once

#include "format/report.h"
#include "game/mods.h"

#include <filesystem>
#include <vector>

// Each works in a game folder that the run holds and has set right (see operations.h).

// pack_assets --install. Says so, changes nothing and returns false when the game would get
// the files it has. Where ask_first (a double-click), it asks before it changes anything,
// naming the mods that go in and come out and how many of the player's pictures, and on
// no changes nothing.
bool install(reporter &report, bool ask_first = false);

// pack_assets --restore: the originals back into the game, all or none, each file that
// is not the game's own: one the last install put there, or one that is missing.
// original/ stays as it is. Returns false when the game has its own files already.
bool restore(reporter &report);

// What the game's files are: its own, the last install's (with its mods), changed from
// outside (an update?), or its own with no install made yet.
struct game_standing {
    enum kind { own, last_install, changed, no_install_yet } kind = own;
    std::vector<installed_mod> mods; // of the last install, where it is the game's
};

// The mods of mods/ as an install would take them, each with its state, and what the game
// holds now. Changes nothing.
struct mods_listing {
    put_together together;
    game_standing game;
};
mods_listing read_mods_listing(reporter &report);

// pack_assets --game-updated, after an update of the game (or a launcher's check of its
// files): each of the four that is neither the game's own nor what the last install put
// there becomes the game's own, as it is now, in original/; the others keep theirs.
// original/ as it was is kept first, whole, beside it (see keep_old_originals), and the
// records follow: the record of an install takes each file taken as what the install put
// there, and the record of the mods stays as it is, so that a mod's pictures left in bmp/
// never become the player's edits. One transaction. Returns false, changing nothing, when
// there is nothing to take.
bool take_updated_files(reporter &report);

// pack_assets --mods: the mods of mods/ in their order, what each changes, the pictures
// given more than once and which wins, and the mods the game holds now. Changes nothing.
void show_mods(reporter &report);

// Mods' zips dropped onto the program, or added in the window: into mods/ (see mods.h),
// then install(), asking first where ask_first.
void add_mods(const std::vector<std::filesystem::path> &zips, bool ask_first, reporter &report);
