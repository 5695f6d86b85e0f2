// unpack_assets: converts the game's image archive to BMP files and splits its PNG library,
// both from the working directory. No arguments, exit status 0.
#include "image_archive.h"
#include "png_library.h"

#include <allegro.h>

#include <cerrno>
#include <cstdlib>

// Without a display Allegro's automatic start-up fails on Linux; the display-less system
// driver still gives memory bitmaps, the BMP writer and messages on standard output.
static bool start_library()
{
    if (allegro_init() == 0)
        return true;
    return install_allegro(SYSTEM_NONE, &errno, std::atexit) == 0;
}

int main(int, char **)
{
    bool started = start_library();
    set_color_depth(24);
    if (started)
        convert_image_archive();
    split_png_library();
    return 0;
}
END_OF_MAIN()
