// pack_assets --make-mod NAME, in the game's folder: the player's edits as a mod to share,
// NAME.zip, holding the pictures of bmp/ and png/ that differ from the game's own (those in
// original/ where an install kept them) and mod.json, which says for each what it replaces
// (see mod/mod.h and pack/game_entries.h).
#pragma once

#include "format/report.h"

#include <filesystem>
#include <string>

struct mod_options {
    std::string name, version, author; // version and author may be empty
    std::filesystem::path zip;         // where to write it: NAME.zip in the game's folder where empty
};

// What is wrong with a mod's name (which names its zip file too), version or author;
// empty when nothing is.
std::string mod_options_problem(const mod_options &options);

// Writes NAME.zip whole or not at all, never over a file there, and says what it holds;
// returns its name. A failure when no picture differs, or a picture cannot be read. In a
// game folder the run holds and has set right (see operations.h).
std::filesystem::path make_mod(const mod_options &options, reporter &report);
