// The PNG library: "pnglib.idx" holds offsets into "pnglib.dat", which holds whole PNG files.
#pragma once

// Copies every entry of the library in the working directory, byte for byte, to
// png/NNNNN.png. Needs only Allegro's message facility.
void split_png_library();
