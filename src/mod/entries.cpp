/*
 * Holds a mod's entry list to its rules and turns picture names into archive and number, and back.
 * A check that fails throws through refuse, so one that returns has passed. The name a picture
 * must have is built in one place, picture_file_name, and picture_of_name compares against it
 * instead of keeping a second pattern.
 */
#include "mod/entries.h"
#include "format/output_names.h"

#include <cinttypes>
#include <cstdio>

void refuse(std::string reason)
{
    throw mod_refusal{std::move(reason)};
}

std::string hash_text(std::uint64_t hash)
{
    // Sixteen digits and the ending zero; leading zeros are kept, so 255 gives "00000000000000ff".
    char text[17];
    std::snprintf(text, sizeof text, "%016" PRIx64, hash);
    return text;
}

std::string picture_file_name(mod_archive archive, int number)
{
    if (archive == mod_archive::gx00)
        return name_output("bmp", std::uint64_t(number), "bmp").final_name;
    return name_output("png", std::uint64_t(number), "png").final_name;
}

void check_entry_count(std::uint64_t count)
{
    // A count equal to the limit still passes. The folder walk calls this after each entry it
    // adds, so an oversized folder is refused before it is listed whole.
    if (count > mod_limits::entries)
        refuse("the mod holds more than " + std::to_string(mod_limits::entries) + " entries");
}

namespace {

bool has_control_character(const std::string &name)
{
    // Unsigned, or the bytes of UTF-8 letters could be negative and count as below 0x20.
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7f)
            return true;
    return false;
}

bool is_absolute(const std::string &name)
{
    // Any character before a colon counts as a drive, so "C:x" is refused as well as "C:/x".
    return name[0] == '/' || (name.size() >= 2 && name[1] == ':');
}

bool has_dot_dot_part(const std::string &name)
{
    std::size_t start = 0;
    while (true) {
        std::size_t end = name.find('/', start);
        // The whole part must be "..": "a/../b" and "a/.." are caught, "a/..b" is not. Only '/'
        // parts a name here, so backslashes have to be refused first.
        if (name.compare(start, end == std::string::npos ? std::string::npos : end - start, "..") == 0)
            return true;
        if (end == std::string::npos)
            return false;
        start = end + 1;
    }
}

} // namespace

void check_entry_name(const std::string &name, std::size_t index)
{
    // The name is shown only once it is known to hold nothing that could break a line.
    if (name.empty())
        refuse("entry " + std::to_string(index + 1) + " has no name");
    if (has_control_character(name))
        refuse("the name of entry " + std::to_string(index + 1) + " holds a control character");
    if (name.find('\\') != std::string::npos)
        refuse(name + ": a name with a backslash");
    if (is_absolute(name))
        refuse(name + ": an absolute name");
    if (has_dot_dot_part(name))
        refuse(name + ": a name with a '..' part");
}

std::optional<picture_name> picture_of_name(const std::string &name)
{
    // "bmp/00007.bmp": four characters, five digits, four characters.
    if (name.size() != 13)
        return std::nullopt;
    int number = 0;
    for (std::size_t i = 4; i < 9; ++i) {
        if (name[i] < '0' || name[i] > '9')
            return std::nullopt;
        number = number * 10 + (name[i] - '0');
    }
    // The digits alone prove nothing: "bmp/00007.png" also gives 7, but equals neither archive's
    // name for 7 and so is no picture.
    for (mod_archive archive : {mod_archive::gx00, mod_archive::pnglib})
        if (name == picture_file_name(archive, number))
            return picture_name{archive, number};
    return std::nullopt;
}
