// The player's own pictures, for the mods window: which pictures of bmp/ and png/ are the
// player's edits, one picture of the game written out to be edited, and an unpack that
// keeps the player's edits first.
#pragma once

#include "format/report.h"
#include "game/mods_record.h"
#include "pack/game_entries.h"
#include "pack/scan.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

// Whether a picture is the player's own edit: neither the game's entry of its number (base)
// nor one a mod put there (see mods_record.h). entry is the hash of what the picture makes.
bool is_own_edit(std::uint64_t entry, std::optional<std::uint64_t> base, mod_archive archive,
                 const numbered_file &file, const mods_record &history);

// The pictures of bmp/ and png/ that are the player's own edits, saying how far it is.
struct players_edits {
    std::vector<numbered_file> bmp, png;
};
players_edits find_players_edits(const picture_files &pictures, game_entries &game, const mods_record &history,
                                 reporter &report);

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
