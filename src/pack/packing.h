// The steps packing shares, whether into an output folder or into the game: finding the
// pictures, and packing them into the four partial files of an output.
#pragma once

#include "pack/output.h"
#include "pack/scan.h"
#include "pack/summary.h"

// The numbered files of bmp/ and png/, after one warning line for the others; a failure
// when there is none.
picture_files find_pictures(reporter &report);

// Packs the pictures into the output's four files, each archive on the layout of the
// game's own when one is given, else fresh, saying how far it is.
packed_archives pack_pictures(const picture_files &pictures, original_archive *image_archive,
                              original_archive *png_library, archive_output &output, reporter &report);

// A summary of what was packed, its headline, notes and next step left to fill in.
pack_summary summary_of(const packed_archives &packed, archive_output &output);
