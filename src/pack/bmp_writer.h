// A picture of the image archive as the BMP file unpack_assets writes of it, byte for byte:
// what Allegro's BMP writer makes of a 24-bit bitmap. A 14-byte file header and a 40-byte
// information header (2834 pixels a metre both ways, no palette), then the rows bottom-up,
// each pixel blue, green, red as the colour rule widens its word, each row padded with
// zeros to a multiple of 4 bytes. For the window, which writes one picture to be edited
// without Allegro.
#pragma once

#include "pack/images.h"

#include <vector>

std::vector<unsigned char> bmp_file_of(const picture &p);
