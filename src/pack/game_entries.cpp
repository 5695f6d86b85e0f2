/*
 * Looks up single entries of the game's two archives by number and gives their bytes or a hash of
 * them. The constructor opens both archives and reads the slot table that the PNG lookups rely on;
 * image lookups decode the record from the index at each call. The free functions hash a picture
 * or bytes held in memory by the same rules, so their values can be compared with those of the
 * archives.
 */
#include "pack/game_entries.h"
#include "format/archive_format.h"
#include "format/failure.h"

#include <algorithm>
#include <memory>

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace fs = std::filesystem;

namespace {

const std::size_t block_size = 1 << 16;

void open_archive(const fs::path &index, const fs::path &data, original_archive &archive)
{
    if (!open_original(index, data, archive))
        fail("cannot read the game's archives: " + display_name(index) + " and " + display_name(data) +
             " are not there");
}

// The sizes go in ahead of the words, so a 2 by 8 and a 4 by 4 image with the same words feed the
// hash different bytes.
void hash_dimensions(XXH3_state_t &state, std::int32_t width, std::int32_t height)
{
    unsigned char bytes[8];
    write_le32(bytes, width);
    write_le32(bytes + 4, height);
    XXH3_64bits_update(&state, bytes, sizeof bytes);
}

// Adds count bytes of a data file from offset, those outside it as zeros.
void hash_range(XXH3_state_t &state, input_file &data, std::int64_t offset, std::int64_t count)
{
    std::unique_ptr<unsigned char[]> block(new unsigned char[block_size]);
    // Goes block by block, so the buffer stays at 64 KiB however long the range: 150000 bytes go
    // in as 65536, 65536 and 18928.
    for (std::int64_t done = 0; done < count;) {
        std::size_t n = std::size_t(std::min<std::int64_t>(std::int64_t(block_size), count - done));
        data.read_range(offset + done, block.get(), n);
        XXH3_64bits_update(&state, block.get(), n);
        done += std::int64_t(n);
    }
}

} // namespace

game_entries::game_entries(const fs::path &folder)
{
    open_archive(folder / "gx00.idx", folder / "gx00.dat", images_);
    open_archive(folder / "pnglib.idx", folder / "pnglib.dat", pngs_);
    // Reads from pngs_, so it must come after that archive is opened.
    slots_ = read_slots(pngs_);
}

std::optional<image_record> game_entries::image_record_of(std::uint64_t number)
{
    // The division drops an incomplete last record, and a number past the end is turned away
    // before it is multiplied into an offset.
    if (number >= std::uint64_t(images_.index->size()) / image_record_size)
        return std::nullopt;
    unsigned char bytes[image_record_size];
    images_.index->read_range(std::int64_t(number * image_record_size), bytes, sizeof bytes);
    image_record record = decode_image_record(bytes);
    return is_hole(record) ? std::nullopt : std::optional<image_record>(record);
}

std::optional<std::uint64_t> game_entries::image_hash(std::uint64_t number)
{
    std::optional<image_record> found = image_record_of(number);
    if (!found)
        return std::nullopt;
    image_record record = *found;
    XXH3_state_t state;
    XXH3_64bits_reset(&state);
    hash_dimensions(state, record.width, record.height);
    // Widened before multiplying, since the product can pass 32 bits: 65536 by 65536 is 2^32.
    std::int64_t pixels = std::int64_t(record.width) * record.height;
    if (pixels <= max_image_pixels)
        hash_range(state, *images_.data, record.offset, 2 * pixels);
    return XXH3_64bits_digest(&state);
}

std::optional<picture> game_entries::image_of(std::uint64_t number)
{
    std::optional<image_record> record = image_record_of(number);
    // The limit is tested before the words are allocated, so a record with huge sizes costs no
    // memory.
    if (!record || pixel_count(*record) > max_image_pixels)
        return std::nullopt;
    picture p{record->width, record->height, std::vector<unsigned char>(std::size_t(2 * pixel_count(*record)))};
    images_.data->read_range(record->offset, p.words.data(), p.words.size());
    return p;
}

std::optional<std::vector<unsigned char>> game_entries::png_of(std::uint64_t number)
{
    // Tested first, since the number then indexes the slots directly.
    if (!slots_.is_entry(number))
        return std::nullopt;
    std::vector<unsigned char> bytes(std::size_t(slots_.length(number)));
    pngs_.data->read_range(slots_.slots[number], bytes.data(), bytes.size());
    return bytes;
}

std::uint64_t game_entries::image_count() const
{
    return std::uint64_t(images_.index->size()) / image_record_size;
}

std::optional<std::uint64_t> game_entries::png_hash(std::uint64_t number)
{
    if (!slots_.is_entry(number))
        return std::nullopt;
    XXH3_state_t state;
    XXH3_64bits_reset(&state);
    hash_range(state, *pngs_.data, slots_.slots[number], slots_.length(number));
    return XXH3_64bits_digest(&state);
}

// Must feed the same bytes in the same order as game_entries::image_hash; the split into blocks
// there does not change the digest.
std::uint64_t image_hash_of(const picture &p)
{
    XXH3_state_t state;
    XXH3_64bits_reset(&state);
    hash_dimensions(state, p.width, p.height);
    XXH3_64bits_update(&state, p.words.data(), p.words.size());
    return XXH3_64bits_digest(&state);
}

std::uint64_t bytes_hash(const unsigned char *bytes, std::size_t size)
{
    return XXH3_64bits(bytes, size);
}
