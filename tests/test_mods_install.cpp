// Mods in mods/ put into the game by pack_assets --install: a mod installs as the edits it
// was made of, mods go in by the order of their names with the conflicts named, a mod for
// another version of the game is refused and one for an update that changed other pictures
// is not, a mod taken out of mods/ leaves the game, a stranger's broken or hostile zip
// changes nothing, and --mods lists what is there and changes nothing. What the game gets
// is checked by unpacking its files with unpack_assets.
#include "fixture.h"
#include "game_folder.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>

namespace {

using edits = std::function<void(game_folder &)>;

// A mod made by --make-mod in a fresh copy of the game after the edits.
bytes mod_of(const std::string &name, const edits &edit)
{
    game_folder maker;
    edit(maker);
    run_result made = run_packer(maker.path(), {"--make-mod", name});
    EXPECT_EQ(made.exit_status, 0) << made.errors;
    return read_file(maker / (name + ".zip"));
}

// What --install says of one mod of mods/ that is on and refused: how many, how to get
// past, then the mod's line.
std::string refusal_of_one(const std::string &file, const std::string &line)
{
    return "pack_assets: cannot install: 1 mod is refused; turn it off in mods/order.txt (a line -" + file +
           ") or take it out of mods/; nothing was changed\n  " + line + "\n";
}

void add_mod(game_folder &game, const std::string &file, const bytes &zip)
{
    fs::create_directories(game / "mods");
    write_file(game / "mods" / file, zip);
}

const bytes red = bmp_of_words(1, 1, {0xF800}), green = bmp_of_words(1, 1, {0x07E0}),
            blue = bmp_of_words(2, 1, {0x001F, 0x001F});

void redraw_1_red(game_folder &g) { write_file(g / "bmp/00001.bmp", red); }
void redraw_1_green(game_folder &g) { write_file(g / "bmp/00001.bmp", green); }
void redraw_3_blue(game_folder &g) { write_file(g / "bmp/00003.bmp", blue); }

// Unpacked pictures of a game whose bmp/ and png/ are cleared first, so that the
// pictures are the game's files' alone.
tree pictures_in_game(const game_folder &game)
{
    return unpacked(game.path());
}

TEST(mods_install, a_mod_installs_as_the_edits_it_was_made_of_as_a_zip_or_unzipped)
{
    game_folder edited;
    edited.edit();
    ASSERT_EQ(run_packer(edited.path(), {"--install"}).exit_status, 0);
    bytes zip = mod_of("Blue sky", [](game_folder &g) { g.edit(); });
    for (bool unzipped : {false, true}) {
        game_folder modded;
        add_mod(modded, "blue sky.zip", zip);
        if (unzipped) { // by Info-ZIP's unzip, into a folder of the mod's own
            std::string command = "cd '" + (modded / "mods").string() + "' && unzip -q 'blue sky.zip' -d 'blue sky' && "
                                  "rm 'blue sky.zip'";
            ASSERT_EQ(std::system(command.c_str()), 0);
        }

        run_result install = run_packer(modded.path(), {"--install"});

        ASSERT_EQ(install.exit_status, 0) << install.errors;
        EXPECT_EQ(archives_in(modded.path()), archives_in(edited.path()));
        EXPECT_EQ(archives_in(modded / "original"), modded.originals);
        EXPECT_NE(install.output.find("Mods, in order (a later one wins a picture):\n"
                                      "    mods/blue sky" + std::string(unzipped ? "" : ".zip") +
                                      ": Blue sky, 4 pictures\n"
                                      "      bmp/00001, bmp/00004, png/00002, png/00006\n"),
                  std::string::npos)
            << install.output;
        EXPECT_FALSE(is_there(modded / "pack_assets.partial.mods"));
        // The record names the mod with the hash of its zip, or of its mod.json unzipped.
        bytes hashed = read_file(unzipped ? modded / "mods/blue sky/mod.json" : modded / "mods/blue sky.zip");
        EXPECT_NE(bytes_of(read_file(modded / "original/installed-mods.txt"))
                      .find("\nmod\tmods/blue sky" + std::string(unzipped ? "" : ".zip") + "\t" +
                            xxhsum_of(hashed) + "\tBlue sky\t\n"),
                  std::string::npos);
    }
}

TEST(mods_install, a_later_mod_wins_a_picture_and_the_conflict_is_named)
{
    bytes to_red = mod_of("red", redraw_1_red), to_green = mod_of("green", redraw_1_green);
    for (bool red_last : {true, false}) {
        game_folder game;
        add_mod(game, red_last ? "a.zip" : "b.zip", to_green);
        add_mod(game, red_last ? "b.zip" : "a.zip", to_red);

        run_result install = run_packer(game.path(), {"--install"});

        ASSERT_EQ(install.exit_status, 0) << install.errors;
        EXPECT_EQ(*pictures_in_game(game)["00001.bmp"], red_last ? red : green);
        EXPECT_NE(install.output.find("bmp/00001: mods/b.zip over mods/a.zip\n"), std::string::npos)
            << install.output;
    }
}

// The PNG library takes any bytes, from a mod as from the player; a mod's entry that is no
// PNG file is named by the mod's picture, not by where the install keeps it meanwhile.
TEST(mods_install, a_mods_entry_that_is_no_png_file_is_named_by_the_mod)
{
    const bytes not_png = as_bytes("not a PNG file");
    game_folder game;
    add_mod(game, "m.zip", mod_of("m", [&](game_folder &g) { write_file(g / "png/00002.png", not_png); }));

    run_result install = run_packer(game.path(), {"--install"});

    ASSERT_EQ(install.exit_status, 0) << install.errors;
    EXPECT_EQ(install.errors, "pack_assets: warning: png/00002.png of mods/m.zip is not a PNG file; stored as it is\n");
    EXPECT_EQ(*pictures_in_game(game)["png/00002.png"], not_png);
}

TEST(mods_install, the_players_own_edit_wins_over_a_mod_and_an_unchanged_picture_does_not)
{
    game_folder game;
    add_mod(game, "red.zip", mod_of("red", redraw_1_red));
    // bmp/ holds every picture as unpacked: 00001 unchanged, so the mod's wins it.
    ASSERT_EQ(run_packer(game.path(), {"--install"}).exit_status, 0);
    EXPECT_EQ(*pictures_in_game(game)["00001.bmp"], red);

    redraw_1_green(game);
    run_result install = run_packer(game.path(), {"--install"});
    ASSERT_EQ(install.exit_status, 0) << install.errors;
    EXPECT_EQ(*pictures_in_game(game)["00001.bmp"], green);
    EXPECT_NE(install.output.find("bmp/00001: your bmp/00001.bmp over mods/red.zip\n"), std::string::npos)
        << install.output;
}

TEST(mods_install, a_mod_taken_out_leaves_the_game_even_after_the_game_was_unpacked)
{
    game_folder game;
    add_mod(game, "red.zip", mod_of("red", redraw_1_red));
    ASSERT_EQ(run_packer(game.path(), {"--install"}).exit_status, 0);
    // Unpacked while the mod is in: bmp/00001.bmp is the mod's picture now.
    ASSERT_EQ(run_unpacker(game.path()).exit_status, 0);
    ASSERT_EQ(read_file(game / "bmp/00001.bmp"), red);
    fs::remove(game / "mods/red.zip");

    run_result install = run_packer(game.path(), {"--install"});

    ASSERT_EQ(install.exit_status, 0) << install.errors;
    EXPECT_EQ(archives_in(game.path()), game.originals);
    EXPECT_NE(install.output.find("Left out, as pictures a mod put into the game before, not your edits:\n"
                                  "    bmp/00001.bmp\n"),
              std::string::npos)
        << install.output;
    // And again: still the game's own, the mod's picture still not taken for an edit.
    run_result again = run_packer(game.path(), {"--install"});
    EXPECT_EQ(again.exit_status, 0) << again.errors;
    EXPECT_EQ(archives_in(game.path()), game.originals);
}

// A player who never unpacked the game: with no picture of their own, the last mod taken
// out leaves the game its own files, by --install as by --restore.
TEST(mods_install, the_last_mod_taken_out_leaves_the_game_its_own_files)
{
    game_folder game;
    fs::remove_all(game / "bmp");
    fs::remove_all(game / "png");
    add_mod(game, "red.zip", mod_of("red", redraw_1_red));
    ASSERT_EQ(run_packer(game.path(), {"--install"}).exit_status, 0);
    ASSERT_NE(archives_in(game.path()), game.originals);
    fs::remove(game / "mods/red.zip");

    run_result install = run_packer(game.path(), {"--install"});

    ASSERT_EQ(install.exit_status, 0) << install.errors;
    EXPECT_EQ(archives_in(game.path()), game.originals);
    EXPECT_NE(install.output.find("No mod in mods/ and no picture of yours: the game has its own pictures again.\n"),
              std::string::npos)
        << install.output;
    EXPECT_EQ(install.output.find("Mods, in order"), std::string::npos) << install.output;
    run_result listed = run_packer(game.path(), {"--mods"});
    EXPECT_EQ(listed.output, "No mod in mods/.\nThe game has its own files.\n");
    // Nothing left to take out: a further install has nothing to do.
    run_result again = run_packer(game.path(), {"--install"});
    EXPECT_EQ(again.exit_status, 1);
    EXPECT_EQ(again.errors.rfind("pack_assets: nothing to install: ", 0), 0u) << again.errors;
}

// The game's own files after an update that redrew some pictures: those of a copy of the
// game packed with the redrawing.
std::map<std::string, bytes> updated_game(const edits &update)
{
    game_folder maker;
    update(maker);
    EXPECT_EQ(run_packer(maker.path(), {"out"}).exit_status, 0);
    return archives_in(maker / "out");
}

TEST(mods_install, a_mod_for_another_version_is_refused_by_name_and_one_the_update_left_alone_goes_in)
{
    bytes to_red = mod_of("red", redraw_1_red);
    for (bool update_touches_the_mod : {true, false}) {
        game_folder game;
        std::map<std::string, bytes> update = updated_game(update_touches_the_mod ? redraw_1_green : redraw_3_blue);
        for (const auto &[name, content] : update)
            write_file(game / name, content);
        ASSERT_EQ(run_unpacker(game.path()).exit_status, 0);
        add_mod(game, "red.zip", to_red);
        tree before = snapshot(game.path());

        run_result install = run_packer(game.path(), {"--install"});

        if (update_touches_the_mod) {
            EXPECT_EQ(install.exit_status, 1);
            EXPECT_EQ(install.errors, refusal_of_one("red.zip", "mods/red.zip was made for another version of the "
                                                                "game: the game's own bmp/00001 is not what the mod "
                                                                "replaces"));
            EXPECT_EQ(snapshot(game.path()), before);
        } else {
            ASSERT_EQ(install.exit_status, 0) << install.errors;
            tree pictures = pictures_in_game(game);
            EXPECT_EQ(*pictures["00001.bmp"], red);
            EXPECT_EQ(*pictures["00003.bmp"], blue);
        }
    }
}

// A zip written by Python's zipfile, from (name, bytes) pairs.
bytes python_zip(const std::vector<std::pair<std::string, std::string>> &entries)
{
    scratch_dir dir;
    std::string script = "import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1], 'w')\n";
    for (std::size_t i = 0; i < entries.size(); ++i) {
        std::string file = "entry" + std::to_string(i);
        write_file(dir / file, as_bytes(entries[i].second));
        // A ZipInfo keeps the name as given, where write() would take a leading '/' off.
        script += "z.writestr(zipfile.ZipInfo('" + entries[i].first + "'), open(sys.argv[2] + '/" + file +
                  "', 'rb').read())\n";
    }
    script += "z.close()\n";
    write_file(dir / "make.py", as_bytes(script));
    std::string command = "python3 '" + (dir / "make.py").string() + "' '" + (dir / "out.zip").string() + "' '" +
                          dir.path().string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
    return read_file(dir / "out.zip");
}

TEST(mods_install, a_broken_or_hostile_mod_is_refused_by_name_and_nothing_changes)
{
    const std::string json_head = "{\"name\": \"m\", \"pack_assets\": \"1\", \"pictures\": [{\"archive\": \"gx00\", "
                                  "\"number\": 1, \"file\": \"bmp/00001.bmp\", \"base\": null, \"hash\": ";
    const std::string picture = bytes_of(red);
    struct hostile {
        const char *what;
        std::vector<std::pair<std::string, std::string>> entries;
        const char *says;
    };
    const hostile cases[] = {
        {"not JSON", {{"mod.json", "{"}, {"bmp/00001.bmp", picture}}, "mod.json is not JSON"},
        {"a hash that does not match", {{"mod.json", json_head + "\"0123456789abcdef\"}]}"}, {"bmp/00001.bmp", picture}},
         "bmp/00001.bmp: its bytes have hash"},
        {"a name with ..", {{"mod.json", "{}"}, {"../evil.bmp", "x"}}, "../evil.bmp: a name with a '..' part"},
        {"an absolute name", {{"mod.json", "{}"}, {"/etc/evil", "x"}}, "/etc/evil: an absolute name"},
        {"no mod.json", {{"bmp/00001.bmp", picture}}, "the mod has no mod.json"},
    };
    for (const hostile &c : cases) {
        game_folder game;
        add_mod(game, "m.zip", python_zip(c.entries));
        tree before = snapshot(game.path());

        run_result install = run_packer(game.path(), {"--install"});

        EXPECT_EQ(install.exit_status, 1) << c.what;
        std::string head = refusal_of_one("m.zip", "mods/m.zip is refused: ");
        EXPECT_EQ(install.errors.rfind(head.substr(0, head.size() - 1), 0), 0u) << c.what << ": " << install.errors;
        EXPECT_NE(install.errors.find(c.says), std::string::npos) << c.what << ": " << install.errors;
        EXPECT_EQ(std::count(install.errors.begin(), install.errors.end(), '\n'), 2) << c.what;
        EXPECT_EQ(snapshot(game.path()), before) << c.what;
    }
}

// pack_assets.partial.mods is where an install puts the pictures the mods win; a file or a
// folder of someone else's under that name is never taken for one of its own.
TEST(mods_install, a_file_or_folder_of_the_players_at_the_staging_name_stays)
{
    for (bool folder : {false, true}) {
        game_folder game;
        add_mod(game, "red.zip", mod_of("red", redraw_1_red));
        fs::path staging = game / "pack_assets.partial.mods";
        if (folder) {
            fs::create_directories(staging / "bmp");
            write_file(staging / "bmp/notes.txt", as_bytes("mine"));
        } else {
            write_file(staging, as_bytes("mine"));
        }
        tree before = snapshot(game.path());

        run_result install = run_packer(game.path(), {"--install"});

        EXPECT_EQ(install.exit_status, 1) << folder;
        EXPECT_EQ(install.errors, "pack_assets: cannot install: pack_assets.partial.mods holds files pack_assets did "
                                  "not put there; move them away; nothing was changed\n")
            << folder;
        EXPECT_EQ(snapshot(game.path()), before) << folder;
        for (const char *other : {"--mods", "--restore"}) {
            run_packer(game.path(), {other});
            EXPECT_EQ(snapshot(game.path()), before) << folder << " " << other;
        }
    }
}

// original/installed-mods.txt tells the pictures the mods put in from the player's own
// edits; one that does not read as this program writes it is refused by name rather than
// guessed at, and nothing changes.
TEST(mods_install, a_record_of_mods_that_does_not_read_is_refused_and_nothing_changes)
{
    game_folder installed;
    add_mod(installed, "red.zip", mod_of("red", redraw_1_red));
    ASSERT_EQ(run_packer(installed.path(), {"--install"}).exit_status, 0);
    const fs::path record = "original/installed-mods.txt";
    const std::string text = bytes_of(read_file(installed / record));
    const std::string mod_line = "mod\tmods/red.zip\t", picture_line = "picture\tgx00\t1\t";
    ASSERT_NE(text.find("\n" + mod_line), std::string::npos) << text;
    ASSERT_NE(text.find("\n" + picture_line), std::string::npos) << text;
    std::string another_kind = text;
    another_kind.insert(text.find(picture_line), "note\tmods/x.zip\t0123456789abcdef\tx\t\n");
    std::string mod_last = text;
    std::size_t mod_at = mod_last.find(mod_line), mod_end = mod_last.find('\n', mod_at) + 1;
    mod_last += mod_last.substr(mod_at, mod_end - mod_at);
    mod_last.erase(mod_at, mod_end - mod_at);
    auto replaced = [&](const std::string &from, const std::string &to) {
        std::string changed = text;
        changed.replace(changed.find(from), from.size(), to);
        return changed;
    };
    const std::pair<const char *, std::string> cases[] = {
        {"a line of another kind", another_kind},
        {"a mod after the pictures", mod_last},
        {"a picture of another archive", replaced(picture_line, "picture\tgx01\t1\t")},
        {"a picture numbered past 99999", replaced(picture_line, "picture\tgx00\t100000\t")},
        {"a hash that is no hash", replaced("\t" + text.substr(text.rfind('\t') + 1), "\tred\n")},
        {"a mod with no file", replaced(mod_line, "mod\t\t")},
    };
    for (const auto &[what, changed] : cases) {
        game_folder game;
        fs::copy(installed.path(), game.path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        write_file(game / record, as_bytes(changed));
        tree before = snapshot(game.path());

        run_result install = run_packer(game.path(), {"--install"});

        EXPECT_EQ(install.exit_status, 1) << what;
        EXPECT_EQ(install.errors, "pack_assets: cannot install: original/installed-mods.txt does not read as the "
                                  "record of the mods an install put into the game, so their pictures cannot be "
                                  "told from your own edits; nothing was changed\n")
            << what;
        EXPECT_EQ(snapshot(game.path()), before) << what;
    }
}

// A mod unzipped into a folder is read from the disk: a mod.json that is no file (a pipe,
// which no read would ever end) is refused by name, by --install and by --mods.
TEST(mods_install, a_folder_mod_whose_manifest_is_a_pipe_is_refused)
{
    game_folder game;
    fs::create_directories(game / "mods/piped");
    ASSERT_EQ(mkfifo((game / "mods/piped/mod.json").c_str(), 0644), 0);
    tree before = snapshot(game.path());

    run_result install = run_packer(game.path(), {"--install"});
    run_result listed = run_packer(game.path(), {"--mods"});

    EXPECT_EQ(install.exit_status, 1);
    EXPECT_EQ(install.errors, refusal_of_one("piped", "mods/piped is refused: mod.json is not a regular file"));
    EXPECT_EQ(listed.exit_status, 0);
    EXPECT_NE(listed.output.find("  mods/piped is refused: mod.json is not a regular file\n"), std::string::npos)
        << listed.output;
    EXPECT_EQ(snapshot(game.path()), before);
}

// A name with a newline, in mods/ or in bmp/, is shown with '?' for it: each warning stays
// one line.
TEST(mods_install, a_name_with_a_newline_is_warned_of_in_one_line)
{
    game_folder game;
    fs::create_directories(game / "mods");
    write_file(game / "mods/a\nb.zip", as_bytes("not a mod"));
    write_file(game / "bmp/1\n.bmp", red);

    run_result listed = run_packer(game.path(), {"--mods"});

    EXPECT_EQ(listed.exit_status, 0);
    EXPECT_EQ(listed.errors, "pack_assets: warning: in mods/ but no mod (a .zip file, or a folder holding mod.json): "
                             "a?b.zip\n");
    run_result install = run_packer(game.path(), {"--install"});
    EXPECT_EQ(install.exit_status, 0) << install.errors;
    EXPECT_EQ(std::count(install.errors.begin(), install.errors.end(), '\n'), 2) << install.errors;
    EXPECT_NE(install.errors.find("bmp/1?.bmp"), std::string::npos) << install.errors;
}

// The hostile zips the mod reader's tests are made of (tests/mods/make_mods.py: names with
// "..", absolute names, a zip bomb, one that lies about its size, 65,536 entries, a mod.json
// of 9 MiB, encrypted entries, a listed hash that does not match, ...), each in mods/.
TEST(mods_install, every_hostile_zip_is_refused_by_name_and_nothing_changes)
{
    int tried = 0;
    for (const fs::directory_entry &entry : fs::directory_iterator(fs::path(MODS_DIR) / "hostile")) {
        std::string name = entry.path().filename().string();
        game_folder game;
        game.edit();
        add_mod(game, name, read_file(entry.path()));
        tree before = snapshot(game.path());

        run_result install = run_packer(game.path(), {"--install"});

        EXPECT_EQ(install.exit_status, 1) << name;
        std::string head = refusal_of_one(name, "mods/" + name + " is refused: ");
        EXPECT_EQ(install.errors.rfind(head.substr(0, head.size() - 1), 0), 0u) << name << ": " << install.errors;
        EXPECT_EQ(std::count(install.errors.begin(), install.errors.end(), '\n'), 2) << name;
        EXPECT_EQ(snapshot(game.path()), before) << name;
        ++tried;
    }
    EXPECT_GE(tried, 20);
}

TEST(mods_install, mods_lists_the_mods_and_conflicts_and_changes_nothing)
{
    game_folder game;
    add_mod(game, "a.zip", mod_of("red", redraw_1_red));
    add_mod(game, "b.zip", mod_of("green", redraw_1_green));
    write_file(game / "mods/readme.txt", as_bytes("hello"));
    tree before = snapshot(game.path());

    run_result listed = run_packer(game.path(), {"--mods"});

    ASSERT_EQ(listed.exit_status, 0) << listed.errors;
    EXPECT_EQ(listed.output, "Mods in mods/, in the order they go into the game (a later one wins a picture):\n"
                             "  mods/a.zip: red, 1 picture; fits\n"
                             "    bmp/00001\n"
                             "  mods/b.zip: green, 1 picture; fits\n"
                             "    bmp/00001\n"
                             "Pictures given more than once, the winner first:\n"
                             "  bmp/00001: mods/b.zip over mods/a.zip\n"
                             "The game has its own files; no install has been made here yet.\n");
    EXPECT_EQ(listed.errors, "pack_assets: warning: in mods/ but no mod (a .zip file, or a folder holding mod.json): "
                             "readme.txt\n");
    EXPECT_EQ(snapshot(game.path()), before);

    ASSERT_EQ(run_packer(game.path(), {"--install"}).exit_status, 0);
    run_result after = run_packer(game.path(), {"--mods"});
    EXPECT_NE(after.output.find("The game has the last install's files, with these mods:\n"
                                "  mods/a.zip: red\n"
                                "  mods/b.zip: green\n"),
              std::string::npos)
        << after.output;
}

} // namespace
