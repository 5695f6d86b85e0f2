// pack_assets --make-mod NAME, in the game's folder: the player's edits as a mod to share,
// NAME.zip, holding the pictures of bmp/ and png/ that differ from the game's own (those in
// original/ where an install kept them) and mod.json, which says for each what it replaces
// (see mod/mod.h and pack/game_entries.h).
#pragma once

#include "pack/pack.h"

#include <string>

// What is wrong with a mod's name (which names its zip file too), version or author;
// empty when nothing is.
std::string mod_options_problem(const mod_options &options);

// Writes NAME.zip whole or not at all, never over a file there, and says what it holds.
// A failure when no picture differs, or a picture cannot be read.
void make_mod(const mod_options &options);
