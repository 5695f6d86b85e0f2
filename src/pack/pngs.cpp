#include "pack/pngs.h"
#include "format/archive_format.h"
#include "format/file_io.h"
#include "format/failure.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

namespace fs = std::filesystem;

namespace {

const std::size_t block_size = 1 << 16;
const unsigned char png_signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

// Copies a file to the end of the data, counting it as empty, a PNG file or not one.
void copy_picture(const numbered_file &picture, output_stream &data, entry_counts &counts, reporter &report)
{
    fs::path path = picture.path();
    input_file file(path);
    unsigned char block[block_size];
    std::size_t got = file.read_some(block, sizeof block);
    bool empty = got == 0, png = got >= sizeof png_signature && std::equal(png_signature, png_signature + 8, block);
    for (; got > 0; got = file.read_some(block, sizeof block))
        data.write(block, got);
    if (empty) {
        ++counts.empty;
    } else if (!png) {
        report.warn((picture.shown.empty() ? display_name(path) : picture.shown) + " is not a PNG file; stored as it is");
        ++counts.not_png;
    }
}

std::int64_t size_of(const fs::path &path)
{
    std::error_code error;
    std::int64_t size = std::int64_t(fs::file_size(path, error));
    if (error)
        fail("cannot read " + display_name(path), error);
    return size;
}

void write_slot(output_stream &index, std::int64_t value)
{
    if (value > max_int32)
        fail("the PNG library needs more than " + std::to_string(max_int32) + " bytes of data");
    unsigned char bytes[png_slot_size];
    write_le32(bytes, std::int32_t(value));
    index.write(bytes, png_slot_size);
}

entry_counts pack_fresh(const std::vector<numbered_file> &files, output_stream &index, output_stream &data,
                        packing_report &report)
{
    std::int64_t total = 1;
    for (const numbered_file &file : files)
        total += size_of(file.path());
    if (total > max_int32)
        fail("the PNG files need more than " + std::to_string(max_int32) + " bytes of data");
    const unsigned char spare = 0; // no entry may start at offset 0
    data.write(&spare, 1);
    entry_counts counts;
    std::uint64_t next = 0;
    for (const numbered_file &file : files) {
        index.write_zeros(std::int64_t(file.number - next) * std::int64_t(png_slot_size));
        write_slot(index, data.size());
        copy_picture(file, data, counts, report.report);
        report.packed_one();
        ++counts.entries;
        next = file.number + 1;
    }
    return counts;
}

// Whether a file holds exactly the bytes of an entry, as unpacking writes them.
bool same_content(const fs::path &path, const original_archive &original, std::int64_t start, std::int64_t length)
{
    input_file file(path);
    if (file.size() != length)
        return false;
    unsigned char mine[block_size], theirs[block_size];
    for (std::int64_t done = 0; done < length;) {
        std::size_t count = std::size_t(std::min<std::int64_t>(std::int64_t(block_size), length - done));
        file.read_exactly(mine, count);
        original.data->read_range(start + done, theirs, count);
        if (std::memcmp(mine, theirs, count) != 0)
            return false;
        done += std::int64_t(count);
    }
    return true;
}

// The latest place at or before the first changed position where the entries before
// keep their slots, ends and bytes; see layout_start.
std::pair<std::uint64_t, std::int64_t> latest_kept_boundary(const slot_table &table, std::uint64_t changed)
{
    std::vector<std::uint64_t> before;
    for (std::uint64_t p = table.next_entry(0); p < changed && p < table.count(); p = table.next_entry(p + 1))
        before.push_back(p);
    // ends_by[i]: the furthest end of the entries before[0 .. i-1] that hold bytes.
    std::vector<std::int64_t> ends_by(before.size() + 1, 0);
    for (std::size_t i = 0; i < before.size(); ++i) {
        std::int64_t start = table.slots[before[i]], end = table.boundary(before[i] + 1);
        ends_by[i + 1] = std::max(ends_by[i], end > start ? end : 0);
    }
    for (std::size_t i = before.size();; --i) {
        std::uint64_t position = i == before.size() ? changed : before[i];
        std::int64_t offset = table.boundary(position);
        if (i == 0)
            return {position, std::min(offset, table.data_size)};
        if (ends_by[i] <= offset && offset <= table.data_size)
            return {position, std::max<std::int64_t>(offset, 1)};
    }
}

// Where the layout starts again: the position of the first entry laid out anew and the
// offset it gets, so that every entry before it keeps its slot, its end and its bytes.
// The latest such place at or before the first changed position is taken: one where the
// entries before end by that offset, and (so that no gap is filled with zeros) that
// offset lies inside the data file; or else the first entry, at its own offset or the
// end of the data, whichever comes first. Never offset 0, which would make the first
// entry laid out a hole: an empty data file gets a spare byte first.
std::pair<std::uint64_t, std::int64_t> layout_start(const slot_table &table, std::uint64_t changed)
{
    auto [position, offset] = latest_kept_boundary(table, changed);
    return {position, std::max<std::int64_t>(offset, 1)};
}

class template_packer {
public:
    template_packer(const original_archive &original, output_stream &index, output_stream &data,
                    packing_report &report)
        : original_(original), index_(index), data_(data), report_(report), table_(read_slots(original))
    {
    }

    entry_counts pack(const std::vector<numbered_file> &files)
    {
        // Which files differ from their entries, found before anything is laid out.
        std::vector<bool> differs(files.size());
        std::size_t first = files.size();
        for (std::size_t i = 0; i < files.size(); ++i) {
            std::uint64_t p = files[i].number;
            differs[i] = !table_.is_entry(p) ||
                         !same_content(files[i].path(), original_, table_.slots[p], table_.length(p));
            if (differs[i] && first == files.size())
                first = i;
            report_.packed_one();
        }
        if (first == files.size())
            return copy_unchanged();
        return lay_out(files, differs, files[first].number);
    }

private:
    entry_counts copy_unchanged()
    {
        index_.copy_from(*original_.index, 0, original_.index->size());
        data_.copy_from(*original_.data, 0, original_.data->size());
        entry_counts counts;
        for (std::int32_t slot : table_.slots)
            counts.entries += slot > 0;
        counts.kept = counts.entries;
        return counts;
    }

    // The first file at or after a position.
    static std::size_t file_at(const std::vector<numbered_file> &files, std::uint64_t position)
    {
        std::size_t f = 0;
        while (f < files.size() && files[f].number < position)
            ++f;
        return f;
    }

    // Refuses a layout whose last entry would start past what a slot holds, before anything
    // is written.
    void check_room(const std::vector<numbered_file> &files, const std::vector<bool> &differs, std::uint64_t start,
                    std::int64_t offset, std::uint64_t end) const
    {
        std::int64_t last = 0;
        for (std::size_t f = file_at(files, start); start < end; ++start) {
            bool has_file = f < files.size() && files[f].number == start;
            if ((has_file && differs[f]) || table_.is_entry(start)) {
                last = offset;
                offset += has_file && differs[f] ? size_of(files[f].path()) : table_.length(start);
            }
            f += has_file;
        }
        if (last > max_int32)
            fail("the PNG library needs more than " + std::to_string(max_int32) + " bytes of data");
    }

    entry_counts lay_out(const std::vector<numbered_file> &files, const std::vector<bool> &differs, std::uint64_t changed)
    {
        auto [start, offset] = layout_start(table_, changed);
        std::uint64_t end = std::max(table_.count(), files.empty() ? 0 : files.back().number + 1);
        check_room(files, differs, start, offset, end);
        // The slots before start stay as they are: those of the index, then holes.
        std::uint64_t kept_slots = std::min(start, table_.count());
        index_.copy_from(*original_.index, 0, std::int64_t(kept_slots * png_slot_size));
        index_.write_zeros(std::int64_t((start - kept_slots) * png_slot_size));
        entry_counts counts;
        for (std::uint64_t p = 0; p < kept_slots; ++p)
            counts.entries += table_.is_entry(p), counts.kept += table_.is_entry(p);
        data_.copy_from(*original_.data, 0, offset);
        std::size_t f = file_at(files, start);
        for (std::uint64_t p = start; p < end; ++p) {
            bool has_file = f < files.size() && files[f].number == p;
            if (has_file && differs[f]) {
                write_slot(index_, data_.size());
                copy_picture(files[f], data_, counts, report_.report);
                counts.from_mods += !files[f].shown.empty();
                if (table_.is_entry(p))
                    counts.count_changed(p);
                else
                    counts.count_added(p);
            } else if (table_.is_entry(p)) {
                write_slot(index_, data_.size());
                data_.copy_from(*original_.data, table_.slots[p], table_.length(p));
                ++counts.kept;
            } else {
                write_slot(index_, p < table_.count() ? table_.slots[p] : 0);
            }
            counts.entries += (has_file && differs[f]) || table_.is_entry(p);
            f += has_file;
        }
        keep_trailing_bytes(end);
        return counts;
    }

    // The 1 to 3 bytes after the last slot stay, unless slots are added after them.
    void keep_trailing_bytes(std::uint64_t end)
    {
        std::size_t rest = std::size_t(original_.index->size() % std::int64_t(png_slot_size));
        if (rest == 0)
            return;
        if (end > table_.count()) {
            report_.report.warn("the " + std::to_string(rest) + " bytes after the last slot of pnglib.idx give way "
                                "to the PNG files added after it");
            return;
        }
        index_.copy_from(*original_.index, original_.index->size() - std::int64_t(rest), std::int64_t(rest));
    }

    const original_archive &original_;
    output_stream &index_, &data_;
    packing_report &report_;
    slot_table table_;
};

} // namespace

slot_table read_slots(const original_archive &original)
{
    slot_table table;
    table.data_size = original.data->size();
    input_file &index = *original.index;
    try {
        table.slots.resize(std::size_t(index.size() / std::int64_t(png_slot_size)));
    } catch (const std::bad_alloc &) {
        fail("not enough memory to read the slots of " + index.name() + " (" + std::to_string(index.size()) +
             " bytes)");
    }
    index.seek(0);
    unsigned char block[block_size];
    for (std::size_t done = 0; done < table.slots.size();) {
        std::size_t count = std::min(table.slots.size() - done, block_size / png_slot_size);
        index.read_exactly(block, count * png_slot_size);
        for (std::size_t i = 0; i < count; ++i)
            table.slots[done + i] = read_le32(&block[png_slot_size * i]);
        done += count;
    }
    return table;
}

entry_counts pack_pngs(const std::vector<numbered_file> &files, const original_archive *original,
                       output_stream &index, output_stream &data, packing_report &report)
{
    return original ? template_packer(*original, index, data, report).pack(files)
                    : pack_fresh(files, index, data, report);
}
