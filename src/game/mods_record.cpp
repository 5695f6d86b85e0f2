/*
 * Turns a mods_record into tab-separated text and back, and loads it from disk for an install or a
 * listing. Parsing is strict: one line that does not fit refuses the whole text, so a caller gets
 * a complete record or none. read_mods_record turns such a refusal into a failure, and gives an
 * empty record only where there is no file.
 */
#include "game/mods_record.h"
#include "format/file_io.h"
#include "game/records.h"
#include "format/failure.h"
#include "format/input.h"

#include <sstream>

namespace fs = std::filesystem;

namespace {

// Some 40 bytes a picture: a million of them, more than twenty games hold.
const std::int64_t largest_record = 64 << 20;

// Empty fields are kept, so a line with four tabs gives five fields even when the version after
// the last tab is empty. There is at least one field, which lets the parser look at fields[0]
// unchecked.
std::vector<std::string> fields_of(const std::string &line)
{
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
        fields.push_back(line.substr(start, tab - start));
    fields.push_back(line.substr(start));
    return fields;
}

// The length and digits are checked before std::stoull, which would otherwise take a sign, spaces
// or "0x", and throw on text that is no number. Sixteen hex digits fill 64 bits exactly, so it
// cannot overflow.
std::optional<std::uint64_t> hash_of(const std::string &text)
{
    if (text.size() != 16 || text.find_first_not_of("0123456789abcdef") != std::string::npos)
        return std::nullopt;
    return std::stoull(text, nullptr, 16);
}

// At most five digits, so the largest number is 99999 and std::stoi cannot go out of range.
std::optional<int> number_of(const std::string &text)
{
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    return std::stoi(text);
}

std::optional<mod_archive> archive_of(const std::string &text)
{
    if (text == "gx00")
        return mod_archive::gx00;
    if (text == "pnglib")
        return mod_archive::pnglib;
    return std::nullopt;
}

} // namespace

std::string mods_record_text(const mods_record &record)
{
    std::string text = "# What the mods of mods/ put into the game, written by pack_assets --install: each mod of the "
                       "last install,\n# then each picture a mod put there, at that install or before. Fields are "
                       "separated by tabs.\n";
    // The mods go before the pictures: parse_mods_record refuses a mod line that follows a picture
    // line.
    for (const installed_mod &m : record.mods)
        text += "mod\t" + m.file + "\t" + hash_text(m.hash) + "\t" + m.name + "\t" + m.version + "\n";
    for (const auto &[key, hashes] : record.put)
        for (std::uint64_t hash : hashes)
            text += std::string("picture\t") + (key.first == mod_archive::gx00 ? "gx00" : "pnglib") + "\t" +
                    std::to_string(key.second) + "\t" + hash_text(hash) + "\n";
    return text;
}

std::optional<mods_record> parse_mods_record(const std::string &text)
{
    mods_record record;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        std::vector<std::string> fields = fields_of(line);
        if (fields[0] == "mod" && fields.size() == 5 && record.put.empty()) {
            std::optional<std::uint64_t> hash = hash_of(fields[2]);
            // Only the version, fields[4], may be empty.
            if (!hash || fields[1].empty() || fields[3].empty())
                return std::nullopt;
            record.mods.push_back({fields[1], *hash, fields[3], fields[4]});
        } else if (fields[0] == "picture" && fields.size() == 4) {
            std::optional<mod_archive> archive = archive_of(fields[1]);
            std::optional<int> number = number_of(fields[2]);
            std::optional<std::uint64_t> hash = hash_of(fields[3]);
            if (!archive || !number || !hash)
                return std::nullopt;
            // One picture may have several lines, one for each entry mods have put there; the set
            // gathers them and drops repeats.
            record.put[{*archive, *number}].insert(*hash);
        } else {
            return std::nullopt;
        }
    }
    return record;
}

mods_record read_mods_record(const std::string &doing)
{
    fs::file_type type = type_of(mods_record_path);
    // Only a missing file means that no mods were recorded. A folder or anything else under that
    // name leaves record unset below and ends in the failure.
    if (type == fs::file_type::not_found)
        return {};
    std::optional<mods_record> record;
    if (type == fs::file_type::regular) {
        input_file file(mods_record_path);
        // The size is checked before the text is allocated; a larger file is treated like one that
        // does not parse.
        if (file.size() <= largest_record) {
            std::string text(std::size_t(file.size()), '\0');
            file.read_exactly(reinterpret_cast<unsigned char *>(text.data()), text.size());
            record = parse_mods_record(text);
        }
    }
    if (!record)
        fail("cannot " + doing + ": " + display_name(mods_record_path) + " does not read as the record of the mods "
             "an install put into the game, so their pictures cannot be told from your own edits; nothing was changed");
    return *record;
}
