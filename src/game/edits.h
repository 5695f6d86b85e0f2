// The player's own pictures: which pictures of bmp/ and png/ are the player's edits, and
// for the mods window one picture of the game written out to be edited, and an unpack
// that keeps the player's edits first.
#pragma once

#include "format/report.h"
#include "game/mods_record.h"
#include "pack/game_entries.h"
#include "pack/scan.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// The game's own entries of its earlier versions (see earlier_originals in originals.h),
// each folder's archives opened when first asked of and then held for the run.
class earlier_versions {
public:
    earlier_versions();
    // Whether an earlier version's own entry of this number is this one.
    bool had(mod_archive archive, std::uint64_t number, std::uint64_t entry);
    bool any() const { return !folders_.empty(); }

private:
    std::vector<std::filesystem::path> folders_;
    std::vector<game_entries> opened_;
};

// Whether a picture is one of the game before its update: its entry is not the game's
// entry of its number (base), and is an earlier version's own there. Unpacked before the
// update, it is no edit of the player's, and packed it would undo that part of the update.
bool is_of_earlier_version(std::uint64_t entry, std::optional<std::uint64_t> base, mod_archive archive,
                           std::uint64_t number, earlier_versions &earlier);

// Whether a picture is the player's own edit: neither the game's entry of its number (base),
// nor one a mod put there (see mods_record.h), nor one of the game before its update.
// entry is the hash of what the picture makes.
bool is_own_edit(std::uint64_t entry, std::optional<std::uint64_t> base, mod_archive archive,
                 const numbered_file &file, const mods_record &history, earlier_versions &earlier);

// Takes the pictures of the game before its update out of the pictures, against the game's
// own entries, their names ("bmp/00007.bmp") into left_out, saying how far it is. A file
// that cannot be read stays, for packing to name.
void leave_out_earlier_versions(picture_files &pictures, game_entries &game, earlier_versions &earlier,
                                std::vector<std::string> &left_out, reporter &report);

// The pictures of bmp/ and png/ that are the player's own edits, saying how far it is.
struct players_edits {
    std::vector<numbered_file> bmp, png;
};
players_edits find_players_edits(const picture_files &pictures, game_entries &game, const mods_record &history,
                                 earlier_versions &earlier, reporter &report);

// The file in bmp/ or png/ that holds one picture to edit: where there is none, the game's
// own picture of that number is written there first, whole or not at all, as unpack_assets
// writes it (bmp/ and png/ made where missing). A failure for a number the game has no
// picture of.
std::filesystem::path picture_to_edit(mod_archive archive, std::uint64_t number, game_entries &game);

// Unpacks the game's pictures into bmp/ and png/ with unpack_assets (the program given):
// where that would replace edits of the player's, it says how many and asks, and on yes
// keeps them first, copied into a folder it names ("edits before unpacking/"); its
// progress is the count of files that appear.
void unpack_pictures(const std::filesystem::path &unpacker, reporter &report);
