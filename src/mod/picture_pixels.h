// The bound on a mod's picture's pixels (see mod.h), by the size its header gives, before
// anything decodes it.
#pragma once

#include "mod/mod.h"

#include <string>
#include <vector>

// Refuses (see entries.h) a picture whose header gives more pixels than a mod's picture
// may have: a BMP for gx00, a PNG for pnglib. One whose header gives no size is left to
// its decoder.
void check_picture_pixels(const std::string &name, mod_archive archive, const std::vector<unsigned char> &bytes);
