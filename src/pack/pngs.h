// The PNG library that pack_assets writes: pnglib.idx and pnglib.dat from png/NNNNN.png.
#pragma once

#include "format/archive_format.h"
#include "pack/output.h"
#include "pack/scan.h"

#include <algorithm>
#include <cstdint>
#include <vector>

// Packs the PNG files byte for byte, streaming each into pnglib.dat.
//
// On the game's library (original not null) its layout is kept. With no entry changed
// or added both files are copied as they are. Otherwise an entry's end is the next
// entry's offset, so the entries from the first changed one on are laid out again, in
// slot order, each with its own bytes: the new file's, or the old entry's for one whose
// file is missing or unchanged. What lies before stays byte for byte: the slots, and
// the data up to where the first of those entries began. That place moves further back
// when the layout is out of order, and when entries before it lie past the end of
// pnglib.dat: rather than fill the gap up to them with zeros, they are laid out again
// at the end of the data with their bytes, which are zeros. Holes keep their values. A
// file at a hole or past the last slot is added there; no entry ever gets offset 0.
//
// Without one (fresh), the slots follow the numbers, missing ones becoming holes, and
// the files lie back to back after one spare byte, since offset 0 marks a hole; an empty
// file gets the offset where the next entry starts.
entry_counts pack_pngs(const std::vector<numbered_file> &files, const original_archive *original,
                       output_stream &index, output_stream &data, packing_report &report);

// The slots of the game's index, and where each entry lies in its data file.
struct slot_table {
    std::vector<std::int32_t> slots;
    std::int64_t data_size = 0;

    std::uint64_t count() const { return slots.size(); }
    bool is_entry(std::uint64_t position) const { return position < count() && slots[position] > 0; }
    std::uint64_t next_entry(std::uint64_t position) const
    {
        return next_png_entry(slots.data(), count(), position);
    }
    // Where the entries from a position on begin: the offset of the first entry there, or
    // the end of the data when there is none.
    std::int64_t boundary(std::uint64_t position) const
    {
        std::uint64_t next = next_entry(position);
        return next < count() ? slots[next] : data_size;
    }
    std::int64_t length(std::uint64_t entry) const
    {
        return std::max<std::int64_t>(boundary(entry + 1) - slots[entry], 0);
    }
};

// Every slot of the game's library, held once: an index may be hundreds of megabytes of
// holes.
slot_table read_slots(const original_archive &original);
