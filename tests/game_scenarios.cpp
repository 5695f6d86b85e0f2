/*
 * Runs the packer on real folders to make the games that tests start from and the archives they
 * expect, then judges what a run left behind. Where learning a result would spoil a starting
 * state, the run is done in a copy. The rows hold paths into the member folders, so the scenarios
 * object must outlive them. The checks nest: the next-run check calls the settled check, which
 * calls those on original/ and its kept copies.
 */
#include "game_scenarios.h"

#include <gtest/gtest.h>

// A mod made by --make-mod in a copy of the game after an edit.
bytes mod_made_of(const std::string &name, const std::function<void(game_folder &)> &edit)
{
    game_folder maker;
    edit(maker);
    EXPECT_EQ(run_packer(maker.path(), {"--make-mod", name}).exit_status, 0);
    return read_file(maker / (name + ".zip"));
}

files later_version()
{
    game_folder maker;
    write_file(maker / "bmp" / "00003.bmp", bmp_of_words(16, 16, std::vector<std::uint16_t>(256, 0x1234)));
    write_file(maker / "png" / "00003.png", png_signature + bytes{'v', '2'});
    EXPECT_EQ(run_packer(maker.path(), {"v2"}).exit_status, 0);
    return archives_in(maker / "v2");
}

scenarios::scenarios()
{
    fresh.edit();
    installed.edit();
    EXPECT_EQ(run_packer(installed.path(), {"--install"}).exit_status, 0);
    // These archives are also the state before the second install and the plain restore, so edit()
    // has to give the same contents in installed and reinstall.
    first = archives_in(installed.path());
    reinstall.edit();
    EXPECT_EQ(run_packer(reinstall.path(), {"--install"}).exit_status, 0);
    write_file(reinstall / "bmp" / "00000.bmp", bmp_of_words(2, 2, {9, 9, 9, 9}));
    scratch_dir done;
    // The second install runs in a copy, since reinstall must stay installed once, with the
    // changed picture still waiting.
    fs::copy(reinstall.path(), done.path(), fs::copy_options::recursive);
    EXPECT_EQ(run_packer(done.path(), {"--install"}).exit_status, 0);
    second = archives_in(done.path());
    missing.edit();
    EXPECT_EQ(run_packer(missing.path(), {"--install"}).exit_status, 0);
    fs::remove(missing / "pnglib.idx");
    files first_but_one = first;
    first_but_one.erase("pnglib.idx");
    // Two mods and the player's edits installed, then one mod taken out of mods/.
    modded.edit();
    fs::create_directory(modded / "mods");
    write_file(modded / "mods/a.zip", mod_made_of("a", [](game_folder &g) {
                   write_file(g / "bmp/00003.bmp", bmp_of_words(2, 1, {0x001F, 0x07E0}));
               }));
    write_file(modded / "mods/b.zip", mod_made_of("b", [](game_folder &g) {
                   write_file(g / "png/00000.png", png_signature + bytes{'m', 'o', 'd'});
               }));
    run_result with_both = run_packer(modded.path(), {"--install"});
    EXPECT_EQ(with_both.exit_status, 0) << with_both.errors;
    with_mods = archives_in(modded.path());
    // Only the zip goes: the archives in modded still hold the work of both mods, which is the
    // row's before.
    fs::remove(modded / "mods/b.zip");
    scratch_dir mod_out;
    fs::copy(modded.path(), mod_out.path(), fs::copy_options::recursive);
    EXPECT_EQ(run_packer(mod_out.path(), {"--install"}).exit_status, 0);
    one_mod_out = archives_in(mod_out.path());
    const files &own = fresh.originals;
    // A row that stops early takes the default next and an empty where, and the empty where marks
    // it as no update.
    all = {{"a first install", fresh.path(), {"--install"}, own, first, own, false},
           {"a second install", reinstall.path(), {"--install"}, first, second, own, true},
           {"a restore", installed.path(), {"--restore"}, first, first, own, true},
           {"a restore of a missing file", missing.path(), {"--restore"}, first_but_one, first, own, true,
            {"--restore"}},
           {"an install of mods, one taken out", modded.path(), {"--install"}, with_mods, one_mod_out, own, true}};
    // An update as a launcher makes it: files of the later version written over the game's.
    later = later_version();
    updated.edit();
    EXPECT_EQ(run_packer(updated.path(), {"--install"}).exit_status, 0);
    for (const auto &[name, content] : later)
        write_file(updated / name, content);
    // The copies are taken before the new image files go in below, so original/ gets the old four,
    // with no record beside them.
    fs::create_directory(updated_by_hand / "original");
    files image_update = own;
    for (const char *name : archive_names)
        fs::copy_file(updated_by_hand / name, updated_by_hand / "original" / name);
    for (const char *name : {"gx00.idx", "gx00.dat"})
        write_file(updated_by_hand / name, image_update[name] = later.at(name));
    const std::vector<std::string> update = {"--game-updated"};
    // before is what original/ holds, the old files. installed and originals are both the updated
    // ones, so either gives the same answer when archives are compared.
    updates = {{"an update of all four files after an install", updated.path(), update, own, later, later, true, update,
                "original"},
               {"an update of the image archive, original/ copied by hand", updated_by_hand.path(), update, own,
                image_update, image_update, true, update, "original"}};
}

std::vector<scenario> scenarios::all_and_updates() const
{
    std::vector<scenario> every = all;
    every.insert(every.end(), updates.begin(), updates.end());
    return every;
}

// The caller owns the returned folder object and has to delete it.
scratch_dir *copy_of(const fs::path &game)
{
    auto *copy = new scratch_dir;
    fs::copy(game, copy->path(), fs::copy_options::recursive);
    return copy;
}

run_result run_with(const fs::path &dir, const std::vector<std::string> &args, std::vector<std::string> settings)
{
#ifdef FAIL_CALLS_PATH
    settings.push_back("LD_PRELOAD=" FAIL_CALLS_PATH);
#endif
    return run_program(PACK_ASSETS_PATH, dir, args, settings);
}

// original/ holds the game's own four files, checked, or is not there at all.
void expect_originals_whole_or_absent(const fs::path &game, const files &originals, const std::string &what)
{
    if (!is_there(game / "original"))
        return;
    EXPECT_EQ(archives_in(game / "original"), originals) << what;
    EXPECT_TRUE(is_there(game / "original" / "originals.txt")) << what;
}

void expect_kept_whole_or_absent(const fs::path &game, const scenario &start, const std::string &what)
{
    if (start.where.empty())
        return expect_originals_whole_or_absent(game, start.originals, what);
    for (const auto &entry : fs::directory_iterator(game)) {
        const std::string name = entry.path().filename().string();
        // A search backwards from position 0 can match only at the start, so this tests for a
        // prefix and takes original.before-update-2 too.
        if (name.rfind("original.before-update", 0) != 0)
            continue;
        EXPECT_EQ(archives_in(entry.path()), start.before) << what << ": " << name;
        EXPECT_TRUE(is_there(entry.path() / "originals.txt")) << what << ": " << name;
        for (const char *record : {"originals.txt", "last-install.txt", "installed-mods.txt"}) {
            // The records are compared with those in start.game, so the run under test must have
            // worked in a copy of it.
            const fs::path was = start.game / "original" / record;
            // originals.txt is wanted even where the start had none, as with original/ copied by
            // hand; the other two must be there exactly when they were before. The std::string
            // makes this compare text, not pointers.
            EXPECT_EQ(is_there(entry.path() / record), is_there(was) || record == std::string("originals.txt"))
                << what << ": " << name << "/" << record;
            if (is_there(was)) {
                EXPECT_EQ(read_file(entry.path() / record), read_file(was)) << what << ": " << name << "/" << record;
            }
        }
    }
}

// What any finished run leaves: no partial file, no journal, original/ whole or absent;
// after --game-updated original/ as it was kept beside it.
void expect_settled(const fs::path &game, const scenario &start, const std::string &what)
{
    EXPECT_EQ(partial_names(snapshot(game)), std::vector<std::string>{}) << what;
    EXPECT_FALSE(is_there(game / "pack_assets.journal")) << what;
    expect_originals_whole_or_absent(game, start.originals, what);
    if (!start.where.empty()) {
        // The check after this also passes when there is no kept copy, so the one a finished
        // update owes is asked for first.
        EXPECT_TRUE(is_there(game / "original.before-update")) << what;
        expect_kept_whole_or_absent(game, start, what);
    }
}

// Runs a command to its end after a killed run, and checks that it needs no hands: a
// restore gives the game's own files (or, where no copy was kept, says there is nothing
// to restore: the game has them), an install gives the installed ones.
void expect_next_run_sets_right(const fs::path &game, const scenario &start, const std::string &command,
                                const std::string &what)
{
    run_result next = run_packer(game, {command});
    std::string said = what + ", then " + command + ": " + next.errors;
    // Exit status 1 is accepted from a restore alone, with this exact message and no original/.
    // The archives are still compared below, so the game must already hold its own files.
    if (command == "--restore" && next.exit_status == 1) {
        EXPECT_EQ(next.errors, "pack_assets: nothing to restore: there are no original files in original/\n") << said;
        EXPECT_FALSE(is_there(game / "original")) << said;
    } else {
        EXPECT_EQ(next.exit_status, 0) << said;
    }
    EXPECT_EQ(archives_in(game), command == "--restore" ? start.originals : start.installed) << said;
    expect_settled(game, start, said);
}
