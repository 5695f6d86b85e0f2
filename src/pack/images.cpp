#include "pack/images.h"
#include "pack/summary.h"
#include "format/archive_format.h"
#include "format/colour.h"
#include "format/file_io.h"
#include "pack/bmp_reader.h"
#include "format/failure.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <new>
#include <optional>
#include <string_view>
#include <unordered_map>

namespace fs = std::filesystem;

namespace {

void write_record(output_stream &index, const image_record &record)
{
    unsigned char bytes[image_record_size];
    encode_image_record(record, bytes);
    index.write(bytes, image_record_size);
}

// New words at an offset at or after the end of the data, with zeros between; offsets
// must stay 32-bit.
std::int32_t append_words(const picture &p, output_stream &data, std::int64_t offset)
{
    if (offset + std::int64_t(p.words.size()) > max_int32)
        fail("the images need more than " + std::to_string(max_int32) + " bytes of pixel data");
    data.write_zeros(offset - data.size());
    data.write(p.words.data(), p.words.size());
    return std::int32_t(offset);
}

// Fresh layout. Identical images share their words: first by a hash, then byte for byte
// against what was written.
entry_counts pack_fresh(const std::vector<numbered_file> &files, output_stream &index, output_stream &data,
                        packing_report &report)
{
    entry_counts counts;
    std::unordered_multimap<std::size_t, std::int32_t> stored; // hash of the words: their offset
    std::uint64_t next = 0;
    for (const numbered_file &file : files) {
        index.write_zeros(std::int64_t(file.number - next) * std::int64_t(image_record_size));
        picture p = read_picture(file.path());
        report.packed_one();
        std::size_t hash = std::hash<std::string_view>()(
            std::string_view(reinterpret_cast<const char *>(p.words.data()), p.words.size()));
        std::int64_t offset = -1;
        std::vector<unsigned char> earlier(p.words.size());
        for (auto [it, end] = stored.equal_range(hash); it != end && offset < 0; ++it) {
            data.read_at(it->second, earlier.data(), earlier.size());
            if (earlier == p.words)
                offset = it->second;
        }
        if (offset < 0)
            stored.emplace(hash, std::int32_t(offset = append_words(p, data, data.size())));
        write_record(index, {p.width, p.height, std::int32_t(offset)});
        ++counts.entries;
        next = file.number + 1;
    }
    return counts;
}

// Whether a picture's words are exactly those its record gives, bytes outside gx00.dat
// reading as zero as they do when unpacking.
bool same_words(const original_archive &original, const image_record &record, const picture &p)
{
    if (record.width != p.width || record.height != p.height)
        return false;
    unsigned char block[1 << 16];
    for (std::size_t done = 0; done < p.words.size(); done += sizeof block) {
        std::size_t count = std::min(sizeof block, p.words.size() - done);
        original.data->read_range(record.offset + std::int64_t(done), block, count);
        if (std::memcmp(block, p.words.data() + done, count) != 0)
            return false;
    }
    return true;
}

// The bytes a record's words take in gx00.dat, from start to end.
struct word_range {
    std::int64_t start, end;
};

// What the records of the game's index say about where new words may go: for each
// record, whether no other record's words share a byte with its own (then new words may
// be written over them); and, in order of their starts, the words of the records that
// can be unpacked and reach past the end of gx00.dat, which read zeros there and must go
// on reading them.
struct index_survey {
    std::vector<bool> alone;
    std::vector<word_range> past_the_end;
};

struct record_range {
    word_range words;
    std::uint64_t position;
    bool unpacked;
};

std::vector<record_range> record_ranges(input_file &index, std::uint64_t count)
{
    std::vector<record_range> ranges;
    index.seek(0);
    for (std::uint64_t position = 0; position < count; ++position) {
        unsigned char bytes[image_record_size];
        index.read_exactly(bytes, image_record_size);
        image_record record = decode_image_record(bytes);
        if (is_hole(record))
            continue;
        // 2^61 words reach past any file and stay inside 64 bits.
        std::int64_t end = record.offset + 2 * std::min<std::int64_t>(pixel_count(record), 1LL << 61);
        ranges.push_back({{record.offset, end}, position, pixel_count(record) <= max_image_pixels});
    }
    std::sort(ranges.begin(), ranges.end(),
              [](const record_range &a, const record_range &b) { return a.words.start < b.words.start; });
    return ranges;
}

index_survey survey_index(const original_archive &original, std::uint64_t count)
{
    std::int64_t resume = original.index->position();
    index_survey survey;
    try {
        std::vector<record_range> ranges = record_ranges(*original.index, count);
        survey.alone.assign(count, false);
        std::int64_t end_before = std::numeric_limits<std::int64_t>::min();
        for (std::size_t k = 0; k < ranges.size(); ++k) {
            const word_range &words = ranges[k].words;
            bool meets_later = k + 1 < ranges.size() && ranges[k + 1].words.start < words.end;
            survey.alone[ranges[k].position] = words.start >= end_before && !meets_later;
            end_before = std::max(end_before, words.end);
            if (ranges[k].unpacked && words.end > original.data->size())
                survey.past_the_end.push_back(words);
        }
    } catch (const std::bad_alloc &) {
        fail("not enough memory to survey the " + std::to_string(count) + " records of gx00.idx (" +
             std::to_string(original.index->size()) + " bytes)");
    }
    original.index->seek(resume);
    return survey;
}

// The first offset at or after from where count bytes meet none of the ranges, which are
// in order of their starts.
std::int64_t first_room(const std::vector<word_range> &ranges, std::int64_t from, std::int64_t count)
{
    for (const word_range &range : ranges) {
        if (range.start >= from + count)
            break;
        from = std::max(from, range.end);
    }
    return from;
}

// The layout of the game's archive, record by record.
class template_packer {
public:
    template_packer(const original_archive &original, output_stream &index, output_stream &data,
                    packing_report &report)
        : original_(original), index_(index), data_(data), report_(report),
          count_(std::uint64_t(original.index->size()) / image_record_size)
    {
    }

    entry_counts pack(const std::vector<numbered_file> &files)
    {
        data_.copy_from(*original_.data, 0, original_.data->size());
        std::uint64_t end = std::max(count_, files.empty() ? 0 : files.back().number + 1);
        auto file = files.begin();
        original_.index->seek(0);
        for (std::uint64_t position = 0; position < end; ++position) {
            unsigned char bytes[image_record_size] = {};
            if (position < count_)
                original_.index->read_exactly(bytes, image_record_size);
            if (file != files.end() && file->number == position)
                pack_picture(position, bytes, *file++);
            else
                keep(position, bytes);
        }
        keep_incomplete_record(end);
        return counts_;
    }

private:
    bool is_image(std::uint64_t position, const image_record &record) const
    {
        return position < count_ && !is_hole(record);
    }

    void keep(std::uint64_t position, const unsigned char *bytes)
    {
        index_.write(bytes, image_record_size);
        if (is_image(position, decode_image_record(bytes)))
            ++counts_.entries, ++counts_.kept;
    }

    void pack_picture(std::uint64_t position, const unsigned char *bytes, const numbered_file &file)
    {
        image_record record = decode_image_record(bytes);
        picture p = read_picture(file.path());
        report_.packed_one();
        if (is_image(position, record) && same_words(original_, record, p))
            return keep(position, bytes);
        if (!survey_)
            survey_ = survey_index(original_, count_);
        std::int32_t offset = record.offset;
        if (fits_in_place(position, record, p))
            data_.write_at(offset, p.words.data(), p.words.size());
        else
            offset = append(p);
        write_record(index_, {p.width, p.height, offset});
        ++counts_.entries;
        counts_.from_mods += !file.shown.empty();
        if (is_image(position, record) && (p.width != record.width || p.height != record.height) &&
            counts_.other_size++ < entry_counts::numbers_kept)
            counts_.first_other_size.push_back(other_size_line(position, p.width, p.height, record));
        if (is_image(position, record))
            counts_.count_changed(position);
        else
            counts_.count_added(position);
    }

    // New words go over the record's old ones when they take no more room, lie inside
    // gx00.dat, and no other record uses those bytes.
    bool fits_in_place(std::uint64_t position, const image_record &record, const picture &p) const
    {
        return is_image(position, record) && std::int64_t(p.width) * p.height <= pixel_count(record) &&
               record.offset >= 0 && record.offset + std::int64_t(p.words.size()) <= original_.data->size() &&
               survey_->alone[position];
    }

    // Else at the first place at or after the end of the data that no record reads, with
    // zeros between: a record that reads past the end of gx00.dat goes on reading zeros.
    std::int32_t append(const picture &p)
    {
        return append_words(p, data_, first_room(survey_->past_the_end, data_.size(), std::int64_t(p.words.size())));
    }

    // The bytes of an incomplete last record stay, unless records are added after them.
    void keep_incomplete_record(std::uint64_t end)
    {
        std::size_t rest = std::size_t(original_.index->size() % std::int64_t(image_record_size));
        if (rest == 0)
            return;
        if (end > count_) {
            report_.report.warn("the " + std::to_string(rest) + " bytes of an incomplete record at the end of "
                                "gx00.idx give way to the pictures added after it");
            return;
        }
        unsigned char bytes[image_record_size];
        original_.index->read_exactly(bytes, rest);
        index_.write(bytes, rest);
    }

    const original_archive &original_;
    output_stream &index_, &data_;
    packing_report &report_;
    std::uint64_t count_;
    std::optional<index_survey> survey_; // made for the first edited picture
    entry_counts counts_;
};

} // namespace

picture words_of(const rgb_image &image)
{
    picture result{image.width, image.height, std::vector<unsigned char>(2 * image.pixel_count())};
    const unsigned char *rgb = image.rgb.get();
    for (std::size_t n = 0; n < image.pixel_count(); ++n, rgb += 3)
        write_le16(&result.words[2 * n], nearest_rgb565(rgb[0], rgb[1], rgb[2]));
    return result;
}

picture read_picture(const fs::path &path)
{
    try {
        rgb_image image;
        std::string problem;
        if (!read_bmp(path, image, problem))
            fail("cannot read " + display_name(path) + ": " + problem);
        return words_of(image);
    } catch (const std::bad_alloc &) {
        fail("not enough memory for " + display_name(path));
    }
}

entry_counts pack_images(const std::vector<numbered_file> &files, const original_archive *original,
                         output_stream &index, output_stream &data, packing_report &report)
{
    return original ? template_packer(*original, index, data, report).pack(files)
                    : pack_fresh(files, index, data, report);
}
