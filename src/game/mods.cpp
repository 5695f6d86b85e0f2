#include "game/mods.h"
#include "format/file_io.h"
#include "game/records.h"
#include "format/failure.h"
#include "format/input.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <set>

namespace fs = std::filesystem;

const fs::path mods_folder = "mods";

namespace {

const char nothing_changed[] = "nothing was changed";

// Where the pictures that mods win wait for packing, under names this program gives.
const fs::path staging_folder = "pack_assets.partial.mods";
const char staged_bmp[] = "pack_assets.partial.mods/bmp";
const char staged_png[] = "pack_assets.partial.mods/png";

// A zip a little larger than the most a mod may hold, for its headers.
const std::uint64_t largest_zip = mod_limits::total_bytes + (64 << 20);

struct mod_file {
    fs::path path;
    std::string shown; // "mods/a.zip"
};

bool has_control_character(const std::string &name)
{
    return std::any_of(name.begin(), name.end(), [](char c) { return (unsigned char)c < 0x20 || c == 0x7f; });
}

bool is_zip_name(const std::string &name)
{
    if (name.size() < 5)
        return false;
    std::string end = name.substr(name.size() - 4);
    std::transform(end.begin(), end.end(), end.begin(), [](char c) { return char(std::tolower((unsigned char)c)); });
    return end == ".zip";
}

// The mods of mods/ in the order of their names; one warning line lists what else is
// there.
std::vector<mod_file> list_mods(reporter &report)
{
    std::vector<mod_file> mods;
    std::vector<std::string> other;
    std::error_code error;
    for (fs::directory_iterator it(mods_folder, error), end; !error && it != end; it.increment(error)) {
        std::string name = it->path().filename().u8string();
        std::error_code status_error;
        fs::file_status status = fs::status(it->path(), status_error);
        bool zip = fs::is_regular_file(status) && is_zip_name(name);
        bool folder = fs::is_directory(status) && type_of(it->path() / "mod.json") != fs::file_type::not_found;
        if ((zip || folder) && !has_control_character(name))
            mods.push_back({it->path(), display_name(mods_folder) + "/" + name});
        else
            other.push_back(display_name(it->path().filename()));
    }
    if (error)
        fail("cannot read the folder " + display_name(mods_folder), error);
    std::sort(mods.begin(), mods.end(), [](const mod_file &a, const mod_file &b) { return a.shown < b.shown; });
    if (!other.empty()) {
        std::sort(other.begin(), other.end());
        std::string names;
        for (const std::string &name : other)
            names += (names.empty() ? "" : ", ") + name;
        report.warn("in mods/ but no mod (a .zip file, or a folder holding mod.json): " + names);
    }
    return mods;
}

std::vector<unsigned char> read_zip_file(const mod_file &file)
{
    input_file zip(file.path);
    if (std::uint64_t(zip.size()) > largest_zip)
        fail(file.shown + " is larger than a mod may be");
    std::vector<unsigned char> bytes(std::size_t(zip.size()));
    zip.read_exactly(bytes.data(), bytes.size());
    return bytes;
}

// Reads a mod and the hash that tells it: of its zip, or of a folder's mod.json (which
// holds the hash of every picture).
mod read_mod_file(const mod_file &file, std::uint64_t &hash)
{
    mod read;
    std::string refusal;
    bool good;
    if (fs::is_directory(file.path)) {
        // Only a mod.json that read is hashed: anything else (a pipe) may never end.
        good = read_mod_folder(file.path, read, refusal);
        if (good)
            hash = digest_of(file.path / "mod.json").hash;
    } else {
        std::vector<unsigned char> bytes = read_zip_file(file);
        good = read_mod_zip(bytes.data(), bytes.size(), read, refusal);
        hash = bytes_hash(bytes.data(), bytes.size());
    }
    if (good && !read.has_manifest) // pictures alone are not installed yet
        good = false, refusal = "the mod has no mod.json";
    if (!good)
        fail(file.shown + " is refused: " + refusal);
    return read;
}

std::optional<std::uint64_t> game_entry(game_entries &game, mod_archive archive, int number)
{
    return archive == mod_archive::gx00 ? game.image_hash(std::uint64_t(number))
                                        : game.png_hash(std::uint64_t(number));
}

// "bmp/00007" for a picture's number in messages.
std::string picture_shown(const picture_key &key)
{
    std::string file = picture_file_name(key.first, key.second);
    return file.substr(0, file.rfind('.'));
}

// Refuses a mod whose pictures replace entries the game does not have as they were.
void check_bases(const mod_file &file, const mod &read, game_entries &game)
{
    std::vector<std::string> differ;
    for (const mod_picture &picture : read.pictures)
        if (picture.base != game_entry(game, picture.archive, picture.number))
            differ.push_back(picture_shown({picture.archive, picture.number}));
    if (differ.empty())
        return;
    std::string first;
    for (std::size_t i = 0; i < differ.size() && i < 5; ++i)
        first += (i ? ", " : "") + differ[i];
    if (differ.size() > 5)
        first += " and " + std::to_string(differ.size() - 5) + " more";
    fail(file.shown + " was made for another version of the game: the game's own " + first +
         (differ.size() == 1 ? " is not" : " are not") + " what the mod replaces");
}

// The hash of the entry a mod's picture makes.
std::uint64_t entry_hash_of(const mod_file &file, const mod_picture &picture)
{
    if (picture.archive == mod_archive::pnglib)
        return picture.hash;
    rgb_image image;
    std::string problem;
    if (!decode_bmp(picture.bytes.data(), picture.bytes.size(), image, problem))
        fail(file.shown + ": " + picture_file_name(picture.archive, picture.number) + " cannot be read: " + problem);
    return image_hash_of(words_of(image));
}

void write_staged(const fs::path &path, const std::vector<unsigned char> &bytes)
{
    std::FILE *file = open_file(path, "wb");
    bool written = file && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    int error = errno;
    if (file && std::fclose(file) != 0)
        written = false, error = errno;
    if (!written)
        fail("cannot write " + display_name(path) + ": " + std::strerror(error));
}

void make_staging_folder()
{
    clear_staged_pictures();
    if (type_of(staging_folder) != fs::file_type::not_found)
        fail(display_name(staging_folder) + " holds files pack_assets did not put there; move them away");
    std::error_code error;
    for (const char *folder : {staged_bmp, staged_png})
        if (!fs::create_directories(folder, error) && error)
            fail("cannot create the folder " + std::string(folder), error);
}

// Each picture key: the mods that give it in order, and the entries they make.
struct layer {
    std::vector<std::size_t> mods; // indices into the mods read
    std::uint64_t winner = 0;       // entry the last one makes
    std::set<std::uint64_t> entries;
};

std::string list_of_mods(const std::vector<std::size_t> &by, const std::vector<installed_mod> &mods)
{
    std::string text;
    for (std::size_t i = by.size(); i-- > 0;)
        text += (i + 1 == by.size() ? "" : " over ") + mods[by[i]].file;
    return text;
}

std::string mod_line(const installed_mod &m, std::size_t pictures)
{
    return m.file + ": " + m.name + (m.version.empty() ? "" : " " + m.version) + ", " + std::to_string(pictures) +
           (pictures == 1 ? " picture" : " pictures");
}

// "  bmp/00001, png/00002 and 9 more": the first pictures of a mod, in a line of 80
// columns below its own.
std::string pictures_line(const mod &read)
{
    const std::size_t shown = 6;
    std::string line = "  ";
    for (std::size_t i = 0; i < read.pictures.size() && i < shown; ++i)
        line += (i ? ", " : "") + picture_shown({read.pictures[i].archive, read.pictures[i].number});
    if (read.pictures.size() > shown)
        line += " and " + std::to_string(read.pictures.size() - shown) + " more";
    return line;
}

const std::set<std::uint64_t> *entries_at(const std::map<picture_key, std::set<std::uint64_t>> &put,
                                          const picture_key &key)
{
    auto found = put.find(key);
    return found == put.end() ? nullptr : &found->second;
}

// The player's pictures of one archive with the mods' on top where they are not edits.
// Only a picture whose number a mod gives or gave is looked into.
std::vector<numbered_file> layered(const std::vector<numbered_file> &own, mod_archive archive,
                                   const std::map<picture_key, layer> &layers, game_entries &game,
                                   put_together &result)
{
    std::map<std::uint64_t, const numbered_file *> by_number;
    for (const numbered_file &file : own)
        by_number[file.number] = &file;
    for (const auto &[key, l] : layers)
        if (key.first == archive)
            by_number.emplace(std::uint64_t(key.second), nullptr);
    const char *staged = archive == mod_archive::gx00 ? staged_bmp : staged_png;
    const std::map<picture_key, std::set<std::uint64_t>> history = result.record.put;
    std::vector<numbered_file> files;
    for (const auto &[number, file] : by_number) {
        if (number > std::uint64_t(mod_limits::last_number)) { // no mod reaches it
            files.push_back(*file);
            continue;
        }
        picture_key key{archive, int(number)};
        auto found = layers.find(key);
        std::set<std::uint64_t> from_mods;
        if (const std::set<std::uint64_t> *put = entries_at(history, key))
            from_mods = *put;
        if (found != layers.end())
            from_mods.insert(found->second.entries.begin(), found->second.entries.end());
        if (file && from_mods.empty()) { // the player's alone
            files.push_back(*file);
            continue;
        }
        std::uint64_t hash = file ? entry_hash_of_file(*file, archive) : 0;
        bool games_own = file && hash == game_entry(game, archive, key.second);
        bool from_a_mod = file && !games_own && from_mods.count(hash);
        bool edit = file && !games_own && !from_a_mod;
        if (found == layers.end()) { // a mod gave it once, none does now
            if (from_a_mod)
                result.taken_as_mods.push_back(display_name(file->path()));
            else if (file)
                files.push_back(*file);
            continue;
        }
        std::string by = list_of_mods(found->second.mods, result.record.mods);
        if (edit) {
            files.push_back(*file);
            result.conflicts.push_back(picture_shown(key) + ": your " + display_name(file->path()) + " over " + by);
            continue;
        }
        std::string name = picture_file_name(archive, key.second);
        files.push_back({number, staged, name.substr(4),
                         name + " of " + result.record.mods[found->second.mods.back()].file});
        result.record.put[key].insert(found->second.winner);
        if (found->second.mods.size() > 1)
            result.conflicts.push_back(picture_shown(key) + ": " + by);
    }
    return files;
}

} // namespace

bool has_mods_folder()
{
    return type_of(mods_folder) == fs::file_type::directory;
}

std::uint64_t entry_hash_of_file(const numbered_file &file, mod_archive archive)
{
    return archive == mod_archive::gx00 ? image_hash_of(read_picture(file.path())) : digest_of(file.path()).hash;
}

namespace {

// Adds a mod's pictures to the layers, and where staging, writes each where packing takes
// it (over an earlier mod's).
void add_mod(const mod_file &file, const mod &read, bool staging, std::map<picture_key, layer> &layers,
             put_together &result)
{
    for (const mod_picture &picture : read.pictures) {
        layer &l = layers[{picture.archive, picture.number}];
        l.mods.push_back(result.record.mods.size());
        l.winner = entry_hash_of(file, picture);
        l.entries.insert(l.winner);
        if (staging)
            write_staged(staging_folder / picture_file_name(picture.archive, picture.number), picture.bytes);
    }
}

void warn_of_ignored(const mod_file &file, const mod &read, reporter &report)
{
    if (!read.ignored.empty())
        report.warn(file.shown + " holds files that are not used: " + read.ignored.front() +
             (read.ignored.size() > 1 ? " and " + std::to_string(read.ignored.size() - 1) + " more" : ""));
}

// Reads the mods in order into the layers. Installing, a mod that is refused or made for
// another version fails the whole; listing, it is named with its reason and left out.
void read_mods(bool installing, game_entries &game, std::map<picture_key, layer> &layers, put_together &result,
               reporter &report)
{
    std::vector<mod_file> files = has_mods_folder() ? list_mods(report) : std::vector<mod_file>();
    if (installing && !files.empty())
        make_staging_folder();
    for (const mod_file &file : files) {
        installed_mod m;
        m.file = file.shown;
        try {
            mod read = read_mod_file(file, m.hash);
            check_bases(file, read, game);
            m.name = read.name, m.version = read.version;
            warn_of_ignored(file, read, report);
            add_mod(file, read, installing, layers, result);
            result.mods.push_back(mod_line(m, read.pictures.size()));
            result.mods.push_back(pictures_line(read));
            result.record.mods.push_back(m);
        } catch (const pack_failure &failure) {
            if (installing)
                throw;
            result.mods.push_back(failure.reason);
        }
    }
}

} // namespace

put_together put_mods_together(const picture_files &own, game_entries &game, const mods_record &history,
                               const std::string &doing, reporter &report)
{
    bool installing = doing == "install";
    put_together result;
    result.record.put = history.put;
    std::map<picture_key, layer> layers;
    try {
        read_mods(installing, game, layers, result, report);
        result.pictures.bmp = layered(own.bmp, mod_archive::gx00, layers, game, result);
        result.pictures.png = layered(own.png, mod_archive::pnglib, layers, game, result);
    } catch (const pack_failure &failure) {
        clear_staged_pictures();
        fail("cannot " + doing + ": " + failure.reason + "; " + nothing_changed);
    }
    result.pictures.passed_over = own.passed_over;
    result.pictures.not_files = own.not_files;
    return result;
}

void add_mod_to_folder(const fs::path &zip, const std::function<void()> &install)
{
    std::string name = zip.filename().u8string();
    if (has_control_character(name) || !is_zip_name(name))
        fail("cannot add " + display_name(zip) + ": a mod to add is a .zip file; " + nothing_changed);
    mod_file file{zip, name};
    std::vector<unsigned char> bytes = read_zip_file(file);
    mod read;
    std::string refusal;
    bool good = read_mod_zip(bytes.data(), bytes.size(), read, refusal);
    if (good && !read.has_manifest) // pictures alone are not installed yet
        good = false, refusal = "the mod has no mod.json";
    if (!good)
        fail("cannot add " + name + ": it is refused: " + refusal + "; " + nothing_changed);
    fs::path added = mods_folder / zip.filename();
    bool there = type_of(added) != fs::file_type::not_found;
    if (there && digest_of(added) != digest{std::int64_t(bytes.size()), bytes_hash(bytes.data(), bytes.size())})
        fail("cannot add " + name + ": " + display_name(added) + " is there already, and is another file; " +
             nothing_changed);
    std::error_code error;
    bool made_folder = !there && fs::create_directory(mods_folder, error);
    if (!there) {
        write_partial_text(partial_of(added), std::string(bytes.begin(), bytes.end()));
        if (std::error_code renamed = rename_to_free_name(partial_of(added), added)) {
            remove_if_file(partial_of(added));
            fail("cannot add " + name + " to mods/", renamed);
        }
    }
    try {
        install();
    } catch (const pack_failure &) {
        if (!there)
            remove_if_file(added);
        if (made_folder)
            fs::remove(mods_folder, error);
        throw;
    }
}

void clear_staged_pictures()
{
    if (type_of(staging_folder) != fs::file_type::directory)
        return;
    std::error_code error;
    for (const char *folder : {staged_bmp, staged_png}) {
        for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
            std::string name = it->path().filename().u8string();
            if (name.size() == 9 && name.find_first_not_of("0123456789") == 5 &&
                (name.substr(5) == ".bmp" || name.substr(5) == ".png"))
                remove_if_file(it->path());
        }
        fs::remove(folder, error); // only when empty: what else is there is someone's
    }
    fs::remove(staging_folder, error);
}
