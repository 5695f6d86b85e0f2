// The image archive to BMP files: one Allegro bitmap at a time, saved with Allegro's writer
// under a partial name. The formats are described in archive_format.h.
#include "unpack/image_archive.h"
#include "format/archive_format.h"
#include "format/colour.h"
#include "unpack/files.h"

#include <allegro.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>

namespace {

// Pixel words are read this many at a time, which bounds the buffer for huge images.
const std::size_t words_per_block = 1 << 16;

bool fits_in_bitmap(const image_record &record)
{
    return pixel_count(record) <= max_image_pixels;
}

// The packed 24-bit colour of every possible pixel word, made once per run by the
// colour rule and makecol; null when there is no memory for it.
std::unique_ptr<int[]> make_colour_table()
{
    std::unique_ptr<int[]> table(new (std::nothrow) int[65536]);
    for (int word = 0; table && word < 65536; ++word) {
        rgb888 colour = expand_rgb565(static_cast<std::uint16_t>(word));
        table[word] = makecol(colour.red, colour.green, colour.blue);
    }
    return table;
}

// Stores a packed colour in the 3 bytes of a pixel with one 4-byte store where the
// byte order allows; the 4th byte lands on the next pixel, which is stored after it.
inline void store_pixel_spilling(unsigned char *pixel, int colour)
{
#ifdef ALLEGRO_LITTLE_ENDIAN
    std::memcpy(pixel, &colour, 4);
#else
    bmp_write24(reinterpret_cast<uintptr_t>(pixel), colour);
#endif
}

// Stores count pixel words at pixel n of the bitmap onward, row by row. Memory bitmaps
// may be written through their line table directly.
void store_words(const unsigned char *words, std::int64_t n, std::size_t count,
                 const int *colours, BITMAP *bitmap)
{
    int width = bitmap->w, x = int(n % width), y = int(n / width);
    while (count > 0) {
        std::size_t run = std::min<std::size_t>(count, std::size_t(width - x));
        unsigned char *pixel = bitmap->line[y] + 3 * x;
        for (std::size_t k = 1; k < run; ++k, pixel += 3, words += 2)
            store_pixel_spilling(pixel, colours[read_le16(words)]);
        // The last one in the run stays within its own 3 bytes.
        bmp_write24(reinterpret_cast<uintptr_t>(pixel), colours[read_le16(words)]);
        words += 2;
        count -= run;
        x = 0;
        ++y;
    }
}

// The block holds 2 * words_per_block bytes. False when the data cannot be read.
bool decode_pixels(std::FILE *data, std::int64_t data_size, const image_record &record,
                   const int *colours, unsigned char *block, BITMAP *bitmap)
{
    std::int64_t pixels = pixel_count(record);
    for (std::int64_t done = 0; done < pixels;) {
        std::size_t count = std::size_t(std::min<std::int64_t>(words_per_block, pixels - done));
        if (!read_range(data, data_size, record.offset + 2 * done, block, 2 * count))
            return false;
        store_words(block, done, count, colours, bitmap);
        done += std::int64_t(count);
    }
    return true;
}

// What Allegro's writer produces for a 24-bit bitmap: 54 bytes of headers, then rows of
// 3 bytes a pixel padded to a multiple of 4.
std::uintmax_t bmp_file_size(const image_record &record)
{
    return 54 + (3 * std::uintmax_t(record.width) + 3) / 4 * 4 * std::uintmax_t(record.height);
}

// Allegro's writer reports some failures and not others; a file of the full size is
// the sign that every byte reached it.
bool save_whole_bitmap(const output_file &output, BITMAP *bitmap, const image_record &record)
{
    if (save_bitmap(output.partial_name.c_str(), bitmap, nullptr) != 0)
        return false;
    std::error_code error;
    return std::filesystem::file_size(output.partial_name, error) == bmp_file_size(record) && !error;
}

void convert_image(std::FILE *data, std::int64_t data_size, const image_record &record,
                   const int *colours, unsigned char *block, std::uint64_t position)
{
    BITMAP *bitmap = create_bitmap(record.width, record.height);
    if (!bitmap)
        return;
    // A picture whose words cannot be read is not written at all: a failing disk is not
    // a black picture.
    if (decode_pixels(data, data_size, record, colours, block, bitmap)) {
        output_file output = name_output("bmp", position, "bmp");
        end_output(output, save_whole_bitmap(output, bitmap, record));
    }
    destroy_bitmap(bitmap);
}

// Converts the records of the index, in order. Without memory for the colour table or
// the read block, or when a file cannot be measured, it converts nothing.
void convert_records(std::FILE *index, std::FILE *data)
{
    std::int64_t index_size = measure_file(index), data_size = measure_file(data);
    std::unique_ptr<int[]> colours = make_colour_table();
    std::unique_ptr<unsigned char[]> block(new (std::nothrow) unsigned char[2 * words_per_block]);
    if (!colours || !block || index_size < 0 || data_size < 0)
        return;
    clear_partial_files("bmp", "bmp");
    std::uint64_t count = std::uint64_t(index_size) / image_record_size;
    for (std::uint64_t position = 0; position < count; ++position) {
        unsigned char bytes[image_record_size];
        if (std::fread(bytes, 1, image_record_size, index) != image_record_size)
            break;
        image_record record = decode_image_record(bytes);
        if (is_hole(record) || !fits_in_bitmap(record))
            continue;
        convert_image(data, data_size, record, colours.get(), block.get(), position);
    }
}

} // namespace

void convert_image_archive()
{
    std::FILE *index = open_archive_file("gx00.idx");
    if (!index)
        return;
    std::FILE *data = open_archive_file("gx00.dat");
    if (data) {
        convert_records(index, data);
        std::fclose(data);
    }
    std::fclose(index);
}
