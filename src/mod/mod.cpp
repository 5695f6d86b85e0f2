// The rules of a mod that hold for a zip and a folder alike: names, sizes, mod.json and
// the hash of every picture.
#include "mod/entries.h"
#include "mod/manifest.h"

#include <map>
#include <set>

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace {

const char manifest_name[] = "mod.json";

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

std::string mebibytes(std::uint64_t bytes)
{
    return std::to_string(bytes >> 20) + " MiB";
}

// By what each entry declares, before anything is read; reading holds each to it.
void check_declared_sizes(const std::vector<mod_entry> &entries)
{
    std::uint64_t total = 0;
    for (const mod_entry &entry : entries) {
        std::uint64_t limit = entry.name == manifest_name ? mod_limits::manifest_bytes : mod_limits::entry_bytes;
        if (entry.declared_size > limit)
            refuse(entry.name + " is larger than " + mebibytes(limit) + " (" + std::to_string(entry.declared_size) +
                   " bytes)");
        total += entry.declared_size;
        if (total > mod_limits::total_bytes)
            refuse("the mod's entries are larger than " + mebibytes(mod_limits::total_bytes) + " together");
    }
}

std::map<std::string, std::size_t> index_by_name(const std::vector<mod_entry> &entries)
{
    std::map<std::string, std::size_t> index;
    for (std::size_t i = 0; i < entries.size(); ++i)
        index.emplace(entries[i].name, i);
    return index;
}

std::string read_manifest_text(const std::vector<mod_entry> &entries, const std::map<std::string, std::size_t> &index,
                               const entry_reader &read)
{
    auto found = index.find(manifest_name);
    if (found == index.end())
        refuse("the mod has no mod.json");
    std::vector<unsigned char> bytes = read(found->second, entries[found->second].declared_size);
    return std::string(bytes.begin(), bytes.end());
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
    picture.bytes = read(found->second, entries[found->second].declared_size);
    std::uint64_t hash = XXH3_64bits(picture.bytes.data(), picture.bytes.size());
    if (hash != listed.hash)
        refuse(listed.file + ": its bytes have hash " + hash_text(hash) + ", mod.json says " + hash_text(listed.hash));
    return picture;
}

// A picture's name that mod.json does not list would be in the game for a player who
// unzipped the mod by hand and not for one who installed it.
void check_pictures_listed(const std::vector<mod_entry> &entries, const manifest &listed)
{
    std::set<std::string> files;
    for (const manifest_picture &picture : listed.pictures)
        files.insert(picture.file);
    for (const mod_entry &entry : entries)
        if (is_picture_name(entry.name) && !files.count(entry.name))
            refuse(entry.name + " is in the mod but mod.json does not list it");
}

std::vector<std::string> ignored_names(const std::vector<mod_entry> &entries)
{
    std::vector<std::string> ignored;
    for (const mod_entry &entry : entries)
        if (!is_folder(entry) && entry.name != manifest_name && !is_picture_name(entry.name))
            ignored.push_back(entry.name);
    return ignored;
}

} // namespace

void read_mod_entries(const std::vector<mod_entry> &entries, const entry_reader &read, mod &result)
{
    check_entry_count(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i)
        check_entry_name(entries[i].name, i);
    check_names_unique(entries);
    check_declared_sizes(entries);
    std::map<std::string, std::size_t> index = index_by_name(entries);
    manifest listed = parse_manifest(read_manifest_text(entries, index, read));
    check_pictures_listed(entries, listed);
    mod read_mod;
    read_mod.name = listed.name;
    read_mod.version = listed.version;
    read_mod.author = listed.author;
    read_mod.pack_assets = listed.pack_assets;
    for (const manifest_picture &picture : listed.pictures)
        read_mod.pictures.push_back(read_picture(picture, entries, index, read));
    read_mod.ignored = ignored_names(entries);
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
