// mods/order.txt: the order in which the mods of mods/ go into the game, and which are
// off. It is optional, and the player's own file (Notepad may write it):
//   UTF-8, lines ended by LF or CRLF, a byte order mark at the start skipped;
//   blank lines and lines starting with '#' are passed over;
//   each other line names one mod of mods/ by its file or folder name ("blue-sky.zip"),
//   spaces around it trimmed; '-' before the name turns the mod off (it stays in mods/
//   and is not installed), '+' or nothing means on, spaces after the sign trimmed too.
// A line is only ever a name, matched against the listing of mods/, never opened as a
// path ("../x.zip" and "C:\x.zip" match nothing). Mods go in in the file's order, a later
// one winning a picture; the mods it does not name follow, on, in name order, so that a
// zip dropped into mods/ just works. A line that names nothing in mods/ is warned of and
// passed over; one that differs from a mod's name only in case is refused ("did you mean
// sky.zip?"), since a typo must not turn back on a mod that was meant to be off; a name
// given twice is refused with its line number. A file over 1 MiB is refused.
//
// When the program writes the file (the window), it replaces it whole, under a partial
// name then renamed, keeping its comments and the lines of mods it does not know.
#pragma once

#include "format/report.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

extern const std::filesystem::path mod_order_path; // mods/order.txt

// The file as read: every line as it is, and those that name a mod.
struct mod_order {
    struct named {
        std::string name;
        bool on = true;
        std::size_t line = 0; // its index in lines
    };
    std::vector<std::string> lines; // without their line ends
    std::vector<named> mods;
    bool byte_order_mark = false, crlf = false; // as written back
};

const std::uint64_t largest_mod_order = 1 << 20;

// The order a text gives; a failure for a name given twice.
mod_order parse_mod_order(const std::string &text);

// mods/order.txt, or an empty order where there is none; a failure where it cannot be
// read or is larger than a mod order may be.
mod_order read_mod_order();

// A mod of mods/ in the order it goes in, on or off.
struct ordered_mod {
    std::string name; // its file or folder name in mods/
    bool on = true;
};

// The mods of mods/ (their names, as listed) in the order the file gives, the others
// after, on, in name order. Warns of each line that names nothing there; fails for one
// that names a mod but for case.
std::vector<ordered_mod> order_mods(const mod_order &order, std::vector<std::string> names, reporter &report);

// The text of mods/order.txt with the mods in this order and these switches: the lines
// of the file as they were, its comments and the lines of mods it lists that are not
// given kept where they are, and the mods given written in their order where the
// file's mod lines stood, the new ones after.
std::string mod_order_text(const mod_order &order, const std::vector<ordered_mod> &mods);

// Writes mods/order.txt as mod_order_text gives it, whole or not at all.
void write_mod_order(const mod_order &order, const std::vector<ordered_mod> &mods);
