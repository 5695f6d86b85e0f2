/*
 * Turns the text of the order file into entries, settles them against the mods found in the
 * folder, and turns the result back into text. Parsing keeps each line as it stood, and each entry
 * holds the index of its line, which is how rewriting finds the places mods may take. Code that
 * adds or removes lines must therefore keep those indices right or clear the entries.
 */
#include "game/mod_order.h"
#include "format/failure.h"
#include "format/file_io.h"
#include "format/input.h"
#include "game/mods.h"
#include "game/records.h"

#include <algorithm>
#include <map>

namespace fs = std::filesystem;

const fs::path mod_order_path = "mods/order.txt"; // in mods_folder

namespace {

const std::string byte_order_mark = "\xEF\xBB\xBF";

std::string trimmed(const std::string &text)
{
    std::size_t first = text.find_first_not_of(" \t"), last = text.find_last_not_of(" \t");
    return first == std::string::npos ? "" : text.substr(first, last - first + 1);
}

// Folds ASCII letters only, leaving the bytes of other UTF-8 characters alone, so names that
// differ in the case of an accented letter count as different names.
std::string lower_case(std::string text)
{
    for (char &c : text)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return text;
}

std::string line_of(const mod_order::named &mod)
{
    return "line " + std::to_string(mod.line + 1);
}

std::string order_line(const ordered_mod &mod)
{
    return (mod.on ? "" : "-") + mod.name;
}

} // namespace

mod_order parse_mod_order(const std::string &text)
{
    mod_order order;
    std::string rest = text;
    if (rest.compare(0, byte_order_mark.size(), byte_order_mark) == 0)
        rest.erase(0, byte_order_mark.size()), order.byte_order_mark = true;
    // One CRLF anywhere makes the whole file be written back with CRLF, so mixed line ends come
    // out uniform.
    order.crlf = rest.find("\r\n") != std::string::npos;
    std::map<std::string, std::size_t> seen;
    for (std::size_t start = 0; start < rest.size();) {
        // With no further line feed, find gives npos and min takes the text's end; start then
        // passes the size and the loop stops.
        std::size_t end = std::min(rest.find('\n', start), rest.size());
        std::string line = rest.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        start = end + 1;
        // Kept before the skip below, so comments and blank lines survive a rewrite and the index
        // taken from the size is right.
        order.lines.push_back(line);
        std::string name = trimmed(line);
        if (name.empty() || name[0] == '#')
            continue;
        bool on = name[0] != '-';
        if (name[0] == '-' || name[0] == '+')
            name = trimmed(name.substr(1));
        mod_order::named mod{name, on, order.lines.size() - 1};
        // The sign is already off, so "a.zip" and "-a.zip" collide here; emplace keeps the first
        // line's number for the message.
        auto [first, added] = seen.emplace(name, mod.line);
        if (!added)
            fail(display_name(mod_order_path) + " names " + display_name(fs::u8path(name)) + " twice, on lines " +
                 std::to_string(first->second + 1) + " and " + std::to_string(mod.line + 1));
        order.mods.push_back(mod);
    }
    return order;
}

mod_order read_mod_order()
{
    if (type_of(mod_order_path) == fs::file_type::not_found)
        return {};
    if (type_of(mod_order_path) != fs::file_type::regular)
        fail(display_name(mod_order_path) + " is not a file");
    input_file file(mod_order_path);
    // Checked before the buffer is allocated, so an oversized file costs no memory.
    if (std::uint64_t(file.size()) > largest_mod_order)
        fail(display_name(mod_order_path) + " is larger than 1 MiB");
    std::string text(std::size_t(file.size()), '\0');
    file.read_exactly(reinterpret_cast<unsigned char *>(text.data()), text.size());
    return parse_mod_order(text);
}

std::vector<ordered_mod> order_mods(const mod_order &order, std::vector<std::string> names, reporter &report)
{
    // Must come before placed is filled, since its flags go by position in the sorted names.
    std::sort(names.begin(), names.end());
    std::vector<bool> placed(names.size());
    std::vector<ordered_mod> mods;
    for (const mod_order::named &mod : order.mods) {
        auto exact = std::find(names.begin(), names.end(), mod.name);
        if (exact != names.end()) {
            placed[std::size_t(exact - names.begin())] = true;
            mods.push_back({mod.name, mod.on});
            continue;
        }
        // Tried only after an exact match fails, so "A.zip" and "a.zip" can both be listed where
        // the file system holds both.
        auto other_case = std::find_if(names.begin(), names.end(),
                                       [&](const std::string &name) { return lower_case(name) == lower_case(mod.name); });
        if (other_case != names.end())
            fail(display_name(mod_order_path) + " names " + display_name(fs::u8path(mod.name)) + " on " + line_of(mod) +
                 ": did you mean " + display_name(fs::u8path(*other_case)) + "?");
        report.warn(display_name(mod_order_path) + ", " + line_of(mod) + ": no mod in mods/ is named " +
                    display_name(fs::u8path(mod.name)) + "; the line is passed over");
    }
    // With a, b and c in the folder and lines "c" and "-a", the result is c on, a off, b on.
    for (std::size_t i = 0; i < names.size(); ++i)
        if (!placed[i])
            mods.push_back({names[i], true});
    return mods;
}

std::string mod_order_text(const mod_order &order, const std::vector<ordered_mod> &mods)
{
    std::vector<std::string> lines;
    std::vector<bool> is_slot(order.lines.size());
    // A line whose mod is not given is no slot and stays verbatim; with no mods given, every line
    // does.
    for (const mod_order::named &named : order.mods)
        is_slot[named.line] = std::any_of(mods.begin(), mods.end(),
                                          [&](const ordered_mod &mod) { return mod.name == named.name; });
    // Lines "# x", "a", "gone", "-b" with mods b on, a off, c on become "# x", "b", "gone", "-a",
    // "c".
    std::size_t next = 0;
    for (std::size_t i = 0; i < order.lines.size(); ++i) {
        if (!is_slot[i])
            lines.push_back(order.lines[i]);
        else if (next < mods.size())
            lines.push_back(order_line(mods[next++]));
    }
    while (next < mods.size())
        lines.push_back(order_line(mods[next++]));
    // Each line gets an end, so a last line that lacked one gains it.
    std::string end = order.crlf ? "\r\n" : "\n", text = order.byte_order_mark ? byte_order_mark : "";
    for (const std::string &line : lines)
        text += line + end;
    return text;
}

void write_mod_order(const mod_order &order, const std::vector<ordered_mod> &mods)
{
    write_text_file(mod_order_path, mod_order_text(order, mods));
}
