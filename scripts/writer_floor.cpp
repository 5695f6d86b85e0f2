// writer_floor: the least any converter built on Allegro 4 can do for the image archive.
// It reads only gx00.idx and saves a bitmap of every record's size with Allegro's BMP
// writer, reading no pixel. The benchmark times it beside unpack_assets.
#include <allegro.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

int main(int, char **)
{
    if (allegro_init() != 0 && install_allegro(SYSTEM_NONE, &errno, std::atexit) != 0)
        return 1;
    set_color_depth(24);
    std::FILE *index = std::fopen("gx00.idx", "rb");
    if (!index)
        return 1;
    unsigned char record[12];
    for (unsigned long position = 0; std::fread(record, 1, 12, index) == 12; ++position) {
        std::int32_t width = record[0] | record[1] << 8 | record[2] << 16 | record[3] << 24;
        std::int32_t height = record[4] | record[5] << 8 | record[6] << 16 | record[7] << 24;
        if (width <= 0 || height <= 0)
            continue;
        BITMAP *bitmap = create_bitmap(width, height);
        char name[32];
        std::snprintf(name, sizeof name, "bmp/%05lu.bmp", position);
        save_bitmap(name, bitmap, nullptr);
        destroy_bitmap(bitmap);
    }
    std::fclose(index);
    return 0;
}
END_OF_MAIN()
