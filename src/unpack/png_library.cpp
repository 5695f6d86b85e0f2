// The PNG library to PNG files, each entry copied byte for byte under a partial name. The
// format is described in archive_format.h; nothing inside an entry is interpreted.
#include "unpack/png_library.h"
#include "format/archive_format.h"
#include "unpack/files.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>

#ifdef __linux__
#include <unistd.h>
#endif

namespace {

const std::size_t copy_block_size = 1 << 20;

struct slot_array {
    std::unique_ptr<std::int32_t[]> slots;
    std::uint64_t count = 0;
};

// Reads the whole index at once; false when there is no memory for it or it cannot be
// read whole, since a slot missing would end the entry before it in the wrong place.
bool read_slots(std::FILE *index, slot_array &result)
{
    std::int64_t size = measure_file(index);
    std::uint64_t count = std::uint64_t(size) / png_slot_size;
    if (size < 0 || count > SIZE_MAX / png_slot_size)
        return false;
    result.slots.reset(new (std::nothrow) std::int32_t[std::size_t(count)]);
    if (!result.slots)
        return false;
    if (std::fread(result.slots.get(), png_slot_size, std::size_t(count), index) != count)
        return false;
    // Decode in place: each slot's bytes are read before the slot is written.
    for (std::size_t i = 0; i < count; ++i)
        result.slots[i] = read_le32(reinterpret_cast<unsigned char *>(&result.slots[i]));
    result.count = count;
    return true;
}

std::uint64_t next_entry(const slot_array &index, std::uint64_t position)
{
    return next_png_entry(index.slots.get(), index.count, position);
}

// Copies count bytes from start in the data file to out inside the kernel, where the
// system offers it, and returns how many it copied; the block copy does the rest.
std::int64_t copy_in_kernel(std::FILE *data, std::int64_t start, std::int64_t count, std::FILE *out)
{
    std::int64_t done = 0;
#ifdef __linux__
    loff_t from = start;
    while (done < count) {
        ssize_t copied = copy_file_range(fileno(data), &from, fileno(out), nullptr,
                                         std::size_t(count - done), 0);
        if (copied <= 0)
            break;
        done += copied;
    }
#else
    (void)data, (void)start, (void)count, (void)out;
#endif
    return done;
}

// Copies bytes start to end of the data file, those past its end as zeros; false when a
// read or a write fails. The block is the buffer of the block copy.
bool copy_range(std::FILE *data, std::int64_t data_size, std::int64_t start, std::int64_t end,
                std::FILE *out, unsigned char *block)
{
    std::int64_t in_file = std::min(end, data_size) - start;
    std::int64_t copied = in_file > 0 ? copy_in_kernel(data, start, in_file, out) : 0;
    std::int64_t at = start + copied;
    if (at < end && copied > 0 && !seek_to(out, copied)) // the stream follows its descriptor
        return false;
    while (at < end) {
        std::size_t count = std::size_t(std::min<std::int64_t>(std::int64_t(copy_block_size), end - at));
        if (!read_range(data, data_size, at, block, count) || std::fwrite(block, 1, count, out) != count)
            return false;
        at += std::int64_t(count);
    }
    return true;
}

void write_entry(std::FILE *data, std::int64_t data_size, std::uint64_t position,
                 std::int64_t start, std::int64_t end, unsigned char *block)
{
    output_file output = name_output("png", position, "png");
    std::FILE *out = std::fopen(output.partial_name.c_str(), "w+b");
    if (!out)
        return;
    bool complete = start >= end || copy_range(data, data_size, start, end, out, block);
    complete = std::fclose(out) == 0 && complete;
    end_output(output, complete);
}

// Writes the file of every entry. Without memory for the copy block it writes nothing.
void write_entries(const slot_array &slots, std::FILE *data)
{
    std::unique_ptr<unsigned char[]> block(new (std::nothrow) unsigned char[copy_block_size]);
    if (!block)
        return;
    std::int64_t data_size = measure_file(data);
    if (data_size < 0)
        return;
    clear_partial_files("png", "png");
    // Each entry ends where the next one starts, so one walk over the slots finds them all.
    for (std::uint64_t position = next_entry(slots, 0); position < slots.count;) {
        std::uint64_t next = next_entry(slots, position + 1);
        std::int64_t end = next < slots.count ? slots.slots[next] : data_size;
        write_entry(data, data_size, position, slots.slots[position], end, block.get());
        position = next;
    }
}

} // namespace

void split_png_library()
{
    std::FILE *index = open_archive_file("pnglib.idx");
    if (!index)
        return;
    slot_array slots;
    bool have_slots = read_slots(index, slots);
    std::fclose(index);
    if (!have_slots)
        return;
    std::FILE *data = open_archive_file("pnglib.dat");
    if (!data)
        return;
    write_entries(slots, data);
    std::fclose(data);
}
