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
using files = std::map<std::string, bytes>;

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

// A mod's zip with one picture's bytes replaced and mod.json's hash of it made to match,
// as a tool other than --make-mod could write it. Python's zipfile writes the zip again.
bytes with_picture_replaced(const bytes &zip, const std::string &name, const bytes &content)
{
    scratch_dir dir;
    write_file(dir / "in.zip", zip);
    write_file(dir / "picture", content);
    write_file(dir / "make.py", as_bytes(
        "import json, sys, zipfile\n"
        "old = zipfile.ZipFile(sys.argv[1])\n"
        "new = zipfile.ZipFile(sys.argv[2], 'w')\n"
        "for item in old.infolist():\n"
        "    data = old.read(item.filename)\n"
        "    if item.filename == 'mod.json':\n"
        "        manifest = json.loads(data)\n"
        "        for p in manifest['pictures']:\n"
        "            if p['file'] == sys.argv[3]: p['hash'] = sys.argv[5]\n"
        "        data = json.dumps(manifest).encode()\n"
        "    elif item.filename == sys.argv[3]:\n"
        "        data = open(sys.argv[4], 'rb').read()\n"
        "    new.writestr(item.filename, data)\n"
        "new.close()\n"));
    std::string command = "python3 " + quoted(dir / "make.py") + " " + quoted(dir / "in.zip") + " " +
                          quoted(dir / "out.zip") + " " + name + " " + quoted(dir / "picture") + " " +
                          xxhsum_of(content);
    EXPECT_EQ(std::system(command.c_str()), 0);
    return read_file(dir / "out.zip");
}

// The PNG library takes any bytes, from a mod as from the player; a mod's entry that is no
// PNG file (which --make-mod refuses to make, but another tool may) is named by the mod's
// picture, not by where the install keeps it meanwhile.
TEST(mods_install, a_mods_entry_that_is_no_png_file_is_named_by_the_mod)
{
    const bytes not_png = as_bytes("not a PNG file");
    game_folder game;
    bytes made = mod_of("m", [&](game_folder &g) { write_file(g / "png/00002.png", png_signature + bytes{'m'}); });
    add_mod(game, "m.zip", with_picture_replaced(made, "png/00002.png", not_png));

    run_result install = run_packer(game.path(), {"--install"});

    ASSERT_EQ(install.exit_status, 0) << install.errors;
    EXPECT_EQ(install.errors, "pack_assets: warning: png/00002.png of mods/m.zip is not a PNG file; stored as it is\n");
    EXPECT_EQ(*pictures_in_game(game)["png/00002.png"], not_png);
}

// A BMP file of a mod that does not read as one (its hash in mod.json made to match) is
// named by the mod and its picture, and nothing is changed.
TEST(mods_install, a_mods_bmp_file_that_does_not_read_is_named_by_the_mod)
{
    game_folder game;
    add_mod(game, "m.zip", with_picture_replaced(mod_of("m", redraw_1_red), "bmp/00001.bmp", as_bytes("no BMP")));
    tree before = snapshot(game.path());

    run_result install = run_packer(game.path(), {"--install"});

    EXPECT_EQ(install.exit_status, 1);
    EXPECT_EQ(install.errors.rfind("pack_assets: cannot install: mods/m.zip: bmp/00001.bmp cannot be read: ", 0), 0u)
        << install.errors;
    EXPECT_EQ(snapshot(game.path()), before);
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
        {"neither mod.json nor a picture", {{"readme.txt", "x"}}, "the mod has no mod.json and no picture"},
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
        // With every mod off nothing is staged, and the install goes on beside it.
        write_file(game / "mods/order.txt", as_bytes("-red.zip\n"));
        install = run_packer(game.path(), {"--install"});
        EXPECT_EQ(install.exit_status, 0) << folder << ": " << install.errors;
        EXPECT_EQ(folder ? bytes_of(read_file(staging / "bmp/notes.txt")) : bytes_of(read_file(staging)), "mine");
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


// The game's four files a fresh copy of the game gets from installing these pictures
// itself, with no mod: what mods must give when they win the same pictures.
files installed_directly(const edits &edit)
{
    game_folder direct;
    edit(direct);
    run_result install = run_packer(direct.path(), {"--install"});
    EXPECT_EQ(install.exit_status, 0) << install.errors;
    return archives_in(direct.path());
}

void write_order(game_folder &game, const std::string &text)
{
    fs::create_directories(game / "mods");
    write_file(game / "mods/order.txt", as_bytes(text));
}

// mods/order.txt sets the order and the switches, as Notepad may write it: a byte order
// mark, CRLF, comments, blank lines, spaces around names and signs. The game gets what the
// winning pictures give when installed directly; a mod the file does not name follows, on.
TEST(mods_install, mods_order_txt_orders_the_mods_and_turns_them_off)
{
    bytes to_red = mod_of("red", redraw_1_red), to_green = mod_of("green", redraw_1_green),
          to_blue = mod_of("blue", redraw_3_blue);
    struct order_case {
        const char *what, *text;
        edits winners;
    };
    const order_case cases[] = {
        {"by name, no file", nullptr, [](game_folder &g) { redraw_1_red(g), redraw_3_blue(g); }},
        {"green after red", "red.zip\ngreen.zip\n", [](game_folder &g) { redraw_1_green(g), redraw_3_blue(g); }},
        {"as Notepad writes it", "\xEF\xBB\xBF# my order\r\n\r\n  + red.zip  \r\n\tgreen.zip\r\n",
         [](game_folder &g) { redraw_1_green(g), redraw_3_blue(g); }},
        {"red off", "-  red.zip\n", [](game_folder &g) { redraw_1_green(g), redraw_3_blue(g); }},
        {"green off, blue off", "-green.zip\n-blue.zip\n", redraw_1_red},
        {"all off", "-green.zip\n-blue.zip\n-red.zip\n", [](game_folder &) {}},
    };
    for (const order_case &c : cases) {
        game_folder game;
        add_mod(game, "red.zip", to_red);
        add_mod(game, "green.zip", to_green);
        add_mod(game, "blue.zip", to_blue);
        if (c.text)
            write_order(game, c.text);

        run_result install = run_packer(game.path(), {"--install"});

        ASSERT_EQ(install.exit_status, 0) << c.what << ": " << install.errors;
        EXPECT_EQ(install.errors, "") << c.what;
        EXPECT_EQ(archives_in(game.path()), installed_directly(c.winners)) << c.what;
    }
}

// A mod turned off leaves the game at the next install, as one taken out of mods/ does, and
// stays in mods/; the summary names it.
TEST(mods_install, a_mod_turned_off_leaves_the_game_and_stays_in_mods)
{
    game_folder game;
    add_mod(game, "red.zip", mod_of("red", redraw_1_red));
    add_mod(game, "blue.zip", mod_of("blue", redraw_3_blue));
    ASSERT_EQ(run_packer(game.path(), {"--install"}).exit_status, 0);
    write_order(game, "-red.zip\n");

    run_result install = run_packer(game.path(), {"--install"});

    ASSERT_EQ(install.exit_status, 0) << install.errors;
    EXPECT_EQ(archives_in(game.path()), installed_directly(redraw_3_blue));
    EXPECT_TRUE(is_there(game / "mods/red.zip"));
    EXPECT_NE(install.output.find("\n  Off in mods/order.txt, so not in the game: mods/red.zip\n"), std::string::npos)
        << install.output;
}

// A line of mods/order.txt is only ever a name among those of mods/: one that names nothing
// there is warned of and passed over, however it looks like a path, and order.txt itself
// is no mod. One that differs from a mod's name only in case, or a name given twice, is
// refused with its line, and nothing is changed.
TEST(mods_install, a_line_of_mods_order_txt_is_a_name_of_mods_or_is_passed_over_or_refused)
{
    bytes to_red = mod_of("red", redraw_1_red);
    struct line_case {
        const char *text;
        int status;
        std::string says;
    };
    const line_case cases[] = {
        {"gone.zip\n", 0, "pack_assets: warning: mods/order.txt, line 1: no mod in mods/ is named gone.zip; the line "
                          "is passed over\n"},
        {"# a path\n../red.zip\n", 0, "pack_assets: warning: mods/order.txt, line 2: no mod in mods/ is named "
                                      "../red.zip; the line is passed over\n"},
        {"C:\\red.zip\n", 0, "pack_assets: warning: mods/order.txt, line 1: no mod in mods/ is named C:\\red.zip; the "
                              "line is passed over\n"},
        {"-\n", 0, "pack_assets: warning: mods/order.txt, line 1: no mod in mods/ is named ; the line is passed "
                  "over\n"},
        {"-Red.zip\n", 1, "pack_assets: cannot install: mods/order.txt names Red.zip on line 1: did you mean "
                         "red.zip?; nothing was changed\n"},
        {"red.zip\n\n-red.zip\n", 1, "pack_assets: cannot install: mods/order.txt names red.zip twice, on lines 1 and "
                                    "3; nothing was changed\n"},
    };
    for (const line_case &c : cases) {
        game_folder game;
        add_mod(game, "red.zip", to_red);
        write_file(game / "red.zip", to_red); // beside mods/, where "../red.zip" would lead
        write_order(game, c.text);
        tree before = snapshot(game.path());

        run_result install = run_packer(game.path(), {"--install"});

        EXPECT_EQ(install.exit_status, c.status) << c.text;
        EXPECT_EQ(install.errors, c.says) << c.text;
        if (c.status == 0)
            EXPECT_EQ(archives_in(game.path()), installed_directly(redraw_1_red)) << c.text;
        else
            EXPECT_EQ(snapshot(game.path()), before) << c.text;
    }
    game_folder large;
    add_mod(large, "red.zip", to_red);
    write_order(large, "# " + std::string(1 << 20, '-') + "\n");
    run_result install = run_packer(large.path(), {"--install"});
    EXPECT_EQ(install.exit_status, 1);
    EXPECT_EQ(install.errors, "pack_assets: cannot install: mods/order.txt is larger than 1 MiB; nothing was changed\n");
    // One of 1 MiB exactly is read: its line turns red.zip off.
    const std::string off = "-red.zip\n# ";
    write_order(large, off + std::string((1 << 20) - off.size() - 1, '-') + "\n");
    ASSERT_EQ(fs::file_size(large / "mods/order.txt"), 1u << 20);
    install = run_packer(large.path(), {"--install"});
    EXPECT_EQ(install.exit_status, 0) << install.errors;
    EXPECT_EQ(archives_in(large.path()), large.originals);
    // A folder or a pipe of that name is refused, and never opened (a pipe would never end).
    for (const char *what : {"folder", "pipe"}) {
        game_folder game;
        add_mod(game, "red.zip", to_red);
        if (what == std::string("folder"))
            fs::create_directory(game / "mods/order.txt");
        else
            ASSERT_EQ(mkfifo((game / "mods/order.txt").c_str(), 0644), 0);
        tree before = snapshot(game.path());
        install = run_packer(game.path(), {"--install"});
        EXPECT_EQ(install.exit_status, 1) << what;
        EXPECT_EQ(install.errors, "pack_assets: cannot install: mods/order.txt is not a file; nothing was changed\n")
            << what;
        EXPECT_EQ(snapshot(game.path()), before) << what;
    }
}

// A zip file with more than its extension in its name (".zip" in any case), or a folder,
// is a mod of mods/; anything else there is named in one warning line, sorted, but for
// order.txt and old/. A mod's pictures are listed six at most.
TEST(mods_install, a_mod_is_a_zip_file_or_a_folder_and_what_else_is_in_mods_is_named)
{
    auto pictures_from = [](int first, int count) {
        return [=](game_folder &g) {
            for (int n = first; n < first + count; ++n)
                write_file(g / ("bmp/000" + std::to_string(n) + ".bmp"), red);
        };
    };
    bytes six = mod_of("six", pictures_from(10, 6));
    game_folder game;
    add_mod(game, "SEVEN.Zip", mod_of("seven", pictures_from(20, 7)));
    add_mod(game, "six.zip", six);
    for (const char *other : {"a.zi", "b", "notes.txt", "zip", ".zip"}) // made out of name order
        add_mod(game, other, six);
    fs::create_directory(game / "mods/old");
    write_file(game / "mods/old/six.zip", six);

    run_result listed = run_packer(game.path(), {"--mods"});

    ASSERT_EQ(listed.exit_status, 0) << listed.errors;
    EXPECT_EQ(listed.output, "Mods in mods/, in the order they go into the game (a later one wins a picture):\n"
                             "  mods/SEVEN.Zip: seven, 7 pictures; fits\n"
                             "    bmp/00020, bmp/00021, bmp/00022, bmp/00023, bmp/00024, bmp/00025 and 1 more\n"
                             "  mods/six.zip: six, 6 pictures; fits\n"
                             "    bmp/00010, bmp/00011, bmp/00012, bmp/00013, bmp/00014, bmp/00015\n"
                             "The game has its own files; no install has been made here yet.\n");
    EXPECT_EQ(listed.errors, "pack_assets: warning: in mods/ but no mod (a .zip file, or a folder holding mod.json): "
                             ".zip, a.zi, b, notes.txt, zip\n");
}

// A mod's files that are not used (a readme, a preview) are named in one warning line of
// that mod: by --install of the mods that go in, by --mods of every mod.
TEST(mods_install, the_files_a_mod_does_not_use_are_named_in_a_line)
{
    auto with_files = [](const bytes &zip, const std::vector<std::string> &names) {
        scratch_dir dir;
        write_file(dir / "m.zip", zip);
        std::string script = "import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1], 'a')\n";
        for (const std::string &name : names)
            script += "z.writestr('" + name + "', 'hello')\n";
        write_file(dir / "add.py", as_bytes(script + "z.close()\n"));
        EXPECT_EQ(std::system(("python3 " + quoted(dir / "add.py") + " " + quoted(dir / "m.zip")).c_str()), 0);
        return read_file(dir / "m.zip");
    };
    game_folder game;
    add_mod(game, "a.zip", with_files(mod_of("red", redraw_1_red), {"readme.txt"}));
    add_mod(game, "b.zip", with_files(mod_of("blue", redraw_3_blue), {"readme.txt", "preview.jpg"}));
    add_mod(game, "c.zip", python_zip({{"mod.json", "{"}, {"readme.txt", "hello"}}));
    write_order(game, "-b.zip\n-c.zip\n");

    run_result install = run_packer(game.path(), {"--install"});
    run_result listed = run_packer(game.path(), {"--mods"});

    ASSERT_EQ(install.exit_status, 0) << install.errors;
    EXPECT_EQ(install.errors, "pack_assets: warning: mods/a.zip holds files that are not used: readme.txt\n");
    EXPECT_EQ(listed.errors, "pack_assets: warning: mods/b.zip holds files that are not used: readme.txt and 1 more\n"
                             "pack_assets: warning: mods/a.zip holds files that are not used: readme.txt\n");
}

// mods/ that cannot be read is named, and nothing is changed; no mod is passed over unseen.
TEST(mods_install, a_mods_folder_that_cannot_be_read_is_named)
{
    game_folder game;
    add_mod(game, "red.zip", mod_of("red", redraw_1_red));
    fs::permissions(game.path(), fs::perms::all);
    for (const auto &entry : fs::recursive_directory_iterator(game.path()))
        fs::permissions(entry.path(), fs::perms::all);
    fs::permissions(game / "mods", fs::perms::owner_all | fs::perms::others_exec);
    tree before = snapshot(game.path());

    run_result install = run_packer_unprivileged(game.path(), {"--install"});

    EXPECT_EQ(install.exit_status, 1);
    EXPECT_EQ(install.errors, "pack_assets: cannot install: cannot read the folder mods: Permission denied; nothing "
                              "was changed\n");
    EXPECT_EQ(snapshot(game.path()), before);
}

// Two mods that are on and have one name are two versions of one mod: --install refuses
// naming both, and turning one off installs the other. Several mods refused are named
// each on a line of its own.
TEST(mods_install, two_versions_of_one_mod_and_several_refused_mods_are_each_named)
{
    bytes old_red = mod_of("red", redraw_1_red), new_red = mod_of("red", redraw_3_blue);
    game_folder game;
    add_mod(game, "red-1.0.zip", old_red);
    add_mod(game, "red-1.1.zip", new_red);
    tree before = snapshot(game.path());

    run_result both = run_packer(game.path(), {"--install"});

    EXPECT_EQ(both.exit_status, 1);
    EXPECT_EQ(both.errors, refusal_of_one("red-1.1.zip", "mods/red-1.1.zip is a second version of mods/red-1.0.zip "
                                                         "(both are named red)"));
    EXPECT_EQ(snapshot(game.path()), before);
    write_order(game, "-red-1.0.zip\n");
    ASSERT_EQ(run_packer(game.path(), {"--install"}).exit_status, 0);
    EXPECT_EQ(archives_in(game.path()), installed_directly(redraw_3_blue));

    game_folder broken;
    add_mod(broken, "a.zip", as_bytes("not a zip"));
    add_mod(broken, "b.zip", old_red);
    add_mod(broken, "c.zip", python_zip({{"mod.json", "{"}}));
    run_result install = run_packer(broken.path(), {"--install"});
    EXPECT_EQ(install.exit_status, 1);
    const std::string head = "pack_assets: cannot install: 2 mods are refused; turn them off in mods/order.txt (a "
                             "line -NAME for each) or take them out of mods/; nothing was changed\n";
    EXPECT_EQ(install.errors.substr(0, head.size()), head) << install.errors;
    EXPECT_NE(install.errors.find("\n  mods/a.zip is refused: "), std::string::npos) << install.errors;
    EXPECT_NE(install.errors.find("\n  mods/c.zip is refused: mod.json is not JSON"), std::string::npos)
        << install.errors;
    EXPECT_EQ(std::count(install.errors.begin(), install.errors.end(), '\n'), 3) << install.errors;
}

// --mods lists each mod in the order it goes in, with its state, off ones too.
// Mods as players zip them, each by Info-ZIP or unzipped as Explorer's "Extract All" does:
// a mod zipped in its folder, that folder in a folder of mods/, and pictures alone (no
// mod.json), at the top or in one folder, zipped or not. Each installs as its pictures do
// installed directly; pictures alone are named by their file and said not to be checked.
TEST(mods_install, mods_as_players_zip_them_install_as_their_pictures)
{
    const files expected = installed_directly(redraw_1_red);
    const bytes zip = mod_of("Sky", redraw_1_red);
    struct layout {
        std::string title, made; // a shell command run in mods/, which holds sky.zip
        std::string file;        // the mod in mods/
        bool alone;
    };
    const layout layouts[] = {
        {"zipped in its folder", "unzip -q sky.zip -d Sky && rm sky.zip && zip -qr sky.zip Sky && rm -r Sky", "sky.zip",
         false},
        {"extracted into a folder of its own name", "mkdir Sky && unzip -q sky.zip -d Sky/Sky && rm sky.zip", "Sky",
         false},
        {"pictures alone, zipped", "unzip -q sky.zip bmp/00001.bmp -d p && rm sky.zip && (cd p && zip -qr ../sky.zip bmp) "
                                   "&& rm -r p", "sky.zip", true},
        {"pictures alone in a folder, zipped in it", "unzip -q sky.zip bmp/00001.bmp -d Sky && rm sky.zip && "
                                                     "zip -qr sky.zip Sky && rm -r Sky", "sky.zip", true},
        {"pictures alone, unzipped", "unzip -q sky.zip bmp/00001.bmp -d Sky && rm sky.zip", "Sky", true},
    };
    for (const layout &l : layouts) {
        game_folder game;
        add_mod(game, "sky.zip", zip);
        std::string command = "cd '" + (game / "mods").string() + "' && " + l.made;
        ASSERT_EQ(std::system(command.c_str()), 0) << l.title;

        run_result listed = run_packer(game.path(), {"--mods"});
        run_result install = run_packer(game.path(), {"--install"});

        ASSERT_EQ(install.exit_status, 0) << l.title << ": " << install.errors;
        EXPECT_EQ(archives_in(game.path()), expected) << l.title;
        const std::string line = "mods/" + l.file + ": " + (l.alone ? "" : "Sky, ") + "1 picture" +
                                 (l.alone ? ", not checked against the game's version (no mod.json)" : "");
        EXPECT_NE(listed.output.find("\n  " + line + "; fits\n    bmp/00001\n"), std::string::npos)
            << l.title << ": " << listed.output;
        EXPECT_NE(install.output.find("\n    " + line + "\n"), std::string::npos) << l.title << ": " << install.output;
        EXPECT_EQ(install.errors, "") << l.title;
        // Installed again unchanged: the record of the last install tells the mod as the same.
        run_result again = run_packer(game.path(), {"--install"});
        EXPECT_EQ(again.exit_status, 0) << l.title << ": " << again.errors;
        EXPECT_EQ(archives_in(game.path()), expected) << l.title;
    }
}

TEST(mods_install, mods_gives_each_mod_its_state)
{
    game_folder game;
    std::map<std::string, bytes> update = updated_game(redraw_1_green);
    for (const auto &[name, content] : update)
        write_file(game / name, content);
    ASSERT_EQ(run_unpacker(game.path()).exit_status, 0);
    add_mod(game, "a.zip", mod_of("blue", redraw_3_blue));
    add_mod(game, "b.zip", mod_of("red", redraw_1_red));
    add_mod(game, "c.zip", mod_of("blue", [](game_folder &g) { write_file(g / "bmp/00003.bmp", red); }));
    add_mod(game, "d.zip", as_bytes("not a zip"));
    add_mod(game, "e.zip", mod_of("green", redraw_3_blue));
    // Off, so no second version of e.zip.
    add_mod(game, "f.zip", mod_of("green", [](game_folder &g) { write_file(g / "bmp/00003.bmp", red); }));
    write_order(game, "e.zip\n-a.zip\n-f.zip\n");

    run_result listed = run_packer(game.path(), {"--mods"});

    ASSERT_EQ(listed.exit_status, 0) << listed.errors;
    std::string refused = listed.output.substr(listed.output.find("  mods/d.zip is refused: "));
    refused = refused.substr(0, refused.find('\n') + 1);
    EXPECT_EQ(listed.output, "Mods in mods/, in the order they go into the game (a later one wins a picture):\n"
                             "  mods/e.zip: green, 1 picture; fits\n"
                             "    bmp/00003\n"
                             "  off mods/a.zip: blue, 1 picture; fits\n"
                             "    bmp/00003\n"
                             "  off mods/f.zip: green, 1 picture; fits\n"
                             "    bmp/00003\n"
                             "  mods/b.zip: red, 1 picture; made for another version of the game: the game's own "
                             "bmp/00001 is not what the mod replaces\n"
                             "    bmp/00001\n"
                             "  mods/c.zip: blue, 1 picture; fits\n"
                             "    bmp/00003\n" +
                                 refused +
                                 "Pictures given more than once, the winner first:\n"
                                 "  bmp/00003: mods/c.zip over mods/e.zip\n"
                                 "The game has its own files; no install has been made here yet.\n");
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
