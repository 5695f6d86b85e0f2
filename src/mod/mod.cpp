// The rules of a mod that hold for a zip and a folder alike: names, sizes, the folder it
// was zipped in, mod.json, and the hash and pixels of every picture.
#include "mod/entries.h"
#include "mod/manifest.h"
#include "mod/picture_pixels.h"

#include <algorithm>
#include <map>
#include <set>

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace {

const char manifest_name[] = "mod.json";
const char macos_folder[] = "__MACOSX/";

bool is_folder(const mod_entry &entry)
{
    return entry.name.back() == '/';
}

std::string lower_case(std::string name)
{
    for (char &c : name)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return name;
}

// Two entries of one name, or of names one file system where case is not told apart
// would take for one, leave it to the tool which one a player gets.
void check_names_unique(const std::vector<mod_entry> &entries)
{
    std::map<std::string, std::string> seen; // lower case -> the name as given
    for (const mod_entry &entry : entries) {
        auto [found, added] = seen.emplace(lower_case(entry.name), entry.name);
        if (added)
            continue;
        if (found->second == entry.name)
            refuse(entry.name + " is in the mod twice");
        refuse(found->second + " and " + entry.name + " differ only in case");
    }
}

bool is_macos_entry(const std::string &name)
{
    return name.compare(0, sizeof macos_folder - 1, macos_folder) == 0;
}

// The folder a name lies in at the root, "Sky/" for "Sky/bmp/00007.bmp", or "" for a file
// at the root.
std::string folder_at_root(const std::string &name)
{
    std::size_t slash = name.find('/');
    return slash == std::string::npos ? "" : name.substr(0, slash + 1);
}

// The folder a mod was zipped in, "Sky/", or "" where the root is the mod's own: it holds
// mod.json, bmp/ or png/, or not exactly one folder.
std::string top_folder(const std::vector<mod_entry> &entries)
{
    std::set<std::string> folders;
    for (const mod_entry &entry : entries) {
        if (is_macos_entry(entry.name))
            continue;
        std::string folder = folder_at_root(entry.name);
        if (entry.name == manifest_name || folder == "bmp/" || folder == "png/")
            return "";
        if (!folder.empty())
            folders.insert(folder);
    }
    return folders.size() == 1 ? *folders.begin() : "";
}

// The name an entry has in the mod, below the top folder; "" for the top folder itself and
// an entry beside it, which the mod does not hold. (Under __MACOSX/, no name is mod.json's
// or a picture's.)
std::string name_in_mod(const std::string &name, const std::string &top)
{
    if (name.compare(0, top.size(), top) != 0)
        return "";
    return name.substr(top.size());
}

// A name that keeps the rules whole may break them once its top folder is off
// ("Sky//a", "Sky/C:a").
void check_names_in_mod(const std::vector<mod_entry> &entries, const std::string &top)
{
    if (top.empty()) // the names in the mod are the whole names, checked already
        return;
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (std::string name = name_in_mod(entries[i].name, top); !name.empty())
            check_entry_name(name, i);
}

std::string mebibytes(std::uint64_t bytes)
{
    return std::to_string(bytes >> 20) + " MiB";
}

// By what each entry declares, before anything is read; reading holds each to it.
void check_declared_sizes(const std::vector<mod_entry> &entries, const std::string &top)
{
    std::uint64_t total = 0;
    for (const mod_entry &entry : entries) {
        std::uint64_t limit = entry.name == top + manifest_name ? mod_limits::manifest_bytes : mod_limits::entry_bytes;
        if (entry.declared_size > limit)
            refuse(entry.name + " is larger than " + mebibytes(limit) + " (" + std::to_string(entry.declared_size) +
                   " bytes)");
        total += entry.declared_size;
        if (total > mod_limits::total_bytes)
            refuse("the mod's entries are larger than " + mebibytes(mod_limits::total_bytes) + " together");
    }
}

// The entries the mod holds, each by its name in the mod and its place in the list of
// entries, in the order it holds them.
using held_entries = std::vector<std::pair<std::string, std::size_t>>;

held_entries entries_in_mod(const std::vector<mod_entry> &entries, const std::string &top)
{
    held_entries held;
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (std::string name = name_in_mod(entries[i].name, top); !name.empty())
            held.emplace_back(name, i);
    return held;
}

// A picture's bytes, held to the bound on pixels before anything decodes them.
std::vector<unsigned char> read_picture_bytes(const std::string &name, mod_archive archive, std::size_t index,
                                              const std::vector<mod_entry> &entries, const entry_reader &read)
{
    std::vector<unsigned char> bytes = read(index, entries[index].declared_size);
    check_picture_pixels(name, archive, bytes);
    return bytes;
}

mod_picture read_picture(const manifest_picture &listed, const std::vector<mod_entry> &entries,
                         const std::map<std::string, std::size_t> &index, const entry_reader &read)
{
    auto found = index.find(listed.file);
    if (found == index.end())
        refuse(listed.file + " is listed in mod.json but not in the mod");
    mod_picture picture;
    picture.archive = listed.archive;
    picture.number = listed.number;
    picture.base = listed.base;
    picture.hash = listed.hash;
    picture.bytes = read_picture_bytes(listed.file, listed.archive, found->second, entries, read);
    std::uint64_t hash = XXH3_64bits(picture.bytes.data(), picture.bytes.size());
    if (hash != listed.hash)
        refuse(listed.file + ": its bytes have hash " + hash_text(hash) + ", mod.json says " + hash_text(listed.hash));
    return picture;
}

// A picture's name that mod.json does not list would be in the game for a player who
// unzipped the mod by hand and not for one who installed it.
void check_pictures_listed(const held_entries &held, const manifest &listed)
{
    std::set<std::string> files;
    for (const manifest_picture &picture : listed.pictures)
        files.insert(picture.file);
    for (const auto &[name, index] : held)
        if (picture_of_name(name) && !files.count(name))
            refuse(name + " is in the mod but mod.json does not list it");
}

void read_listed_mod(const std::vector<mod_entry> &entries, const held_entries &held, std::size_t manifest_index,
                     const entry_reader &read, mod &result)
{
    std::vector<unsigned char> text = read(manifest_index, entries[manifest_index].declared_size);
    manifest listed = parse_manifest(std::string(text.begin(), text.end()));
    check_pictures_listed(held, listed);
    result.name = listed.name;
    result.version = listed.version;
    result.author = listed.author;
    result.pack_assets = listed.pack_assets;
    std::map<std::string, std::size_t> index(held.begin(), held.end());
    for (const manifest_picture &picture : listed.pictures)
        result.pictures.push_back(read_picture(picture, entries, index, read));
}

// Pictures alone: each one the mod holds, its hash its bytes' own, claiming no base.
void read_pictures_alone(const std::vector<mod_entry> &entries, const held_entries &held, const entry_reader &read,
                         mod &result)
{
    result.has_manifest = false;
    for (const auto &[name, index] : held) {
        std::optional<picture_name> named = picture_of_name(name);
        if (!named)
            continue;
        mod_picture picture;
        picture.archive = named->archive;
        picture.number = named->number;
        picture.bytes = read_picture_bytes(name, named->archive, index, entries, read);
        picture.hash = XXH3_64bits(picture.bytes.data(), picture.bytes.size());
        result.pictures.push_back(std::move(picture));
    }
    if (result.pictures.empty())
        refuse("the mod has no mod.json and no picture");
}

// Every entry but folders, __MACOSX/, mod.json and the pictures, by its whole name.
std::vector<std::string> ignored_names(const std::vector<mod_entry> &entries, const std::string &top)
{
    std::vector<std::string> ignored;
    for (const mod_entry &entry : entries) {
        std::string name = name_in_mod(entry.name, top);
        if (!is_folder(entry) && !is_macos_entry(entry.name) && name != manifest_name && !picture_of_name(name))
            ignored.push_back(entry.name);
    }
    return ignored;
}

} // namespace

void read_mod_entries(const std::vector<mod_entry> &entries, const entry_reader &read, mod &result)
{
    check_entry_count(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i)
        check_entry_name(entries[i].name, i);
    check_names_unique(entries);
    std::string top = top_folder(entries);
    check_names_in_mod(entries, top);
    check_declared_sizes(entries, top);
    held_entries held = entries_in_mod(entries, top);
    auto manifest_file =
        std::find_if(held.begin(), held.end(), [](const auto &file) { return file.first == manifest_name; });
    mod read_mod;
    if (manifest_file != held.end())
        read_listed_mod(entries, held, manifest_file->second, read, read_mod);
    else
        read_pictures_alone(entries, held, read, read_mod);
    read_mod.ignored = ignored_names(entries, top);
    result = std::move(read_mod);
}

bool catch_refusal(const std::function<void(mod &)> &reading, mod &result, std::string &refusal)
{
    result = mod{};
    refusal.clear();
    try {
        reading(result);
        return true;
    } catch (const mod_refusal &refused) {
        refusal = refused.reason;
    } catch (const std::bad_alloc &) {
        refusal = "not enough memory to read the mod";
    }
    result = mod{};
    return false;
}
