// Packing reverses unpacking. bmp/NNNNN.bmp and png/NNNNN.png (five digits or more, the
// number being the entry's position in its index) become records and slots; numbers
// with no file become holes. Images are stored as 5-6-5 words back to back in record
// order, identical ones once. PNG files are stored byte for byte after one spare byte,
// since offset 0 marks a hole; an empty file gets the offset where the next entry
// starts, which makes it an empty entry.
//
// Every offset and size in both formats is a signed 32-bit integer, so a set that needs
// more is refused before anything is written. The four files are written whole or not
// at all.
#include "repack.h"
#include "archive_file.h"
#include "bmp_reader.h"
#include "image_archive.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace fs = std::filesystem;

namespace {

const std::int64_t max_int32 = 2147483647;

struct failure {
    std::string reason;
};

using numbered = std::map<std::uint64_t, fs::path>;

std::string lower_case(std::string text)
{
    for (char &c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The files of a folder named by entry number: digits only, five to ten of them, and the
// extension in any case ("00007.bmp", "00007.BMP"). Other files there go to passed_over.
numbered numbered_files(const char *folder, const char *extension, std::vector<std::string> &passed_over)
{
    numbered files;
    std::error_code error;
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
        std::error_code ignored;
        if (!entry->is_regular_file(ignored))
            continue;
        std::string stem = entry->path().stem().string();
        if (lower_case(entry->path().extension().string()) != extension || stem.size() < 5 || stem.size() > 10 ||
            stem.find_first_not_of("0123456789") != std::string::npos) {
            passed_over.push_back(entry->path().generic_string());
            continue;
        }
        std::uint64_t number = std::stoull(stem);
        if (files.count(number))
            throw failure{"two files for entry " + std::to_string(number) + " in " + folder + ": " +
                          files[number].generic_string() + " and " + entry->path().generic_string()};
        files[number] = entry->path();
    }
    return files;
}

// One line for the files that were not packed, so that an edit saved under another name
// does not go unseen.
void warn_of_passed_over(std::vector<std::string> names)
{
    if (names.empty())
        return;
    std::sort(names.begin(), names.end());
    const std::size_t shown = 5;
    std::string list;
    for (std::size_t i = 0; i < names.size() && i < shown; ++i)
        list += (i ? ", " : "") + names[i];
    if (names.size() > shown)
        list += " and " + std::to_string(names.size() - shown) + " more";
    std::fprintf(stderr, "pack_assets: warning: %zu %s not packed, not being named NNNNN.bmp in bmp/ or "
                 "NNNNN.png in png/: %s\n", names.size(), names.size() == 1 ? "file was" : "files were",
                 list.c_str());
}

// An index must hold every position up to the last number, each within 32-bit sizes.
void check_index_size(std::uint64_t last_number, std::uint64_t entry_size, const char *folder)
{
    if ((last_number + 1) * entry_size > std::uint64_t(max_int32))
        throw failure{std::string("entry numbers in ") + folder + " are too large for an index"};
}

struct archive {
    std::vector<unsigned char> index, data;
    std::size_t entries = 0;
    std::size_t empty = 0, not_png = 0; // of the PNG library's entries
};

// 5-6-5 words of an image, top row first, little-endian.
std::vector<unsigned char> words_of(const rgb_image &image)
{
    std::vector<unsigned char> words;
    words.reserve(2 * std::size_t(image.width) * std::size_t(image.height));
    for (std::size_t at = 0; at < image.rgb.size(); at += 3) {
        std::uint16_t word = nearest_rgb565(image.rgb[at], image.rgb[at + 1], image.rgb[at + 2]);
        words.push_back(static_cast<unsigned char>(word));
        words.push_back(static_cast<unsigned char>(word >> 8));
    }
    return words;
}

std::vector<unsigned char> read_whole(const fs::path &path)
{
    std::FILE *file = std::fopen(path.string().c_str(), "rb");
    if (!file)
        throw failure{"cannot read " + path.generic_string()};
    std::vector<unsigned char> bytes(std::size_t(measure_file(file)));
    bool read = bytes.empty() || std::fread(bytes.data(), 1, bytes.size(), file) == bytes.size();
    std::fclose(file);
    if (!read)
        throw failure{"cannot read " + path.generic_string()};
    return bytes;
}

archive pack_images(const numbered &files)
{
    archive images;
    if (!files.empty())
        check_index_size(files.rbegin()->first, 12, "bmp");
    // Identical images share their words: first by a hash, then byte for byte.
    std::unordered_multimap<std::size_t, std::pair<std::size_t, std::size_t>> stored;
    std::uint64_t next = 0;
    for (const auto &[number, path] : files) {
        for (; next < number; ++next) // a hole: width, height and offset 0
            images.index.insert(images.index.end(), 12, 0);
        rgb_image image;
        std::string problem;
        if (!decode_bmp(read_whole(path), image, problem))
            throw failure{"cannot read " + path.generic_string() + ": " + problem};
        int width = image.width, height = image.height;
        std::vector<unsigned char> words = words_of(image);
        std::string_view view(reinterpret_cast<const char *>(words.data()), words.size());
        std::size_t hash = std::hash<std::string_view>()(view);
        std::int64_t offset = -1;
        for (auto [it, end] = stored.equal_range(hash); it != end && offset < 0; ++it)
            if (it->second.second == words.size() &&
                std::equal(words.begin(), words.end(), images.data.begin() + std::ptrdiff_t(it->second.first)))
                offset = std::int64_t(it->second.first);
        if (offset < 0) {
            offset = std::int64_t(images.data.size());
            if (offset + std::int64_t(words.size()) > max_int32)
                throw failure{"the images need more than 2147483647 bytes of pixel data"};
            stored.emplace(hash, std::make_pair(images.data.size(), words.size()));
            images.data.insert(images.data.end(), words.begin(), words.end());
        }
        append_le32(images.index, width);
        append_le32(images.index, height);
        append_le32(images.index, std::int32_t(offset));
        ++images.entries;
        next = number + 1;
    }
    return images;
}

archive pack_pngs(const numbered &files)
{
    archive pngs;
    pngs.data.push_back(0); // no entry may start at offset 0
    if (!files.empty())
        check_index_size(files.rbegin()->first, 4, "png");
    std::int64_t total = 1;
    for (const auto &[number, path] : files) {
        std::error_code error;
        total += std::int64_t(fs::file_size(path, error));
        if (error)
            throw failure{"cannot read " + path.generic_string()};
    }
    if (total > max_int32)
        throw failure{"the PNG files need more than 2147483647 bytes of data"};
    static const unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    std::uint64_t next = 0;
    for (const auto &[number, path] : files) {
        for (; next < number; ++next)
            append_le32(pngs.index, 0);
        std::vector<unsigned char> bytes = read_whole(path);
        if (bytes.empty()) {
            ++pngs.empty;
        } else if (bytes.size() < 8 || !std::equal(signature, signature + 8, bytes.begin())) {
            std::fprintf(stderr, "pack_assets: warning: %s is not a PNG file; stored as it is\n",
                         path.generic_string().c_str());
            ++pngs.not_png;
        }
        append_le32(pngs.index, std::int32_t(pngs.data.size()));
        pngs.data.insert(pngs.data.end(), bytes.begin(), bytes.end());
        ++pngs.entries;
        next = number + 1;
    }
    return pngs;
}

// The game's own archives are never written over: not in the working directory, where
// they lie, nor in a folder that was unpacked (one that holds bmp/ or png/).
void check_output_folder(const std::string &folder)
{
    std::error_code error;
    if (fs::equivalent(folder, ".", error))
        throw failure{"will not write into the working directory, which holds the game's own "
                      "archives; name another folder"};
    if (fs::is_directory(fs::path(folder) / "bmp", error) || fs::is_directory(fs::path(folder) / "png", error))
        throw failure{"will not write into " + folder +
                      ": it holds a bmp/ or png/ folder, so it looks like an unpacked game folder"};
}

bool exists_as_anything(const fs::path &path)
{
    std::error_code error;
    return fs::symlink_status(path, error).type() != fs::file_type::not_found && !error;
}

// Writes a partial file afresh: whatever a killed run left at that name goes first, a link
// included, so that nothing is written through one. A folder there is the user's.
bool write_partial(const output_file &output, const std::vector<unsigned char> &bytes)
{
    std::error_code error;
    if (!fs::is_directory(fs::symlink_status(output.partial_name, error)))
        fs::remove(output.partial_name, error);
    std::FILE *file = std::fopen(output.partial_name.c_str(), "wb");
    if (!file)
        return false;
    bool written = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    if (std::fclose(file) == 0 && written)
        return true;
    std::remove(output.partial_name.c_str());
    return false;
}

// Keeps the file at a name as NAME.bak before it is replaced, unless there is a NAME.bak
// already: the first backup holds the original and is never overwritten. A hard link
// leaves the file in place until the rename replaces it; a copy where links are not had.
bool keep_backup(const std::string &name, std::vector<std::string> &kept)
{
    std::string backup = name + ".bak";
    if (!exists_as_anything(name) || exists_as_anything(backup))
        return true;
    std::error_code error;
    fs::create_hard_link(name, backup, error);
    if (error)
        fs::copy_file(name, backup, fs::copy_options::none, error);
    if (error)
        return false;
    kept.push_back(fs::path(backup).filename().string());
    return true;
}

void remove_partials(const std::vector<output_file> &written)
{
    for (const output_file &output : written)
        std::remove(output.partial_name.c_str());
}

// Writes all four files under partial names, keeps each file they replace as a backup,
// then renames them onto their names. Nothing is replaced unless all four are written and
// all backups kept; on a failure what was written goes. Returns the backups kept.
std::vector<std::string> write_archives(const std::string &folder, const archive &images,
                                        const archive &pngs)
{
    std::error_code error;
    fs::create_directories(folder, error);
    if (!fs::is_directory(folder))
        throw failure{"cannot create the folder " + folder};
    const std::pair<const char *, const std::vector<unsigned char> *> files[] = {
        {"gx00.idx", &images.index}, {"gx00.dat", &images.data},
        {"pnglib.idx", &pngs.index}, {"pnglib.dat", &pngs.data}};
    std::vector<output_file> written;
    for (const auto &[name, bytes] : files) {
        output_file output = name_partial(folder + "/" + name);
        if (!write_partial(output, *bytes)) {
            remove_partials(written);
            throw failure{"cannot write " + output.partial_name + "; nothing in " + folder + " was replaced"};
        }
        written.push_back(output);
    }
    std::vector<std::string> kept;
    for (const output_file &output : written)
        if (!keep_backup(output.final_name, kept)) {
            remove_partials(written);
            throw failure{"cannot keep " + output.final_name + " as " + output.final_name +
                          ".bak; nothing in " + folder + " was replaced"};
        }
    for (std::size_t i = 0; i < written.size(); ++i)
        if (fs::rename(written[i].partial_name, written[i].final_name, error); error) {
            remove_partials({written.begin() + std::ptrdiff_t(i), written.end()});
            throw failure{"cannot rename " + written[i].partial_name + " to " + written[i].final_name +
                          "; the archive files in " + folder + " are now a mix of old and new"};
        }
    return kept;
}

std::uint8_t nearest_component(int value, int bits, int shift)
{
    int best = 0, best_distance = 256;
    for (int candidate = 0; candidate < (1 << bits); ++candidate) {
        rgb888 colour = expand_rgb565(static_cast<std::uint16_t>(candidate << shift));
        int expanded = shift == 11 ? colour.red : shift == 5 ? colour.green : colour.blue;
        int distance = std::abs(expanded - value);
        if (distance < best_distance) // ties keep the lower candidate
            best = candidate, best_distance = distance;
    }
    return static_cast<std::uint8_t>(best);
}

// "1 image", "2 images".
std::string count_of(std::size_t count, const char *one, const char *many)
{
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// One line for what was packed: the images, the PNG library's entries by kind, the files.
void print_summary(const archive &images, const archive &pngs, const std::string &folder,
                   const std::vector<std::string> &kept)
{
    std::size_t png_files = pngs.entries - pngs.empty - pngs.not_png;
    std::string line = "packed " + count_of(images.entries, "image", "images") + " and " +
                       count_of(pngs.entries, "PNG library entry", "PNG library entries") + " (" +
                       count_of(png_files, "PNG file", "PNG files") + ", " + std::to_string(pngs.empty) +
                       " empty, " + std::to_string(pngs.not_png) + " not PNG) into " + folder + ": gx00.idx " +
                       count_of(images.index.size(), "byte", "bytes") + ", gx00.dat " +
                       count_of(images.data.size(), "byte", "bytes") + ", pnglib.idx " +
                       count_of(pngs.index.size(), "byte", "bytes") + ", pnglib.dat " +
                       count_of(pngs.data.size(), "byte", "bytes");
    for (std::size_t i = 0; i < kept.size(); ++i)
        line += (i ? ", " : "; the files replaced are kept as ") + kept[i];
    std::puts(line.c_str());
}

} // namespace

std::uint16_t nearest_rgb565(int red, int green, int blue)
{
    static const auto tables = [] {
        struct { std::uint8_t red[256], green[256], blue[256]; } t;
        for (int value = 0; value < 256; ++value) {
            t.red[value] = nearest_component(value, 5, 11);
            t.green[value] = nearest_component(value, 6, 5);
            t.blue[value] = nearest_component(value, 5, 0);
        }
        return t;
    }();
    return static_cast<std::uint16_t>(tables.red[red & 255] << 11 | tables.green[green & 255] << 5 |
                                      tables.blue[blue & 255]);
}

int pack_assets(const std::string &output_folder)
{
    try {
        std::vector<std::string> passed_over;
        numbered bmp_files = numbered_files("bmp", ".bmp", passed_over);
        numbered png_files = numbered_files("png", ".png", passed_over);
        warn_of_passed_over(passed_over);
        if (bmp_files.empty() && png_files.empty())
            throw failure{"nothing to pack: no numbered file (00000.bmp, 00000.png, ...) in bmp/ or png/"};
        check_output_folder(output_folder);
        archive images = pack_images(bmp_files);
        archive pngs = pack_pngs(png_files);
        std::vector<std::string> kept = write_archives(output_folder, images, pngs);
        print_summary(images, pngs, output_folder, kept);
        return 0;
    } catch (const failure &f) {
        std::fprintf(stderr, "pack_assets: %s\n", f.reason.c_str());
        return 1;
    }
}
