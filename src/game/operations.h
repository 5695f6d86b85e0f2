// The operations of pack_assets, which its console and the mods window run alike. Each
// works in the game's folder (the working directory), tells whoever runs it what it does
// through a reporter, and fails with one reason (format/failure.h), caught at the top of
// each program. Each holds the folder's lock for its run and first sets right what an
// interrupted run left there (see transaction.h); a failure after such a recovery says
// "nothing else was changed" where it would say "nothing was changed".
#pragma once

#include "format/report.h"
#include "game/make_mod.h"
#include "pack/output.h"

#include <filesystem>
#include <string>

struct pack_options {
    std::filesystem::path output_folder = "repacked";
    bool fresh = false; // lay the archives out anew even where the game's archives are
};

// pack_assets [--fresh] [FOLDER]: bmp/ and png/ packed into the four archive files in the
// folder, which is made when missing: on the layout of the game's archives when they lie
// in the working directory, else (or when asked to) in a fresh compact one. Returns what
// was packed.
packed_archives pack_into_folder(const pack_options &options, reporter &report);

// pack_assets --install (see install.h). Returns whether the game's files changed.
bool install_into_game(reporter &report);

// pack_assets --restore (see install.h). Returns whether the game's files changed.
bool restore_game(reporter &report);

// pack_assets --game-updated (see install.h). Returns whether original/ changed.
bool take_updated_game_files(reporter &report);

// pack_assets --mods: the mods and what the game holds; changes nothing but a recovery.
void list_game_mods(reporter &report);

// pack_assets --make-mod NAME (see make_mod.h). Returns the zip made.
std::filesystem::path make_mod_zip(const mod_options &options, reporter &report);

// A mod's zip added to mods/ and installed (see mods.h).
void add_mod_to_game(const std::filesystem::path &zip, reporter &report);

// What is wrong with a mod's name (which names its zip), version or author; empty when
// nothing is.
std::string check_mod_options(const mod_options &options);

// Whether the working directory holds the game's four archive files.
bool in_game_folder();
