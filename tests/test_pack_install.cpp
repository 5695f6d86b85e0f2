// pack_assets --install and --restore in a game's folder: the game's own files are kept in
// original/ first and never written over; the game's four files are replaced all together
// or not at all; files changed by anyone else are not touched; the summary says what
// changed, in lines that fit a console.
#include "fixture.h"
#include "game_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>

namespace {

void expect_lines_fit(const std::string &text)
{
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        EXPECT_LE(line.size(), 80u) << line;
}

TEST(pack_install, install_then_restore_gives_the_new_files_then_the_originals)
{
    game_folder game;
    game.edit();

    run_result install = run_packer(game.path(), {"--install"});

    ASSERT_EQ(install.exit_status, 0) << install.errors;
    EXPECT_EQ(install.errors, "");
    EXPECT_EQ(archives_in(game / "original"), game.originals);
    // The game's files hold the pictures as edited, and every other as it was.
    EXPECT_EQ(unpacked(game.path()), pictures_of(game.path()));
    EXPECT_NE(archives_in(game.path()), game.originals);
    EXPECT_FALSE(is_there(game / "repacked"));
    EXPECT_EQ(partial_names(snapshot(game.path())), std::vector<std::string>{});
    expect_lines_fit(install.output);

    run_result restore = run_packer(game.path(), {"--restore"});

    ASSERT_EQ(restore.exit_status, 0) << restore.errors;
    EXPECT_EQ(archives_in(game.path()), game.originals);
    EXPECT_EQ(archives_in(game / "original"), game.originals);
    EXPECT_EQ(restore.output, "Restored the game's own files from original/, which stays as it is.\n"
                              "Next: pack_assets --install puts your pictures into the game again.\n");
    EXPECT_EQ(partial_names(snapshot(game.path())), std::vector<std::string>{});
    tree restored = snapshot(game.path());

    run_result again = run_packer(game.path(), {"--restore"});

    EXPECT_EQ(again.exit_status, 0) << again.errors;
    EXPECT_EQ(again.output, "Nothing to restore: the game has its own files; nothing was changed.\n");
    EXPECT_EQ(snapshot(game.path()), restored);
}

// "160 × 60": the size of an image as its record in gx00.idx gives it.
std::string size_in(const bytes &index, std::size_t number)
{
    return std::to_string(le32_of(index, 12 * number)) + " \u00d7 " + std::to_string(le32_of(index, 12 * number + 4));
}

// The record of an install: each of the four files, its size and its XXH3-64 hash, which
// is checked here against the XXH3 test vectors' form only by what it tells apart.
TEST(pack_install, the_summary_names_what_changed_and_says_what_comes_next)
{
    game_folder game;
    game.edit();

    run_result install = run_packer(game.path(), {"--install"});

    ASSERT_EQ(install.exit_status, 0) << install.errors;
    std::ostringstream expected;
    expected << "Installed into the game, on the layout of its own archives:\n"
                "  images: 4 (2 kept, 2 changed, 0 added)\n"
                "    changed: 00001, 00004\n"
                "  PNG library entries: 5 (3 kept, 1 changed, 1 added)\n"
                "    changed: 00002\n"
                "    added: 00006\n"
                "  files: gx00.idx 60 bytes, gx00.dat "
             << fs::file_size(game / "gx00.dat") << " bytes, pnglib.idx 28 bytes,\n    pnglib.dat "
             << fs::file_size(game / "pnglib.dat")
             << " bytes\n"
                "  Of another size than the game's, which it may draw at its own size:\n"
             << "    bmp/00001: 4 \u00d7 2, the game's is " << size_in(game.originals.at("gx00.idx"), 1) << "\n"
             << "    bmp/00004: 1 \u00d7 1, the game's is " << size_in(game.originals.at("gx00.idx"), 4) << "\n"
             << "  The game's own files were copied to original/ first.\n"
                "The game uses the new files now; pack_assets --restore puts its own back.\n";
    EXPECT_EQ(install.output, expected.str());
}

TEST(pack_install, more_than_ten_numbers_are_counted_after_the_first_ten)
{
    game_folder game;
    for (int n = 10; n < 22; ++n)
        write_file(game / "bmp" / ("000" + std::to_string(n) + ".bmp"), bmp_of_words(1, 1, {std::uint16_t(n)}));

    run_result pack = run_packer(game.path());

    ASSERT_EQ(pack.exit_status, 0) << pack.errors;
    EXPECT_NE(pack.output.find("\n  images: 16 (4 kept, 0 changed, 12 added)\n"
                               "    added: 00010, 00011, 00012, 00013, 00014, 00015, 00016, 00017, 00018, 00019\n"
                               "      and 2 more\n"),
              std::string::npos)
        << pack.output;
    expect_lines_fit(pack.output);
}

// A second install after more edits keeps the first originals, and original/ is not
// written again; an install that would change nothing says so and changes nothing.
TEST(pack_install, the_originals_are_copied_once_and_never_written_over)
{
    game_folder game;
    game.edit();
    ASSERT_EQ(run_packer(game.path(), {"--install"}).exit_status, 0);
    struct stat first {};
    ASSERT_EQ(stat((game / "original" / "gx00.dat").c_str(), &first), 0);
    tree originals_after_first = snapshot(game / "original");
    write_file(game / "bmp" / "00000.bmp", bmp_of_words(2, 2, {9, 9, 9, 9}));

    run_result second = run_packer(game.path(), {"--install"});
    tree after_second = snapshot(game.path());
    run_result third = run_packer(game.path(), {"--install"});

    ASSERT_EQ(second.exit_status, 0) << second.errors;
    EXPECT_EQ(second.output.find("original/ first"), std::string::npos) << second.output;
    for (const char *name : archive_names)
        EXPECT_EQ(read_file(game / "original" / name), game.originals[name]) << name;
    struct stat later {};
    ASSERT_EQ(stat((game / "original" / "gx00.dat").c_str(), &later), 0);
    EXPECT_EQ(later.st_ino, first.st_ino);
    EXPECT_EQ(later.st_mtim.tv_nsec, first.st_mtim.tv_nsec);
    EXPECT_EQ(unpacked(game.path()), pictures_of(game.path()));
    EXPECT_EQ(third.exit_status, 0) << third.errors;
    EXPECT_EQ(third.output, "Nothing to install: the game has these pictures already; nothing was changed.\n");
    EXPECT_EQ(snapshot(game.path()), after_second);
    EXPECT_NE(originals_after_first, tree{});
}

TEST(pack_install, an_install_with_no_edit_changes_nothing)
{
    game_folder game;
    tree before = snapshot(game.path());

    run_result install = run_packer(game.path(), {"--install"});
    run_result restore = run_packer(game.path(), {"--restore"});

    EXPECT_EQ(install.exit_status, 0) << install.errors;
    EXPECT_EQ(install.output, "Nothing to install: no picture differs from the game's own; nothing was changed.\n");
    EXPECT_EQ(restore.exit_status, 1);
    EXPECT_EQ(restore.errors, "pack_assets: nothing to restore: there are no original files in original/\n");
    EXPECT_EQ(snapshot(game.path()), before);
}

// With no mods/ and no picture in bmp/ and png/ (or no such folders) an install has
// nothing to pack, as a plain pack has not, and changes nothing.
TEST(pack_install, an_install_of_no_picture_and_no_mod_is_refused)
{
    for (bool folders : {true, false}) {
        game_folder game;
        fs::remove_all(game / "bmp");
        fs::remove_all(game / "png");
        if (folders) {
            fs::create_directory(game / "bmp");
            fs::create_directory(game / "png");
        }
        tree before = snapshot(game.path());

        run_result install = run_packer(game.path(), {"--install"});

        EXPECT_EQ(install.exit_status, 1) << folders;
        EXPECT_EQ(install.errors, "pack_assets: nothing to pack: no numbered file (00000.bmp, 00000.png, ...) in bmp/ "
                                  "or png/\n") << folders;
        EXPECT_EQ(snapshot(game.path()), before) << folders;
    }
}

// The game was updated, or another tool changed its files: neither install nor restore
// touches them, and the file is named.
TEST(pack_install, files_changed_since_the_last_install_are_not_touched)
{
    game_folder game;
    game.edit();
    ASSERT_EQ(run_packer(game.path(), {"--install"}).exit_status, 0);
    write_file(game / "pnglib.dat", bytes{0, 'u', 'p', 'd', 'a', 't', 'e', 'd'});
    write_file(game / "bmp" / "00000.bmp", bmp_of_words(1, 1, {5}));
    tree before = snapshot(game.path());

    run_result install = run_packer(game.path(), {"--install"});
    run_result restore = run_packer(game.path(), {"--restore"});

    const std::string neither = " is neither the game's own (original/pnglib.dat) nor what the last install put there; "
                                "nothing was changed. If the game was updated, ";
    const std::string install_advice = "pack_assets --game-updated takes its files as they are now as its own; if you "
                                       "copied files into the game yourself, put the four files of original/ back "
                                       "first\n";
    const std::string restore_advice = "its files are its own now and there is nothing to restore: pack_assets "
                                       "--game-updated takes them as such; if you copied files into the game "
                                       "yourself, put the four files of original/ back first\n";
    EXPECT_EQ(install.exit_status, 1);
    EXPECT_EQ(install.errors, "pack_assets: cannot install: pnglib.dat" + neither + install_advice);
    EXPECT_EQ(restore.exit_status, 1);
    EXPECT_EQ(restore.errors, "pack_assets: cannot restore: pnglib.dat" + neither + restore_advice);
    EXPECT_EQ(snapshot(game.path()), before);

    // A missing file is put back by a restore, but not over another that is neither.
    fs::remove(game / "gx00.idx");
    run_result missing = run_packer(game.path(), {"--restore"});
    EXPECT_EQ(missing.exit_status, 1);
    EXPECT_EQ(missing.errors, "pack_assets: cannot restore: pnglib.dat" + neither + restore_advice);
    EXPECT_FALSE(is_there(game / "gx00.idx"));
}

// A player who deleted some of the game's files gets them back from original/ by a
// restore, whether the others are the game's own or an install's; an install says so.
TEST(pack_install, a_restore_puts_back_missing_game_files)
{
    game_folder game;
    game.edit();
    ASSERT_EQ(run_packer(game.path(), {"--install"}).exit_status, 0);
    const std::map<std::string, bytes> installed = archives_in(game.path());
    for (const std::vector<std::string> &deleted :
         {std::vector<std::string>{"gx00.idx"}, {"pnglib.idx", "pnglib.dat"}, {"gx00.idx", "gx00.dat", "pnglib.idx", "pnglib.dat"}}) {
        for (bool installed_first : {true, false}) {
            scratch_dir copy;
            fs::copy(game.path(), copy.path(), fs::copy_options::recursive);
            if (!installed_first)
                for (const char *name : archive_names)
                    write_file(copy / name, game.originals[name]);
            for (const std::string &name : deleted)
                fs::remove(copy / name);
            std::string what = deleted.front() + (installed_first ? " of an install" : " of the game's own");

            run_result install = run_packer(copy.path(), {"--install"});
            EXPECT_EQ(install.exit_status, 1) << what;
            EXPECT_EQ(install.errors, "pack_assets: cannot install: " + deleted.front() + " is not here; pack_assets "
                                      "--restore puts the game's own files back\n") << what;
            run_result restore = run_packer(copy.path(), {"--restore"});

            EXPECT_EQ(restore.exit_status, 0) << what << ": " << restore.errors;
            EXPECT_EQ(archives_in(copy.path()), game.originals) << what;
            EXPECT_EQ(archives_in(copy / "original"), game.originals) << what;
            EXPECT_EQ(partial_names(snapshot(copy.path())), std::vector<std::string>{}) << what;
        }
    }
    EXPECT_NE(installed, game.originals);
}

// The record of the last install and the game's files as someone else left them: each is
// refused, naming the file that tells. A record that does not read as one (other names, a
// line more, a size below zero) is none.
TEST(pack_install, a_record_or_files_changed_by_hand_are_refused)
{
    game_folder game;
    game.edit();
    ASSERT_EQ(run_packer(game.path(), {"--install"}).exit_status, 0);
    const std::string record = bytes_of(read_file(game / "original" / "last-install.txt"));
    auto replaced = [&](std::string text, const std::string &from, const std::string &to) {
        return text.replace(text.find(from), from.size(), to);
    };
    struct hand_case {
        const char *name;
        std::function<void(const fs::path &)> change;
        const char *command;
        std::string reason;
    };
    const std::string neither = " is neither the game's own (original/gx00.idx) nor what the last install put there";
    const std::string unread = " original/last-install.txt does not read as the record of an install, so the game's "
                               "files cannot be told from an install's";
    const hand_case cases[] = {
        {"a_file_put_back",
         [](const fs::path &dir) { fs::copy_file(dir / "original" / "gx00.dat", dir / "gx00.dat",
                                                 fs::copy_options::overwrite_existing); },
         "--install", "cannot install: gx00.dat is the game's own (original/gx00.dat) but other files are what the last "
                      "install put there"},
        {"a_file_emptied", [](const fs::path &dir) { write_file(dir / "gx00.idx", {}); }, "--install",
         "cannot install: gx00.idx is neither the game's own (original/gx00.idx) nor what the last install put there"},
        {"other_names",
         [&](const fs::path &dir) { write_file(dir / "original" / "last-install.txt", as_bytes(replaced(record, "gx00.idx", "xxxx.idx"))); },
         "--restore", "cannot restore:" + unread},
        {"a_line_more",
         [&](const fs::path &dir) { write_file(dir / "original" / "last-install.txt", as_bytes(record + "extra 1 0\n")); },
         "--install", "cannot install:" + unread},
        {"a_size_below_zero_for_a_missing_file",
         [&](const fs::path &dir) {
             fs::remove(dir / "pnglib.dat");
             std::string text = record.substr(0, record.find("pnglib.dat")) + "pnglib.dat -1 0000000000000000\n";
             write_file(dir / "original" / "last-install.txt", as_bytes(text));
         },
         "--restore", "cannot restore:" + unread},
    };
    for (const hand_case &c : cases) {
        scratch_dir copy;
        fs::copy(game.path(), copy.path(), fs::copy_options::recursive);
        c.change(copy.path());
        tree before = snapshot(copy.path());

        run_result run = run_packer(copy.path(), {c.command});

        EXPECT_EQ(run.exit_status, 1) << c.name;
        EXPECT_EQ(run.errors.rfind(std::string("pack_assets: ") + c.reason + "; nothing was changed", 0), 0u)
            << c.name << ": " << run.errors;
        EXPECT_EQ(snapshot(copy.path()), before) << c.name;
    }
}

// What a run killed while it replaced the game's files leaves (some of them and the record
// moved aside, not yet back) is set right by the next install or restore.
TEST(pack_install, a_killed_run_is_set_right_by_the_next)
{
    game_folder game;
    game.edit();
    ASSERT_EQ(run_packer(game.path(), {"--install"}).exit_status, 0);
    std::map<std::string, bytes> installed = archives_in(game.path());
    for (const char *command : {"--install", "--restore"}) {
        scratch_dir copy;
        fs::copy(game.path(), copy.path(), fs::copy_options::recursive);
        fs::rename(copy / "gx00.idx", copy / "gx00.idx.partial.old");
        fs::rename(copy / "original" / "last-install.txt", copy / "original" / "last-install.txt.partial.old");

        run_result run = run_packer(copy.path(), {command});

        EXPECT_EQ(run.exit_status, 0) << command << ": " << run.errors;
        EXPECT_EQ(archives_in(copy.path()), command == std::string("--install") ? installed : game.originals)
            << command;
        EXPECT_TRUE(is_there(copy / "original" / "last-install.txt")) << command;
        EXPECT_EQ(partial_names(snapshot(copy.path())), std::vector<std::string>{}) << command;
    }
}

// A file where original/ would go: the originals cannot be kept, so nothing is installed.
TEST(pack_install, a_file_named_original_stops_the_first_install)
{
    game_folder game;
    game.edit();
    write_file(game / "original", {'m', 'i', 'n', 'e'});
    tree before = snapshot(game.path());

    run_result install = run_packer(game.path(), {"--install"});

    EXPECT_EQ(install.exit_status, 1);
    EXPECT_EQ(install.errors, "pack_assets: cannot keep the game's own files in original/ first (original is not a "
                              "folder); nothing was changed\n");
    EXPECT_EQ(snapshot(game.path()), before);
}

// An empty original/ (made by the player, or left by a tool) is no copy: the first install
// keeps the game's own files there.
TEST(pack_install, an_empty_original_folder_takes_the_first_copy)
{
    game_folder game;
    game.edit();
    fs::create_directory(game / "original");

    run_result install = run_packer(game.path(), {"--install"});

    ASSERT_EQ(install.exit_status, 0) << install.errors;
    EXPECT_NE(install.output.find("original/ first"), std::string::npos) << install.output;
    EXPECT_EQ(archives_in(game / "original"), game.originals);
}

// Lists of numbers wrap at 80 columns exactly: ten changed numbers take 81 and wrap, ten
// added ending in a six-digit one take 80 and do not.
TEST(pack_install, lists_of_numbers_wrap_at_80_columns)
{
    scratch_dir game;
    bytes index;
    for (int n = 0; n < 10; ++n)
        index = index + le32s({1, 1, 2 * n});
    write_file(game / "gx00.idx", index);
    write_file(game / "gx00.dat", bytes(20, 0));
    fs::create_directory(game / "bmp");
    for (int n = 0; n < 10; ++n)
        write_file(game / "bmp" / ("0000" + std::to_string(n) + ".bmp"), bmp_of_words(1, 1, {0xFFFF}));
    for (int n = 10; n < 19; ++n)
        write_file(game / "bmp" / ("000" + std::to_string(n) + ".bmp"), bmp_of_words(1, 1, {0xFFFF}));
    write_file(game / "bmp" / "100000.bmp", bmp_of_words(1, 1, {0xFFFF}));

    run_result kept = run_packer(game.path(), {"kept"});

    ASSERT_EQ(kept.exit_status, 0) << kept.errors;
    EXPECT_NE(kept.output.find("\n    changed: 00000, 00001, 00002, 00003, 00004, 00005, 00006, 00007, 00008,\n"
                               "      00009\n"
                               "    added: 00010, 00011, 00012, 00013, 00014, 00015, 00016, 00017, 00018, 100000\n"),
              std::string::npos)
        << kept.output;
    expect_lines_fit(kept.output);
}

// An archive file of no bytes is recorded as such, and a second install goes over it.
TEST(pack_install, an_empty_archive_file_is_recorded)
{
    scratch_dir game;
    write_file(game / "gx00.idx", {});
    write_file(game / "gx00.dat", {});
    write_file(game / "pnglib.idx", le32s({1}));
    write_file(game / "pnglib.dat", {0, 'a', 'b'});
    fs::create_directory(game / "png");
    write_file(game / "png" / "00000.png", png_signature + bytes{'x'});
    ASSERT_EQ(run_packer(game.path(), {"--install"}).exit_status, 0);
    write_file(game / "png" / "00000.png", png_signature + bytes{'y', 'y'});

    run_result second = run_packer(game.path(), {"--install"});

    EXPECT_EQ(second.exit_status, 0) << second.errors;
    EXPECT_EQ(read_file(game / "pnglib.dat"), (bytes{0} + png_signature + bytes{'y', 'y'}));
    EXPECT_EQ(fs::file_size(game / "gx00.idx"), 0u);
}

// original/ as a user left it: a whole copy of the game's files is taken as the originals
// and not written over; part of one is refused.
TEST(pack_install, a_copy_of_the_originals_the_user_made_is_theirs)
{
    game_folder game;
    game.edit();
    fs::create_directory(game / "original");
    for (const char *name : archive_names)
        fs::copy_file(game / name, game / "original" / name);
    struct stat before {};
    ASSERT_EQ(stat((game / "original" / "gx00.idx").c_str(), &before), 0);

    run_result install = run_packer(game.path(), {"--install"});

    ASSERT_EQ(install.exit_status, 0) << install.errors;
    EXPECT_EQ(install.output.find("original/ first"), std::string::npos) << install.output;
    struct stat after {};
    ASSERT_EQ(stat((game / "original" / "gx00.idx").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);

    // The user copied files into the game by hand, and no install recorded them.
    scratch_dir by_hand;
    fs::copy(game.path(), by_hand.path(), fs::copy_options::recursive);
    fs::remove(by_hand / "original" / "last-install.txt");
    for (const char *name : archive_names)
        fs::copy_file(game / "original" / name, by_hand / name, fs::copy_options::overwrite_existing);
    write_file(by_hand / "gx00.dat", bytes{1, 2, 3, 4});
    tree copied = snapshot(by_hand.path());
    run_result refused = run_packer(by_hand.path(), {"--install"});
    EXPECT_EQ(refused.exit_status, 1);
    EXPECT_EQ(refused.errors.rfind("pack_assets: cannot install: gx00.dat is neither the game's own (original/gx00.dat) "
                                   "nor what the last install put there; nothing was changed.", 0),
              0u)
        << refused.errors;
    EXPECT_EQ(snapshot(by_hand.path()), copied);

    fs::remove(game / "original" / "pnglib.idx");
    tree kept = snapshot(game.path());
    run_result partial = run_packer(game.path(), {"--install"});
    EXPECT_EQ(partial.exit_status, 1);
    EXPECT_EQ(partial.errors, "pack_assets: cannot install: original/ holds gx00.idx but not pnglib.idx as a file, so "
                              "the game's own files are not all kept. Put the game's own pnglib.idx back into "
                              "original/; nothing was changed\n");
    EXPECT_EQ(snapshot(game.path()), kept);
}

TEST(pack_install, arguments_that_do_not_go_together_are_refused)
{
    scratch_dir dir;
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"--install", "--restore"}, "--install, --restore, --game-updated, --mods and --make-mod go alone"},
        {{"--mods", "--install"}, "--install, --restore, --game-updated, --mods and --make-mod go alone"},
        {{"--game-updated", "--restore"}, "--install, --restore, --game-updated, --mods and --make-mod go alone"},
        {{"--game-updated", "out"}, "--game-updated works in the game's folder and takes no folder nor --fresh"},
        {{"--mods", "out"}, "--mods works in the game's folder and takes no folder nor --fresh"},
        {{"--install", "out"}, "--install works in the game's folder and takes no folder nor --fresh"},
        {{"--fresh", "--restore"}, "--restore works in the game's folder and takes no folder nor --fresh"},
    };
    for (const auto &[args, reason] : cases) {
        run_result run = run_packer(dir.path(), args);
        EXPECT_EQ(run.exit_status, 2) << args[1];
        EXPECT_EQ(run.errors, "pack_assets: " + reason + "\npack_assets --help tells how to call it.\n");
    }
    run_result outside = run_packer(dir.path(), {"--install"});
    EXPECT_EQ(outside.exit_status, 1);
    EXPECT_EQ(outside.errors, "pack_assets: cannot install: gx00.idx is not here; run pack_assets --install in the "
                              "game's folder, where gx00.idx, gx00.dat, pnglib.idx and pnglib.dat lie\n");
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

// A folder, or a file of the player's, at one of the names an install or a restore writes
// under: refused, named, nothing changed.
TEST(pack_install, a_folder_or_file_at_a_partial_name_changes_nothing)
{
    struct folder_case {
        const char *folder;
        bool installed_before;
        const char *named; // in the message
        bool file = false;   // a file of the player's, not a folder
        const char *command = "--install";
    };
    const folder_case cases[] = {
        {"gx00.partial.dat", false, "gx00.partial.dat"},
        {"original.partial.copy", false, "original.partial.copy", true},
        {"pack_assets.partial.journal", false, "pack_assets.partial.journal"},
        {"original.partial.copy/pnglib.idx", false, "original.partial.copy"},
        {"original/pnglib.partial.idx", false, "original/ holds other files"},
        {"gx00.partial.idx", true, "gx00.partial.idx"},
        {"original/last-install.partial.txt", true, "original/last-install.partial.txt"},
        {"pack_assets.partial.journal", true, "pack_assets.partial.journal"},
        // A restore copies the originals to the partial names; an empty folder there stays.
        {"gx00.partial.dat", true, "gx00.partial.dat", false, "--restore"},
    };
    for (const folder_case &c : cases) {
        std::string what = c.folder + std::string(c.installed_before ? " after an install, " : ", ") + c.command;
        game_folder game;
        game.edit();
        if (c.installed_before) {
            ASSERT_EQ(run_packer(game.path(), {"--install"}).exit_status, 0);
            write_file(game / "bmp" / "00000.bmp", bmp_of_words(1, 1, {7}));
        }
        const std::map<std::string, bytes> game_files = archives_in(game.path());
        if (c.file)
            write_file(game / c.folder, {'m', 'i', 'n', 'e'});
        else
            fs::create_directories(game / c.folder);
        tree before = snapshot(game.path());

        run_result install = run_packer(game.path(), {c.command});

        EXPECT_EQ(install.exit_status, 1) << what;
        EXPECT_NE(install.errors.find(c.named), std::string::npos) << what << ": " << install.errors;
        const std::string end = "; nothing was changed\n";
        EXPECT_EQ(install.errors.rfind(end), install.errors.size() - end.size()) << install.errors;
        EXPECT_EQ(snapshot(game.path()), before) << what;
        EXPECT_EQ(archives_in(game.path()), game_files) << what;
    }
}

// A folder where the record of the install goes (the game holding its own files, and
// original/ a copy of them): it is not replaced, and nothing is changed.
TEST(pack_install, a_folder_where_the_record_goes_is_not_replaced)
{
    game_folder game;
    game.edit();
    ASSERT_EQ(run_packer(game.path(), {"--install"}).exit_status, 0);
    ASSERT_EQ(run_packer(game.path(), {"--restore"}).exit_status, 0);
    fs::remove(game / "original" / "last-install.txt");
    fs::create_directory(game / "original" / "last-install.txt");
    tree before = snapshot(game.path());

    run_result install = run_packer(game.path(), {"--install"});

    EXPECT_EQ(install.exit_status, 1);
    EXPECT_EQ(install.errors, "pack_assets: cannot replace original/last-install.txt: it is not a file; nothing was changed\n");
    EXPECT_EQ(snapshot(game.path()), before);
}

// What a run of install or restore may leave: the game's four files all old or all new,
// original/ whole or absent, no partial file; and on exit 1 one line naming a file.
struct outcome_check {
    std::map<std::string, bytes> old_files, new_files, originals;
    bool folder_before = true;                        // whether original/ was there before the run
    std::vector<std::string> command = {"--install"}; // the run's, run again where it leaves work
    void check(const fs::path &game, const run_result &run, const std::string &what) const
    {
        std::map<std::string, bytes> now = archives_in(game);
        if (run.exit_status == 0)
            EXPECT_EQ(now, new_files) << what;
        else {
            EXPECT_EQ(run.exit_status, 1) << what << ": " << run.errors;
            EXPECT_EQ(now, old_files) << what << ": " << run.errors;
            EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << what << ": " << run.errors;
            bool names_one = false;
            for (const char *name : {"gx00.", "pnglib.", "original", "last-install", "bmp/", "png/", "pack_assets.",
                                     "the game's folder", "this folder"})
                names_one |= run.errors.find(name) != std::string::npos;
            EXPECT_TRUE(names_one) << what << ": " << run.errors;
        }
        bool whole = true, none = true;
        for (const char *name : archive_names) {
            bool here = is_there(game / "original" / name);
            whole = whole && here && read_file(game / "original" / name) == originals.at(name);
            none = none && !here;
        }
        // A folder original/ that a failed run made is gone again, where it says that
        // nothing was changed.
        none = none && (folder_before || !is_there(game / "original"));
        if (run.exit_status == 1 && run.errors.find("nothing was changed") != std::string::npos && !folder_before) {
            EXPECT_FALSE(is_there(game / "original")) << what << ": " << run.errors;
        }
        EXPECT_TRUE(whole || none) << what << ": original/ is neither whole nor absent";
        // A file aside that could not be removed once the new ones were in place is named,
        // and removed by the next run, as the journal kept for it says.
        if (run.exit_status == 0 && !run.errors.empty()) {
            std::istringstream lines(run.errors);
            for (std::string line; std::getline(lines, line);)
                EXPECT_TRUE(line.rfind("pack_assets: warning: ", 0) == 0 &&
                            line.find("; the next run of pack_assets removes ") != std::string::npos)
                    << what << ": " << line;
            run_result again = run_packer(game, command);
            EXPECT_EQ(again.exit_status, 0) << what << ", again: " << again.errors;
            EXPECT_EQ(archives_in(game), new_files) << what << ", again";
        }
        EXPECT_FALSE(is_there(game / "pack_assets.journal")) << what << ": " << run.errors;
        EXPECT_EQ(partial_names(snapshot(game)), std::vector<std::string>{}) << what << ": " << run.errors;
    }
};

#ifdef FAIL_CALLS_PATH

// Runs a command of pack_assets on copies of a game folder with every file call failing
// in turn, and checks each run.
void fail_every_call(const fs::path &game, const std::vector<std::string> &args, const outcome_check &expected,
                     const char *title)
{
    scratch_dir counting, counts_dir;
    fs::copy(game, counting.path(), fs::copy_options::recursive);
    run_result counted = run_program(PACK_ASSETS_PATH, counting.path(), args,
                                     {"LD_PRELOAD=" FAIL_CALLS_PATH, "FAIL_COUNTS=" + (counts_dir / "counts").string(),
                                      "FAIL_TRACE=" + (counts_dir / "trace").string()});
    ASSERT_EQ(counted.exit_status, 0) << counted.errors;
    // Which opens are of folders: those opened to be locked or to have their renames synced.
    std::vector<bool> folder_opened;
    std::ifstream trace(counts_dir / "trace");
    for (std::string line; std::getline(trace, line);)
        if (line.rfind("open ", 0) == 0)
            folder_opened.push_back(line.back() == '/');
    std::ostringstream report;
    for (const auto &[kind, total] : call_counts(counts_dir / "counts")) {
        if (kind == "any")
            continue;
        int failed = 0, done = 0;
        if (kind == "open") {
            ASSERT_EQ(folder_opened.size(), std::size_t(total)) << title << ": opens traced and counted";
        }
        for (long n = 1; n <= total; ++n) {
            scratch_dir copy;
            fs::copy(game, copy.path(), fs::copy_options::recursive);
            run_result run = run_program(PACK_ASSETS_PATH, copy.path(), args,
                                         {"LD_PRELOAD=" FAIL_CALLS_PATH, "FAIL_CALL=" + kind + ":" + std::to_string(n),
                                          "FAIL_UNCLOSED=" + (counts_dir / "unclosed").string()});
            std::string what = title + (" " + kind) + " " + std::to_string(n);
            expected.check(copy.path(), run, what);
            // What the disk did not confirm (a sync, or the folder opened for one) is never
            // passed over: before the new files are in place the run fails, after it warns.
            if (kind == "sync" || (kind == "open" && folder_opened.at(n - 1))) {
                EXPECT_TRUE(run.exit_status == 1 || !run.errors.empty()) << what;
            }
            EXPECT_EQ(unclosed_files(counts_dir / "unclosed"), 0) << what << ": files left open";
            // The failed call's own reason, not a later symptom of it.
            if (run.exit_status != 0) {
                EXPECT_NE(run.errors.find(std::strerror(EIO)), std::string::npos) << what << ": " << run.errors;
            }
            ++(run.exit_status == 0 ? done : failed);
        }
        report << " " << kind << " " << total << " (" << failed << " exit 1, " << done << " exit 0)";
    }
    std::cout << title << ", calls failed in turn:" << report.str() << "\n";
}

TEST(pack_install, every_file_call_of_a_first_install_failing_in_turn)
{
    game_folder game;
    game.edit();
    scratch_dir installed;
    fs::copy(game.path(), installed.path(), fs::copy_options::recursive);
    ASSERT_EQ(run_packer(installed.path(), {"--install"}).exit_status, 0);
    fail_every_call(game.path(), {"--install"}, {game.originals, archives_in(installed.path()), game.originals, false},
                    "first install");
}

// An empty original/ goes before the copy of the game's own files takes its name, and
// that is on the disk first: else a power cut could keep the rename and lose the removal.
// Each call failing in turn leaves original/ empty, or the copy whole.
TEST(pack_install, every_file_call_of_a_first_install_into_an_empty_original_failing_in_turn)
{
    game_folder game;
    game.edit();
    fs::create_directory(game / "original");
    scratch_dir installed, trace_dir;
    fs::copy(game.path(), installed.path(), fs::copy_options::recursive);
    ASSERT_EQ(run_program(PACK_ASSETS_PATH, installed.path(), {"--install"},
                          {"LD_PRELOAD=" FAIL_CALLS_PATH, "FAIL_TRACE=" + (trace_dir / "trace").string()})
                  .exit_status,
              0);
    const std::string root = fs::canonical(installed.path()).string();
    std::vector<std::string> calls;
    std::ifstream trace(trace_dir / "trace");
    for (std::string line; std::getline(trace, line);)
        calls.push_back(line);
    auto removed = std::find(calls.begin(), calls.end(), "unlink original");
    auto renamed = std::find(removed, calls.end(), "rename original.partial.copy original");
    ASSERT_NE(renamed, calls.end());
    EXPECT_NE(std::find(removed, renamed, "sync " + root), renamed) << "the removal on the disk first";
    fail_every_call(game.path(), {"--install"}, {game.originals, archives_in(installed.path()), game.originals, true},
                    "first install into an empty original/");
}

// A disk that changes what it is given without a word, at each write of a first install
// in turn: a copy into original/ is caught by its check, so original/ holds the game's own
// files or nothing. A write into the new files is not read back and may go unseen. The
// game's gx00.dat ends in a megabyte and a half no record reads, so that its copy is
// written, and checked, in more than one block.
TEST(pack_install, a_copy_into_original_that_the_disk_changes_unseen_is_caught)
{
    game_folder game;
    game.edit();
    write_file(game / "gx00.dat", read_file(game / "gx00.dat") + bytes(3 << 19, 'g'));
    game.originals = archives_in(game.path());
    scratch_dir counting, counts_dir;
    fs::copy(game.path(), counting.path(), fs::copy_options::recursive);
    ASSERT_EQ(run_program(PACK_ASSETS_PATH, counting.path(), {"--install"},
                          {"LD_PRELOAD=" FAIL_CALLS_PATH, "FAIL_COUNTS=" + (counts_dir / "counts").string()})
                  .exit_status,
              0);
    long writes = call_counts(counts_dir / "counts")["write"], caught = 0;
    for (long n = 1; n <= writes; ++n) {
        std::string what = "write " + std::to_string(n);
        scratch_dir copy;
        fs::copy(game.path(), copy.path(), fs::copy_options::recursive);
        run_result run = run_program(PACK_ASSETS_PATH, copy.path(), {"--install"},
                                     {"LD_PRELOAD=" FAIL_CALLS_PATH, "FAIL_QUIETLY=1", "FAIL_CALL=write:" + std::to_string(n)});
        if (run.exit_status == 0) {
            EXPECT_EQ(archives_in(copy / "original"), game.originals) << what;
            continue;
        }
        ++caught;
        EXPECT_EQ(run.exit_status, 1) << what << ": " << run.errors;
        EXPECT_NE(run.errors.find(" differs from it); nothing was changed\n"), std::string::npos) << what << ": " << run.errors;
        EXPECT_EQ(archives_in(copy.path()), game.originals) << what;
        EXPECT_FALSE(is_there(copy / "original")) << what;
    }
    EXPECT_GE(caught, 4) << "of " << writes << " writes";
}

TEST(pack_install, every_file_call_of_a_second_install_failing_in_turn)
{
    game_folder game;
    game.edit();
    ASSERT_EQ(run_packer(game.path(), {"--install"}).exit_status, 0);
    std::map<std::string, bytes> first = archives_in(game.path());
    write_file(game / "bmp" / "00000.bmp", bmp_of_words(2, 2, {9, 9, 9, 9}));
    scratch_dir installed;
    fs::copy(game.path(), installed.path(), fs::copy_options::recursive);
    ASSERT_EQ(run_packer(installed.path(), {"--install"}).exit_status, 0);
    fail_every_call(game.path(), {"--install"}, {first, archives_in(installed.path()), game.originals},
                    "second install");
}

TEST(pack_install, every_file_call_of_a_restore_failing_in_turn)
{
    game_folder game;
    game.edit();
    ASSERT_EQ(run_packer(game.path(), {"--install"}).exit_status, 0);
    fail_every_call(game.path(), {"--restore"},
                    {archives_in(game.path()), game.originals, game.originals, true, {"--restore"}}, "restore");
}

#endif

// The game's folder on a small disk, at every size from what it holds to what a run of
// the command needs: each run fails named, with the game's files as they were, original/
// whole or absent, no partial file and no journal left; or it succeeds.
void fill_the_disk_at_every_size(const fs::path &game, const outcome_check &expected, const std::string &title)
{
    std::uint64_t held = 0;
    for (const auto &[name, content] : snapshot(game))
        held += content ? (content->size() + 4095) / 4096 * 4096 : 0;
    std::vector<std::uint64_t> sizes;
    for (std::uint64_t size = held;; size += 4096) {
        scratch_dir copy;
        small_disk disk(copy.path(), size);
        if (!disk.mounted())
            GTEST_SKIP() << "needs root to mount a small tmpfs";
        std::error_code error;
        fs::copy(game, copy.path(), fs::copy_options::recursive, error);
        if (error)
            continue; // the game's files alone do not fit yet
        run_result run = run_packer(copy.path(), expected.command);

        sizes.push_back(size);
        std::string what = title + " on " + std::to_string(size) + " bytes";
        expected.check(copy.path(), run, what);
        if (run.exit_status == 0)
            break;
        EXPECT_NE(run.errors.find("No space left on device"), std::string::npos) << what << ": " << run.errors;
        EXPECT_NE(run.errors.find("nothing was changed"), std::string::npos) << what << ": " << run.errors;
        ASSERT_LT(size, held + (8 << 20)) << what << ": " << run.errors;
    }
    std::cout << title << " on disks of " << sizes.front() << " to " << sizes.back() << " bytes, "
              << sizes.size() - 1 << " short of room\n";
}

TEST(pack_install, a_full_disk_at_each_step_changes_nothing)
{
    game_folder game;
    game.edit();
    scratch_dir installed;
    fs::copy(game.path(), installed.path(), fs::copy_options::recursive);
    ASSERT_EQ(run_packer(installed.path(), {"--install"}).exit_status, 0);
    const std::map<std::string, bytes> first = archives_in(installed.path());
    fill_the_disk_at_every_size(game.path(), {game.originals, first, game.originals, false}, "a first install");

    fill_the_disk_at_every_size(installed.path(), {first, game.originals, game.originals, true, {"--restore"}},
                                "a restore");

    write_file(installed / "bmp" / "00000.bmp", bmp_of_words(2, 2, {9, 9, 9, 9}));
    scratch_dir second;
    fs::copy(installed.path(), second.path(), fs::copy_options::recursive);
    ASSERT_EQ(run_packer(second.path(), {"--install"}).exit_status, 0);
    fill_the_disk_at_every_size(installed.path(), {first, archives_in(second.path()), game.originals},
                                "a second install");
}

} // namespace
