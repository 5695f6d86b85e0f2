/*
 * Lays out the whole file in one zero-filled buffer: the header fields set here go in at fixed
 * offsets, and those left out, like the padding after each row, stay zero.
 */
#include "pack/bmp_writer.h"
#include "format/archive_format.h"
#include "format/colour.h"

std::vector<unsigned char> bmp_file_of(const picture &p)
{
    // Rounds the row up to 4 bytes: 5 pixels take 15 bytes and 1 of padding, 4 pixels take 12 and
    // none.
    const std::size_t row_size = (3 * std::size_t(p.width) + 3) / 4 * 4;
    const std::size_t data_size = row_size * std::size_t(p.height);
    std::vector<unsigned char> file(54 + data_size, 0);
    unsigned char *header = file.data();
    header[0] = 'B', header[1] = 'M';
    write_le32(header + 2, std::int32_t(file.size()));
    write_le32(header + 10, 54);
    write_le32(header + 14, 40);
    write_le32(header + 18, p.width);
    write_le32(header + 22, p.height);
    write_le16(header + 26, 1);
    write_le16(header + 28, 24);
    write_le32(header + 34, std::int32_t(data_size));
    write_le32(header + 38, 2834);
    write_le32(header + 42, 2834);
    for (std::int32_t y = 0; y < p.height; ++y) {
        unsigned char *row = file.data() + 54 + row_size * std::size_t(p.height - 1 - y);
        for (std::int32_t x = 0; x < p.width; ++x) {
            // Words take 2 bytes each, row after row from the top, so p.words must hold 2 * width
            // * height bytes.
            rgb888 colour = expand_rgb565(read_le16(&p.words[2 * (std::size_t(y) * std::size_t(p.width) + x)]));
            row[3 * x] = (unsigned char)colour.blue;
            row[3 * x + 1] = (unsigned char)colour.green;
            row[3 * x + 2] = (unsigned char)colour.red;
        }
    }
    return file;
}
