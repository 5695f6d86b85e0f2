#include "game/mods.h"
#include "format/file_io.h"
#include "game/mod_order.h"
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
#include <optional>
#include <set>

namespace fs = std::filesystem;

const fs::path mods_folder = "mods";
const fs::path old_mods_folder = "mods/old";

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
    bool on = true;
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

// The mods of mods/ in the order they go in, with their switches (see mod_order.h): each
// zip file and each folder but old/, where replaced mods are kept; one warning line lists
// what else is there, but for order.txt.
std::vector<mod_file> list_mods(reporter &report)
{
    std::vector<std::string> names, other;
    std::error_code error;
    for (fs::directory_iterator it(mods_folder, error), end; !error && it != end; it.increment(error)) {
        std::string name = it->path().filename().u8string();
        std::error_code status_error;
        fs::file_status status = fs::status(it->path(), status_error);
        bool zip = fs::is_regular_file(status) && is_zip_name(name);
        bool folder = fs::is_directory(status) && it->path().filename() != old_mods_folder.filename();
        if ((zip || folder) && !has_control_character(name))
            names.push_back(name);
        else if (it->path() != mod_order_path && it->path().filename() != old_mods_folder.filename())
            other.push_back(display_name(it->path().filename()));
    }
    if (error)
        fail("cannot read the folder " + display_name(mods_folder), error);
    if (!other.empty()) {
        std::sort(other.begin(), other.end());
        std::string list;
        for (const std::string &name : other)
            list += (list.empty() ? "" : ", ") + name;
        report.warn("in mods/ but no mod (a .zip file, or a folder holding mod.json): " + list);
    }
    std::vector<mod_file> mods;
    for (const ordered_mod &mod : order_mods(read_mod_order(), names, report))
        mods.push_back({mods_folder / fs::u8path(mod.name), display_name(mods_folder) + "/" + mod.name, mod.on});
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

// The hash that tells a folder's mod: of its mod.json at the top (which holds the hash of
// every picture); of one in its one folder, or of pictures alone, the hash of the hashes of
// its pictures, which is what they are.
std::uint64_t folder_mod_hash(const mod_file &file, const mod &read)
{
    // Only a mod.json that read is hashed: anything else (a pipe) may never end.
    if (read.has_manifest && type_of(file.path / "mod.json") == fs::file_type::regular)
        return digest_of(file.path / "mod.json").hash;
    std::string pictures;
    for (const mod_picture &picture : read.pictures)
        pictures += picture_file_name(picture.archive, picture.number) + " " + hash_text(picture.hash) + "\n";
    return bytes_hash(reinterpret_cast<const unsigned char *>(pictures.data()), pictures.size());
}

// Reads a mod and the hash that tells it: of its zip, or of its folder. False, with why,
// when it is refused; a file that cannot be read is a failure.
bool read_mod_file(const mod_file &file, std::uint64_t &hash, mod &read, std::string &refusal)
{
    if (fs::is_directory(file.path)) {
        if (!read_mod_folder(file.path, read, refusal))
            return false;
        hash = folder_mod_hash(file, read);
        return true;
    }
    if (std::uint64_t(input_file(file.path).size()) > largest_zip)
        return refusal = "it is larger than a mod may be", false;
    std::vector<unsigned char> bytes = read_zip_file(file);
    hash = bytes_hash(bytes.data(), bytes.size());
    return read_mod_zip(bytes.data(), bytes.size(), read, refusal);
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

// Of a mod whose pictures replace entries the game does not have as they were, which
// ones: "the game's own bmp/00001 is not what the mod replaces"; else nothing.
std::string other_version(const mod &read, game_entries &game)
{
    if (!read.has_manifest) // pictures alone name no entry they replace
        return "";
    std::vector<std::string> differ;
    for (const mod_picture &picture : read.pictures)
        if (picture.base != game_entry(game, picture.archive, picture.number))
            differ.push_back(picture_shown({picture.archive, picture.number}));
    if (differ.empty())
        return "";
    std::string first;
    for (std::size_t i = 0; i < differ.size() && i < 5; ++i)
        first += (i ? ", " : "") + differ[i];
    if (differ.size() > 5)
        first += " and " + std::to_string(differ.size() - 5) + " more";
    return "the game's own " + first + (differ.size() == 1 ? " is not" : " are not") + " what the mod replaces";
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

// "  bmp/00001, png/00002 and 9 more": the first pictures of a mod, in a line of 80
// columns below its own.
std::string pictures_line(const std::vector<picture_key> &pictures)
{
    const std::size_t shown = 6;
    std::string line = "  ";
    for (std::size_t i = 0; i < pictures.size() && i < shown; ++i)
        line += (i ? ", " : "") + picture_shown(pictures[i]);
    if (pictures.size() > shown)
        line += " and " + std::to_string(pictures.size() - shown) + " more";
    return line;
}

// A line for the refusal of a mod that is on.
std::string refusal_of(const found_mod &mod)
{
    switch (mod.state) {
    case found_mod::standing::refused:
        return mod.file + " is refused: " + mod.why;
    case found_mod::standing::other_version:
        return mod.file + " was made for another version of the game: " + mod.why;
    case found_mod::standing::second_version:
        return mod.file + " is a second version of " + mod.why + " (both are named " + mod.name + ")";
    default:
        return "";
    }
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
            result.own_wins.insert(key);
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

std::vector<std::string> lines_of(const found_mod &mod, bool with_state)
{
    std::string head = (with_state && !mod.on ? "off " : "") + mod.file;
    if (mod.state == found_mod::standing::refused)
        return {head + " is refused: " + mod.why};
    std::size_t count = mod.pictures.size();
    std::string line = head + ": " + (mod.name.empty() ? "" : mod.name + (mod.version.empty() ? "" : " " + mod.version) + ", ") +
                       std::to_string(count) + (count == 1 ? " picture" : " pictures") +
                       (mod.checked ? "" : ", not checked against the game's version (no mod.json)");
    if (with_state)
        line += mod.state == found_mod::standing::fits            ? "; fits"
                : mod.state == found_mod::standing::other_version ? "; made for another version of the game: " + mod.why
                                                                  : "; a second version of " + mod.why;
    return {line, pictures_line(mod.pictures)};
}

std::vector<ordered_mod> mods_in_order(reporter &report)
{
    std::vector<ordered_mod> mods;
    if (has_mods_folder())
        for (const mod_file &file : list_mods(report))
            mods.push_back({file.path.filename().u8string(), file.on});
    return mods;
}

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

// A mod as found, with its state: refused, made for another version, a second version of
// an earlier mod that is on and goes in (named holds those by their names), or fitting.
found_mod find_mod(const mod_file &file, const mod &read, bool good, const std::string &refusal, game_entries &game,
                   const std::map<std::string, std::string> &named)
{
    found_mod found{file.shown, file.on, read.name, read.version, read.author, {}, found_mod::standing::fits, "", 0,
                    !good || read.has_manifest};
    for (const mod_picture &picture : read.pictures)
        found.pictures.push_back({picture.archive, picture.number});
    auto earlier = named.find(read.name);
    std::string differs = good ? other_version(read, game) : "";
    if (!good)
        found.state = found_mod::standing::refused, found.why = refusal;
    else if (!differs.empty())
        found.state = found_mod::standing::other_version, found.why = differs;
    else if (file.on && !read.name.empty() && earlier != named.end())
        found.state = found_mod::standing::second_version, found.why = earlier->second;
    return found;
}

// "1 mod is refused; turn it off in mods/order.txt (a line -red.zip) or take it out of
// mods/", and a line for each.
[[noreturn]] void fail_refused(const std::vector<std::string> &refusals, const std::string &first)
{
    bool one = refusals.size() == 1;
    fail(std::to_string(refusals.size()) + (one ? " mod is refused; turn it off in mods/order.txt (a line -" + first +
                                                      ") or take it out of mods/"
                                                : " mods are refused; turn them off in mods/order.txt (a line -NAME "
                                                  "for each) or take them out of mods/"),
         refusals);
}

// Reads the mods in order, one at a time, each that is on and fits into the layers (its
// pictures staged where installing). Installing reads only the mods that are on, and a
// refusal of any fails the whole, naming them all; listing reads them all and gives each
// its state.
void read_mods(bool installing, game_entries &game, std::map<picture_key, layer> &layers, put_together &result,
               reporter &report)
{
    std::vector<mod_file> files = has_mods_folder() ? list_mods(report) : std::vector<mod_file>();
    if (installing && std::any_of(files.begin(), files.end(), [](const mod_file &file) { return file.on; }))
        make_staging_folder();
    std::map<std::string, std::string> named; // of each mod that goes in, its file
    std::vector<std::string> refusals;
    std::string first_refused;
    for (const mod_file &file : files) {
        if (installing && !file.on) {
            found_mod off;
            off.file = file.shown, off.on = false;
            result.found.push_back(off);
            continue;
        }
        installed_mod m;
        m.file = file.shown;
        mod read;
        std::string refusal;
        bool good = read_mod_file(file, m.hash, read, refusal);
        found_mod found = find_mod(file, read, good, refusal, game, named);
        if (good)
            warn_of_ignored(file, read, report);
        if (file.on && found.state == found_mod::standing::fits) {
            if (!read.name.empty())
                named.emplace(read.name, file.shown);
            // Pictures alone have no name: the record names them by their file.
            m.name = read.name.empty() ? file.path.filename().u8string() : read.name, m.version = read.version;
            add_mod(file, read, installing, layers, result);
            result.record.mods.push_back(m);
        } else if (file.on) {
            refusals.push_back(refusal_of(found));
            first_refused = file.path.filename().u8string();
        }
        result.found.push_back(found);
    }
    if (installing && !refusals.empty())
        fail_refused(refusals, first_refused);
}

// Of each picture the mods give, who gives it; of each mod, how many of its pictures a
// later one wins.
void count_givers(const std::map<picture_key, layer> &layers, put_together &result)
{
    std::map<std::string, std::size_t> found_of;
    for (std::size_t i = 0; i < result.found.size(); ++i)
        found_of[result.found[i].file] = i;
    for (const auto &[key, l] : layers) {
        std::vector<std::string> &givers = result.givers[key];
        for (std::size_t mod : l.mods)
            givers.push_back(result.record.mods[mod].file);
        for (std::size_t i = 0; i + 1 < l.mods.size(); ++i)
            ++result.found[found_of[result.record.mods[l.mods[i]].file]].won_by_later;
    }
}

} // namespace

put_together put_mods_together(picture_files own, game_entries &game, const mods_record &history,
                               earlier_versions &earlier, const std::string &doing, reporter &report)
{
    bool installing = doing == "install";
    put_together result;
    result.record.put = history.put;
    std::map<picture_key, layer> layers;
    try {
        leave_out_earlier_versions(own, game, earlier, result.of_earlier_versions, report);
        read_mods(installing, game, layers, result, report);
        result.pictures.bmp = layered(own.bmp, mod_archive::gx00, layers, game, result);
        result.pictures.png = layered(own.png, mod_archive::pnglib, layers, game, result);
        count_givers(layers, result);
    } catch (const pack_failure &failure) {
        clear_staged_pictures();
        fail("cannot " + doing + ": " + failure.reason + "; " + nothing_changed, failure.lines);
    }
    result.pictures.passed_over = own.passed_over;
    result.pictures.not_files = own.not_files;
    return result;
}

namespace {

// A zip to add, read, and where it goes.
struct zip_to_add {
    fs::path from;
    std::vector<unsigned char> bytes;
    mod read;
    fs::path to;            // mods/NAME
    std::string replaced;   // the name in mods/ of the mod it takes the place of, or ""
    std::string replaced_as; // what that one is: "Blue sky 1.0"
    bool there = false;     // the same file is in mods/ already
};

std::string name_and_version(const mod &read)
{
    if (!read.has_manifest)
        return "pictures alone, not checked against the game's version";
    return read.name + (read.version.empty() ? "" : " " + read.version);
}

// Reads a zip to add; a refusal is a line for the failure that names them all.
std::optional<zip_to_add> read_zip_to_add(const fs::path &zip, std::vector<std::string> &refusals)
{
    std::string name = zip.filename().u8string();
    if (type_of(zip) == fs::file_type::directory)
        return refusals.push_back(display_name(zip.filename()) + " is a folder: zip it, or copy it into mods/ "
                                                                 "yourself"),
               std::nullopt;
    if (has_control_character(name) || !is_zip_name(name))
        return refusals.push_back(display_name(zip.filename()) + " is no .zip file"), std::nullopt;
    zip_to_add add{zip, read_zip_file({zip, name}), {}, mods_folder / zip.filename(), "", "", false};
    std::string refusal;
    if (!read_mod_zip(add.bytes.data(), add.bytes.size(), add.read, refusal))
        return refusals.push_back(name + " is refused: " + refusal), std::nullopt;
    return add;
}

// What each zip to add replaces in mods/: a mod of the same file name, or one whose
// mod.json gives the same name (another version of it).
void find_replaced(std::vector<zip_to_add> &adding)
{
    if (!has_mods_folder())
        return;
    quiet_reporter quiet; // the listing's warnings are the install's to give
    for (const mod_file &file : list_mods(quiet)) {
        std::string file_name = file.path.filename().u8string();
        mod read;
        std::string refusal;
        std::uint64_t hash = 0;
        bool good = read_mod_file(file, hash, read, refusal);
        for (zip_to_add &add : adding) {
            bool same_file = file_name == add.to.filename().u8string();
            if (same_file && hash == bytes_hash(add.bytes.data(), add.bytes.size()))
                add.there = true;
            else if (same_file || (good && !read.name.empty() && read.name == add.read.name))
                add.replaced = file_name, add.replaced_as = good ? name_and_version(read) : "one that is refused";
        }
    }
}

// What adding the zips does, for the question.
std::vector<std::string> what_adding_does(const std::vector<zip_to_add> &adding)
{
    std::error_code error;
    std::vector<std::string> lines{"This adds to mods/ of the game in " + display_name(fs::current_path(error)) +
                                   ", and installs:"};
    for (const zip_to_add &add : adding) {
        std::vector<picture_key> pictures;
        for (const mod_picture &picture : add.read.pictures)
            pictures.push_back({picture.archive, picture.number});
        lines.push_back("  " + add.to.filename().u8string() + ": " + name_and_version(add.read) + ", " +
                        std::to_string(pictures.size()) + (pictures.size() == 1 ? " picture" : " pictures"));
        lines.push_back("  " + pictures_line(pictures));
        if (!add.replaced.empty())
            lines.push_back("    in place of mods/" + add.replaced + " (" + add.replaced_as + "), which is kept in "
                            "mods/old/");
    }
    return lines;
}

// A name in mods/old/ that is free: NAME, else "NAME (2)" and on. A name that cannot be
// looked at (one too long) is given as it is, for the move to fail on with its reason.
fs::path free_old_name(const std::string &name)
{
    fs::path kept = old_mods_folder / fs::u8path(name);
    for (int n = 2;; ++n) {
        fs::file_type type = type_of(kept);
        if (type == fs::file_type::not_found || type == fs::file_type::none)
            return kept;
        kept = old_mods_folder / fs::u8path(name + " (" + std::to_string(n) + ")");
    }
}

// What adding did, to be taken back when the install fails.
struct added_mods {
    std::vector<fs::path> copied;
    std::vector<std::pair<fs::path, fs::path>> kept; // from mods/, to mods/old/
    std::optional<std::string> order_before;         // the text of mods/order.txt, where it changed
    bool made_folder = false, made_old_folder = false;

    void take_back()
    {
        for (const fs::path &file : copied)
            remove_if_file(file);
        for (const auto &[from, to] : kept)
            rename_to_free_name(to, from);
        if (order_before)
            write_text_file(mod_order_path, *order_before);
        std::error_code error;
        if (made_old_folder)
            fs::remove(old_mods_folder, error);
        if (made_folder)
            fs::remove(mods_folder, error);
    }
};

// Keeps a replaced mod in mods/old/, and gives the new one its place in mods/order.txt.
void keep_replaced(const zip_to_add &add, added_mods &done)
{
    std::error_code error;
    if (type_of(old_mods_folder) == fs::file_type::not_found)
        done.made_old_folder = fs::create_directory(old_mods_folder, error);
    fs::path from = mods_folder / fs::u8path(add.replaced), to = free_old_name(add.replaced);
    if (std::error_code moved = rename_to_free_name(from, to))
        fail("cannot keep " + display_name(from) + " in " + display_name(old_mods_folder), moved);
    done.kept.push_back({from, to});
    std::string new_name = add.to.filename().u8string();
    mod_order order = read_mod_order();
    bool listed = std::any_of(order.mods.begin(), order.mods.end(),
                              [&](const mod_order::named &m) { return m.name == add.replaced; });
    if (new_name == add.replaced || !listed)
        return;
    if (!done.order_before)
        done.order_before = mod_order_text(order, {});
    for (mod_order::named &m : order.mods)
        if (m.name == add.replaced)
            order.lines[m.line] = (m.on ? "" : "-") + new_name;
    write_text_file(mod_order_path, mod_order_text(order, {}));
}

void copy_in(const zip_to_add &add, added_mods &done)
{
    write_partial_text(partial_of(add.to), std::string(add.bytes.begin(), add.bytes.end()));
    if (std::error_code renamed = rename_to_free_name(partial_of(add.to), add.to)) {
        remove_if_file(partial_of(add.to));
        fail("cannot add " + add.to.filename().u8string() + " to mods/: " + display_name(add.to) +
                 (renamed == std::errc::file_exists ? " is there already" : ": " + renamed.message()));
    }
    done.copied.push_back(add.to);
}

} // namespace

void add_mods_to_folder(const std::vector<fs::path> &zips, bool ask_first, reporter &report,
                        const std::function<void()> &install)
{
    std::vector<std::string> refusals;
    std::vector<zip_to_add> adding;
    for (const fs::path &zip : zips)
        if (std::optional<zip_to_add> add = read_zip_to_add(zip, refusals))
            adding.push_back(std::move(*add));
    if (!refusals.empty())
        fail("cannot add " + std::string(zips.size() == 1 ? "the mod" : "the mods") + ": " +
                 std::to_string(refusals.size()) + (refusals.size() == 1 ? " is" : " are") + " refused; " +
                 nothing_changed,
             refusals);
    for (std::size_t i = 0; i < adding.size(); ++i)
        for (std::size_t j = 0; j < i; ++j)
            if (adding[i].to.filename() == adding[j].to.filename() ||
                (!adding[i].read.name.empty() && adding[i].read.name == adding[j].read.name))
                fail("cannot add " + display_name(adding[j].to.filename()) + " and " +
                     display_name(adding[i].to.filename()) + " together: they are one mod; " + nothing_changed);
    find_replaced(adding);
    bool replaces = std::any_of(adding.begin(), adding.end(), [](const zip_to_add &add) { return !add.replaced.empty(); });
    std::string names;
    for (std::size_t i = 0; i < adding.size(); ++i)
        names += (i == 0 ? "" : i + 1 == adding.size() ? " and " : ", ") + adding[i].to.filename().u8string();
    if ((ask_first || replaces) && !report.ask(what_adding_does(adding), adding.size() == 1 ? "Add it?" : "Add them?"))
        fail(names + (adding.size() == 1 ? " is" : " are") + " not added to the game; " + nothing_changed +
             ". A mod goes into mods/ in the game's folder; then run pack_assets --install");
    added_mods done;
    std::error_code error;
    try {
        done.made_folder = !has_mods_folder() && fs::create_directory(mods_folder, error);
        for (const zip_to_add &add : adding) {
            if (!add.replaced.empty())
                keep_replaced(add, done);
            if (!add.there)
                copy_in(add, done);
        }
        install();
    } catch (const pack_failure &) {
        done.take_back();
        throw;
    }
}

void take_out_of_mods(const std::string &name, reporter &report)
{
    fs::path from = mods_folder / fs::u8path(name);
    if (name.empty() || name.find('/') != std::string::npos || name.find('\\') != std::string::npos ||
        name == "." || name == ".." || type_of(from) == fs::file_type::not_found)
        fail("cannot take the mod out: there is no " + display_name(from) + "; " + nothing_changed);
    std::error_code error;
    if (type_of(old_mods_folder) == fs::file_type::not_found)
        fs::create_directory(old_mods_folder, error);
    fs::path to = free_old_name(name);
    if (std::error_code moved = rename_to_free_name(from, to))
        fail("cannot keep " + display_name(from) + " in " + display_name(old_mods_folder), moved);
    mod_order order = read_mod_order();
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < order.lines.size(); ++i)
        if (std::none_of(order.mods.begin(), order.mods.end(),
                         [&](const mod_order::named &m) { return m.line == i && m.name == name; }))
            lines.push_back(order.lines[i]);
    if (lines.size() != order.lines.size()) {
        order.lines = lines;
        order.mods.clear();
        write_text_file(mod_order_path, mod_order_text(order, {}));
    }
    report.say(display_name(from) + " is out of mods/, kept as " + display_name(to) +
               "; pack_assets --install takes it out of the game.");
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
