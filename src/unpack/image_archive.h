// The image archive: "gx00.idx" lists images, "gx00.dat" holds their 5-6-5 pixels.
#pragma once

#include "format/colour.h" // expand_rgb565, the colour rule the conversion applies

// Writes every image of the archive in the working directory as bmp/NNNNN.bmp, a 24-bit
// BMP file. Needs a started Allegro with the colour depth set to 24.
void convert_image_archive();
