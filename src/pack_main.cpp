// pack_assets [FOLDER]: the way back from unpack_assets, for modders. Packs bmp/ and png/
// of the working directory into gx00.idx, gx00.dat, pnglib.idx and pnglib.dat in FOLDER
// (default "repacked"), never over the originals.
#include "repack.h"

#include <allegro.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

static const char usage[] =
    "usage: pack_assets [FOLDER]\n"
    "       pack_assets --help | --version\n"
    "Packs bmp/NNNNN.bmp and png/NNNNN.png of the working directory (as unpack_assets\n"
    "writes them, the number being the entry's position) into gx00.idx, gx00.dat,\n"
    "pnglib.idx and pnglib.dat in FOLDER, \"repacked\" by default, which is created when\n"
    "missing. Any BMP file Allegro reads is taken; each pixel becomes the nearest 5-6-5\n"
    "colour, so unedited pictures give back exactly the words they came from. Missing\n"
    "numbers become holes.\n"
    "It never writes over the game's own archives: it will not write into the working\n"
    "directory nor into a folder that holds bmp/ or png/, and an archive file it replaces\n"
    "in FOLDER is first kept as NAME.bak, unless there is a NAME.bak already.\n"
    "Exit status 0 on success, 1 when something cannot be packed (then nothing is\n"
    "written), 2 for wrong arguments.\n";

int main(int argc, char **argv)
{
    if (argc > 1 && (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h"))) {
        std::fputs(usage, stdout);
        return 0;
    }
    if (argc > 1 && !std::strcmp(argv[1], "--version")) {
        std::puts("pack_assets " UNPACK_ASSETS_VERSION);
        return 0;
    }
    if (argc > 2 || (argc == 2 && argv[1][0] == '-')) {
        std::fputs(usage, stderr);
        return 2;
    }
    // Packing needs no display: memory bitmaps and the BMP reader only.
    if (install_allegro(SYSTEM_NONE, &errno, std::atexit) != 0) {
        std::fprintf(stderr, "pack_assets: cannot start Allegro\n");
        return 1;
    }
    set_color_depth(24);
    set_color_conversion(COLORCONV_TOTAL);
    return pack_assets(argc == 2 ? argv[1] : "repacked");
}
END_OF_MAIN()
