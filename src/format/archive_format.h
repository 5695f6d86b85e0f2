// The two archive formats, as both programs read and write them.
//
// Image archive
//   gx00.idx  records of 12 bytes, nothing before, between or after them; an incomplete
//             last record is ignored. Each record holds three little-endian signed 32-bit
//             integers: width, height, and the byte offset of the image in gx00.dat.
//             A record whose width or height is not positive is a hole: no image, but its
//             position still counts in the numbering of the output files.
//   gx00.dat  no header; an image is width * height pixel words from its offset, top row
//             first, each row left to right, no padding. A pixel word is 16 bits,
//             little-endian: red in bits 15-11, green in 10-5, blue in 4-0.
//
// PNG library
//   pnglib.idx  an array of little-endian signed 32-bit slots; 1 to 3 trailing bytes are
//               ignored. A slot greater than zero is the offset of an entry in pnglib.dat;
//               zero or less is a hole, which still counts in the numbering.
//   pnglib.dat  the entries back to back. An entry runs from its offset to the offset of
//               the next entry in slot order, or to the end of the file for the last one;
//               when that next offset is not beyond its own, the entry is empty.
//
// Bytes that an image or an entry needs from outside its data file read as zero.
#pragma once

#include <cstddef>
#include <cstdint>

// The four archive files of a game, in this order wherever the four are listed.
inline const char *const archive_file_names[4] = {"gx00.idx", "gx00.dat", "pnglib.idx", "pnglib.dat"};

const std::size_t image_record_size = 12;
const std::size_t png_slot_size = 4;

// Every offset and size in both formats is a signed 32-bit integer.
const std::int64_t max_int32 = 2147483647;

// Allegro sizes a bitmap's memory in int, so an image of more pixels than this (3 bytes a
// pixel) is never unpacked, and a picture of more is never packed.
const std::int64_t max_image_pixels = max_int32 / 3;

// Little-endian fixed-width integers, as both index files and the pixel words store them.
inline std::uint16_t read_le16(const unsigned char *bytes)
{
    return static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
}

inline std::int32_t read_le32(const unsigned char *bytes)
{
    std::uint32_t value = std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 |
                          std::uint32_t(bytes[2]) << 16 | std::uint32_t(bytes[3]) << 24;
    return static_cast<std::int32_t>(value);
}

inline void write_le16(unsigned char *bytes, std::uint16_t value)
{
    bytes[0] = static_cast<unsigned char>(value);
    bytes[1] = static_cast<unsigned char>(value >> 8);
}

inline void write_le32(unsigned char *bytes, std::int32_t value)
{
    for (int k = 0; k < 4; ++k)
        bytes[k] = static_cast<unsigned char>(std::uint32_t(value) >> (8 * k));
}

struct image_record {
    std::int32_t width, height, offset;
};

inline image_record decode_image_record(const unsigned char *bytes)
{
    return {read_le32(bytes), read_le32(bytes + 4), read_le32(bytes + 8)};
}

inline void encode_image_record(const image_record &record, unsigned char *bytes)
{
    write_le32(bytes, record.width);
    write_le32(bytes + 4, record.height);
    write_le32(bytes + 8, record.offset);
}

inline bool is_hole(const image_record &record)
{
    return record.width <= 0 || record.height <= 0;
}

// The pixels of a record that is not a hole: at most 2^62.
inline std::int64_t pixel_count(const image_record &record)
{
    return std::int64_t(record.width) * record.height;
}

// The first entry of a PNG index at or after a position, or count when there is none.
inline std::uint64_t next_png_entry(const std::int32_t *slots, std::uint64_t count, std::uint64_t position)
{
    while (position < count && slots[position] <= 0)
        ++position;
    return position;
}
