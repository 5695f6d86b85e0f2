// pack_assets: rebuilds gx00.idx/gx00.dat and pnglib.idx/pnglib.dat from the bmp/ and
// png/ folders that unpack_assets writes.
#pragma once

#include <cstdint>
#include <string>

// The pixel word whose expansion (expand_rgb565) is nearest to the colour, component by
// component, ties going to the lower value; so a colour that came from a word gives that
// word back.
std::uint16_t nearest_rgb565(int red, int green, int blue);

// Packs bmp/ and png/ of the working directory into the four archive files in
// output_folder, which is created when missing. Returns 0, or 1 after one line on
// standard error saying what could not be packed; then nothing was written.
int pack_assets(const std::string &output_folder);
