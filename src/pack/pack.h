// pack_assets: rebuilds gx00.idx/gx00.dat and pnglib.idx/pnglib.dat from the bmp/ and
// png/ folders that unpack_assets writes.
#pragma once

#include <filesystem>

struct pack_options {
    std::filesystem::path output_folder = "repacked";
    bool fresh = false; // lay the archives out anew even where the game's archives are
};

// Packs bmp/ and png/ of the working directory into the four archive files in the output
// folder, which is made when missing: on the layout of the game's archives when they lie
// in the working directory, else (or when asked to) in a fresh compact one. Returns 0
// after a summary line on standard output, or 1 after one line on standard error saying
// what could not be packed; then nothing was written.
int pack_assets(const pack_options &options);
