// pack_assets: rebuilds gx00.idx/gx00.dat and pnglib.idx/pnglib.dat from the bmp/ and
// png/ folders that unpack_assets writes, and puts them into the game when asked.
#pragma once

#include <filesystem>
#include <string>

enum class pack_mode {
    pack,    // into the output folder
    install, // into the game, its own files kept in original/ first
    restore, // the game's own files back from original/
    make_mod, // the pictures that differ from the game's own into a mod's zip
    mods,     // the mods of mods/ and those the game holds, listed
    add_mod,  // a mod's zip into mods/, then install
};

struct mod_options {
    std::string name, version, author; // version and author may be empty
};

struct pack_options {
    std::filesystem::path output_folder = "repacked";
    bool fresh = false; // lay the archives out anew even where the game's archives are
    pack_mode mode = pack_mode::pack;
    mod_options mod; // for make_mod
    std::filesystem::path mod_zip; // for add_mod
};

// What is wrong with a mod's name (which names its zip), version or author; empty when
// nothing is.
std::string check_mod_options(const mod_options &options);

// Runs pack_assets as the options say, in the working directory. Packing writes the four
// archive files into the output folder, which is made when missing: on the layout of the
// game's archives when they lie in the working directory, else (or when asked to) in a
// fresh compact one. Returns 0 after a summary on standard output, or 1 after one line on
// standard error saying what could not be done; then nothing was changed.
int pack_assets(const pack_options &options);

// Whether the working directory holds the game's four archive files.
bool in_game_folder();
