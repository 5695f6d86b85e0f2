// unpack_assets: converts the game's image archive to BMP files and splits its PNG library,
// both from the working directory. No arguments, exit status 0.
#include "unpack/image_archive.h"
#include "unpack/png_library.h"

#include <allegro.h>

#include <cerrno>
#include <cstdlib>
#include <new>

// Without a display Allegro's automatic start-up fails on Linux; the display-less system
// driver still gives memory bitmaps, the BMP writer and messages on standard output.
static bool start_library()
{
    if (allegro_init() == 0)
        return true;
    return install_allegro(SYSTEM_NONE, &errno, std::atexit) == 0;
}

// The conversions take their large buffers without throwing and end quietly when one
// cannot be had; a small allocation that still fails (a file name, a folder listing) ends
// its conversion here, and the run goes on to exit 0.
static void run_conversion(void (*conversion)())
{
    try {
        conversion();
    } catch (const std::bad_alloc &) {
    }
}

int main(int, char **)
{
    bool started = start_library();
    set_color_depth(24);
    if (started)
        run_conversion(convert_image_archive);
    run_conversion(split_png_library);
    return 0;
}
END_OF_MAIN()
