// pack_assets [FOLDER]: the way back from unpack_assets, for modders. Packs bmp/ and png/
// of the working directory into gx00.idx, gx00.dat, pnglib.idx and pnglib.dat in FOLDER
// (default "repacked"), never over the game's own archives.
#include "repack.h"

#include <cstdio>
#include <cstring>
#include <string>

static const char usage[] =
    "usage: pack_assets [FOLDER]\n"
    "       pack_assets --help | --version\n"
    "Packs bmp/NNNNN.bmp and png/NNNNN.png of the working directory (as unpack_assets\n"
    "writes them, the number being the entry's position; the extension in any case) into\n"
    "gx00.idx, gx00.dat, pnglib.idx and pnglib.dat in FOLDER, \"repacked\" by default,\n"
    "which is created when missing. BMP files as image editors save them are taken (1, 4,\n"
    "8, 16, 24 and 32 bits a pixel, any header version, rows either way up); each pixel\n"
    "becomes the nearest 5-6-5 colour, so unedited pictures give back exactly the words\n"
    "they came from. Missing numbers become holes; files with other names are listed.\n"
    "It never writes over the game's own archives: it will not write into the working\n"
    "directory nor into a folder that holds bmp/ or png/, and an archive file it replaces\n"
    "in FOLDER is first kept as NAME.bak, unless there is a NAME.bak already.\n"
    "Exit status: 0 when packed; 1 when something cannot be packed (then nothing is\n"
    "written; the reason is on standard error); 2 for wrong arguments.\n";

// Says what is wrong with the arguments, then how to call the program.
static int wrong_arguments(const std::string &what)
{
    std::fprintf(stderr, "pack_assets: %s\n%s", what.c_str(), usage);
    return 2;
}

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
    if (argc > 2)
        return wrong_arguments("one folder at most, but " + std::to_string(argc - 1) + " arguments were given");
    if (argc == 2 && argv[1][0] == '-')
        return wrong_arguments(std::string("unknown option ") + argv[1]);
    return pack_assets(argc == 2 ? argv[1] : "repacked");
}
