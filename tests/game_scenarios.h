// The games the transaction's tests start from, and what they check a run left: an
// install or a restore in the sample game (first, second, of a missing file, with mods),
// or --game-updated after an update, with the files a whole run gives.
#pragma once

#include "fixture.h"
#include "game_folder.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

using files = std::map<std::string, bytes>;

// Where a test begins: a game folder, the command run in it, and what the game's files
// are after a whole --install and a whole --restore there.
struct scenario {
    std::string title;
    fs::path game;
    std::vector<std::string> command;
    files before, installed, originals;
    bool originals_kept; // original/ is there before the run
    // The commands that may come next and must set all right: an install refuses while a
    // game file is missing.
    std::vector<std::string> next = {"--restore", "--install"};
    // The folder whose four files the run replaces, and before and installed are of: the
    // game's, or original/ for --game-updated, which leaves the game's files as they are
    // (there they are the new originals, and a restore gives them).
    fs::path where = "";
};

// The sample game's four files as a later version of the game has them: image 3 drawn
// anew and larger (gx00.idx and gx00.dat change), PNG entry 3 replaced (pnglib.idx and
// pnglib.dat change).
files later_version();

// A mod of that name made by --make-mod in a copy of the game after an edit.
bytes mod_made_of(const std::string &name, const std::function<void(game_folder &)> &edit);

// The sample game with edits, installed or not as a scenario needs; the folders live
// as long as the object.
struct scenarios {
    game_folder fresh, installed, reinstall, missing, modded, updated, updated_by_hand;
    files first, second, with_mods, one_mod_out, later;
    std::vector<scenario> all;
    // --game-updated: all four files updated after an install; the image archive updated
    // where the player copied original/ by hand, with no record.
    std::vector<scenario> updates;

    scenarios();
    std::vector<scenario> all_and_updates() const;
};

scratch_dir *copy_of(const fs::path &game);

// pack_assets run in dir with the file call shim preloaded (where the build has it).
run_result run_with(const fs::path &dir, const std::vector<std::string> &args, std::vector<std::string> settings);

// original/ holds the game's own four files, checked, or is not there at all.
void expect_originals_whole_or_absent(const fs::path &game, const files &originals, const std::string &what);

// The game's own files of before a run, kept as a run of its kind keeps them: for an
// install or a restore in original/, whole or absent; for --game-updated in each copy of
// original/ beside it (original.before-update, -2, ...), whole, with the records that
// were there, or in none.
void expect_kept_whole_or_absent(const fs::path &game, const scenario &start, const std::string &what);

// What any finished run leaves: no partial file, no journal, original/ whole or absent.
void expect_settled(const fs::path &game, const scenario &start, const std::string &what);

// Runs a command to its end after a killed run, and checks that it needs no hands: a
// restore gives the game's own files (or, where no copy was kept, says there is nothing
// to restore: the game has them), an install gives the installed ones.
void expect_next_run_sets_right(const fs::path &game, const scenario &start, const std::string &command,
                                const std::string &what);
