// The operations of pack_assets, which its console and the mods window run alike. Each
// works in the game's folder (the working directory), tells whoever runs it what it does
// through a reporter, and fails with one reason (format/failure.h), caught at the top of
// each program. Each holds the folder's lock for its run and first sets right what an
// interrupted run left there (see transaction.h); a failure after such a recovery says
// "nothing else was changed" where it would say "nothing was changed".
#pragma once

#include "format/report.h"
#include "game/install.h"
#include "game/edits.h"
#include "game/make_mod.h"
#include "game/mod_order.h"
#include "pack/output.h"

#include <filesystem>
#include <string>
#include <vector>

struct pack_options {
    std::filesystem::path output_folder = "repacked";
    bool fresh = false; // lay the archives out anew even where the game's archives are
};

// pack_assets [--fresh] [FOLDER]: bmp/ and png/ packed into the four archive files in the
// folder, which is made when missing: on the layout of the game's archives when they lie
// in the working directory, else (or when asked to) in a fresh compact one. Returns what
// was packed.
packed_archives pack_into_folder(const pack_options &options, reporter &report);

// pack_assets --install (see install.h), asking first where ask_first (a double-click).
// Returns whether the game's files changed.
bool install_into_game(reporter &report, bool ask_first = false);

// pack_assets --restore (see install.h). Returns whether the game's files changed.
bool restore_game(reporter &report);

// pack_assets --game-updated (see install.h). Returns whether original/ changed.
bool take_updated_game_files(reporter &report);

// pack_assets --mods: the mods and what the game holds; changes nothing but a recovery.
void list_game_mods(reporter &report);

// The same for the window: every mod with its state, who gives each picture, and what the
// game holds (see install.h).
mods_listing read_game_mods(reporter &report);

// pack_assets --make-mod NAME (see make_mod.h). Returns the zip made.
std::filesystem::path make_mod_zip(const mod_options &options, reporter &report);

// Mods' zips added to mods/ and installed, all or none (see mods.h), asking first where
// ask_first (a drop onto the program). A failure where the working directory is no game's
// folder.
void add_mods_to_game(const std::vector<std::filesystem::path> &zips, bool ask_first, reporter &report);

// The window's own: the player's edits in bmp/ and png/ (see edits.h); one picture of the
// game's own (from original/ where kept) in bmp/ or png/ to be edited, returning its file;
// an unpack that keeps the player's edits first; the order and switches of the mods
// written to mods/order.txt; and a mod taken out, kept in mods/old/, its line of
// mods/order.txt gone.
players_edits read_players_edits(reporter &report);
std::filesystem::path write_picture_to_edit(mod_archive archive, std::uint64_t number, reporter &report);
void unpack_game_pictures(const std::filesystem::path &unpacker, reporter &report);
void set_mod_order(const std::vector<ordered_mod> &mods, reporter &report);
void take_mod_out(const std::string &name, reporter &report);

// What is wrong with a mod's name (which names its zip), version or author; empty when
// nothing is.
std::string check_mod_options(const mod_options &options);

// Whether the working directory holds the game's four archive files.
bool in_game_folder();

// Whether it is a game folder where mods are installed: one with mods/, or whose files are
// what the last install put there.
bool has_mods_or_an_install();
