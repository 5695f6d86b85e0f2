// pack_assets --game-updated after an update as a launcher makes it: files of a later
// version written over some of the game's four. Each file that is neither the game's own
// nor what the last install put there becomes its own, as it is now; original/ as it was
// is kept beside it, byte for byte; the records follow; an install then works on the new
// version and a restore gives its own files. A missing file, what an interrupted run left
// and a disk short of room are refused, changing nothing. The pictures of bmp/ and png/
// unpacked before the update are no edits of the player's where the update changed them.
#include "fixture.h"
#include "format/failure.h"
#include "game/operations.h"
#include "game_folder.h"
#include "game_scenarios.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <iostream>
#include <optional>
#include <sstream>

namespace {

// A record's line for a file, its hash from xxhsum: "gx00.idx 60 0123456789abcdef".
std::string record_line(const std::string &name, const bytes &content)
{
    return name + " " + std::to_string(content.size()) + " " + xxhsum_of(content);
}

std::vector<std::string> record_of(const files &set)
{
    std::vector<std::string> lines;
    for (const char *name : archive_names)
        lines.push_back(record_line(name, set.at(name)));
    return lines;
}

// The lines of a record, its comments passed over.
std::vector<std::string> lines_of_record(const fs::path &record)
{
    std::vector<std::string> lines;
    std::istringstream text(bytes_of(read_file(record)));
    for (std::string line; std::getline(text, line);)
        if (!line.empty() && line[0] != '#')
            lines.push_back(line);
    return lines;
}

std::optional<bytes> file_if_there(const fs::path &path)
{
    return is_there(path) ? std::optional<bytes>(read_file(path)) : std::nullopt;
}

const char *const records[] = {"originals.txt", "last-install.txt", "installed-mods.txt"};

// What the run must say for the files it takes, before its last lines.
std::string took(const files &update, const std::vector<std::string> &taken)
{
    std::string said;
    for (const std::string &name : taken)
        said += "Took " + name + " (" + std::to_string(update.at(name).size()) + " bytes) as the game's own, as it "
                "is now.\n";
    return said + "original/ as it was before is kept in original.before-update/.\n";
}

// The edited sample game, installed.
void install(game_folder &game)
{
    game.edit();
    ASSERT_EQ(run_packer(game.path(), {"--install"}).exit_status, 0);
}

struct update_case {
    std::string title;
    std::function<void(game_folder &)> before; // what was done in the game before the update
    std::function<files(const files &own, const files &later)> update; // the files it writes over the game's
    std::vector<std::string> taken;
    std::string warning; // the line of standard error, or none
};

TEST(game_updated, the_files_an_update_replaced_become_the_games_own_and_the_rest_keep_theirs)
{
    const files later = later_version();
    const files own = game_folder().originals;
    // The later gx00.idx places image 3 (16 x 16) past the end of the earlier gx00.dat;
    // the earlier pnglib.idx has entry 3 at byte 463, past a pnglib.dat cut to 400.
    const std::int64_t image_end = le32_of(later.at("gx00.idx"), 3 * 12 + 8) + 16 * 16 * 2;
    const std::int64_t entry_3 = le32_of(own.at("pnglib.idx"), 3 * 4);
    ASSERT_GT(image_end, std::int64_t(own.at("gx00.dat").size()));
    ASSERT_GT(entry_3, 400);
    auto image_archive = [](const files &, const files &l) {
        return files{{"gx00.idx", l.at("gx00.idx")}, {"gx00.dat", l.at("gx00.dat")}};
    };
    auto all_four = [](const files &, const files &l) { return l; };
    // Restored, with a record of the originals that an earlier version wrote in its words.
    auto restored = [](game_folder &g) {
        install(g);
        ASSERT_EQ(run_packer(g.path(), {"--restore"}).exit_status, 0);
        const bytes record = read_file(g / "original" / "originals.txt");
        write_file(g / "original" / "originals.txt", as_bytes("# kept by an earlier version\n") + record);
    };
    auto copied_by_hand = [](game_folder &g) {
        fs::create_directory(g / "original");
        for (const char *name : archive_names)
            fs::copy_file(g / name, g / "original" / name);
    };
    const update_case cases[] = {
        {"gx00.idx alone, after an install", install,
         [](const files &, const files &l) { return files{{"gx00.idx", l.at("gx00.idx")}}; }, {"gx00.idx"},
         "pack_assets: warning: gx00.idx reads past the end of gx00.dat (image 3 ends at byte " +
             std::to_string(image_end) + " of " + std::to_string(own.at("gx00.dat").size()) + "): the two may be "
             "of two versions of the game, one replaced by the update and not the other; they are taken as they "
             "are\n"},
        {"pnglib.dat alone, shorter, after an install", install,
         [](const files &o, const files &) {
             bytes shorter = o.at("pnglib.dat");
             shorter.resize(400);
             return files{{"pnglib.dat", shorter}};
         },
         {"pnglib.dat"},
         "pack_assets: warning: pnglib.idx reads past the end of pnglib.dat (entry 3 starts at byte " +
             std::to_string(entry_3) + " of 400): the two may be of two versions of the game, one replaced by the "
             "update and not the other; they are taken as they are\n"},
        // Entries 3 and 4 start right at the end: empty, nothing read past it.
        {"pnglib.dat alone, ending where its last entries start, after an install", install,
         [entry_3](const files &o, const files &) {
             bytes shorter = o.at("pnglib.dat");
             shorter.resize(std::size_t(entry_3));
             return files{{"pnglib.dat", shorter}};
         },
         {"pnglib.dat"}, ""},
        {"both files of the image archive, after an install", install, image_archive, {"gx00.idx", "gx00.dat"}, ""},
        {"all four, after an install", install, all_four, {"gx00.idx", "gx00.dat", "pnglib.idx", "pnglib.dat"}, ""},
        {"all four, after an install and a restore", restored, all_four,
         {"gx00.idx", "gx00.dat", "pnglib.idx", "pnglib.dat"}, ""},
        {"the image archive, original/ copied by hand", copied_by_hand, image_archive, {"gx00.idx", "gx00.dat"}, ""},
    };
    for (const update_case &c : cases) {
        game_folder game;
        c.before(game);
        const files update = c.update(own, later);
        for (const auto &[name, content] : update)
            write_file(game / name, content);
        const files game_files = archives_in(game.path());
        std::map<std::string, std::optional<bytes>> records_before;
        for (const char *record : records)
            records_before[record] = file_if_there(game / "original" / record);

        run_result run = run_packer(game.path(), {"--game-updated"});

        const std::string what = c.title + ": " + run.errors;
        ASSERT_EQ(run.exit_status, 0) << what;
        EXPECT_EQ(run.output, took(update, c.taken) + "Pictures of bmp/ and png/ unpacked before the update are not "
                  "taken for your edits: an install leaves out those the update changed, and the game keeps its new "
                  "ones.\nNext: pack_assets --install puts your edits and mods into this version of the game; a mod "
                  "made for another is refused by name.\n") << what;
        EXPECT_EQ(run.errors, c.warning) << c.title;
        files new_originals = own;
        for (const std::string &name : c.taken)
            new_originals[name] = update.at(name);
        EXPECT_EQ(archives_in(game / "original"), new_originals) << c.title;
        EXPECT_EQ(archives_in(game.path()), game_files) << c.title;
        EXPECT_EQ(lines_of_record(game / "original" / "originals.txt"), record_of(new_originals)) << c.title;
        // The old original/, byte for byte, its records too (a copy made by hand gets its
        // record first).
        EXPECT_EQ(archives_in(game / "original.before-update"), own) << c.title;
        EXPECT_EQ(lines_of_record(game / "original.before-update" / "originals.txt"), record_of(own)) << c.title;
        for (const auto &[record, content] : records_before)
            if (content) {
                EXPECT_EQ(read_file(game / "original.before-update" / record), *content) << c.title << ": " << record;
            }
        // The record of the last install takes each file taken as what it put there: the
        // game's files are each what it put there now, by the record, or all its own.
        if (records_before["last-install.txt"]) {
            std::vector<std::string> expected = lines_of_record(game / "original.before-update" / "last-install.txt");
            for (std::size_t k = 0; k < 4; ++k)
                if (update.count(archive_names[k]))
                    expected[k] = record_line(archive_names[k], update.at(archive_names[k]));
            EXPECT_EQ(lines_of_record(game / "original" / "last-install.txt"), expected) << c.title;
            EXPECT_TRUE(expected == record_of(game_files) || new_originals == game_files) << c.title;
        } else {
            EXPECT_FALSE(is_there(game / "original" / "last-install.txt")) << c.title;
        }
        EXPECT_EQ(file_if_there(game / "original" / "installed-mods.txt"), records_before["installed-mods.txt"])
            << c.title;
        EXPECT_EQ(partial_names(snapshot(game.path())), std::vector<std::string>{}) << c.title;

        // A restore gives the new version's own files.
        std::unique_ptr<scratch_dir> restore(copy_of(game.path()));
        run_result restored_run = run_packer(restore->path(), {"--restore"});
        EXPECT_EQ(restored_run.exit_status, 0) << c.title << ": " << restored_run.errors;
        EXPECT_EQ(archives_in(restore->path()), new_originals) << c.title;
        // An install works on it: unpacked anew, as the run advises, and a picture edited.
        fs::remove_all(game / "bmp");
        fs::remove_all(game / "png");
        fs::create_directory(game / "bmp");
        fs::create_directory(game / "png");
        ASSERT_EQ(run_unpacker(game.path()).exit_status, 0) << c.title;
        write_file(game / "bmp" / "00000.bmp", bmp_of_words(2, 2, {7, 7, 7, 7}));
        run_result installed = run_packer(game.path(), {"--install"});
        ASSERT_EQ(installed.exit_status, 0) << c.title << ": " << installed.errors;
        EXPECT_EQ(unpacked(game.path()), pictures_of(game.path())) << c.title;
        EXPECT_EQ(archives_in(game / "original"), new_originals) << c.title;
        if (update.count("gx00.idx") && update.count("gx00.dat")) {
            EXPECT_EQ(unpacked(game.path())["00003.bmp"], unpacked(game / "original")["00003.bmp"]) << c.title;
        }
    }
}

// Where every file is the game's own or the last install's (or no install was made, and
// the game's files are its own as they are), there is nothing to take: it says so, exits
// 0 and changes nothing. A game of its own files and the last install's is mixed, which an
// install refuses, advising the restore that mends it (no update is there to take).
TEST(game_updated, with_nothing_to_take_nothing_changes)
{
    const std::string nothing = "Nothing to take: each of the game's files is its own (original/) or what the last "
                                "install put there; nothing was changed.\n";
    const std::string none_made = "Nothing to take: no install was made here, so the game's files are its own as "
                                  "they are; nothing was changed.\n";
    struct nothing_case {
        std::string title;
        std::function<void(game_folder &)> make;
        std::string said;
    };
    const nothing_case cases[] = {
        {"no install made", [](game_folder &g) { g.edit(); }, none_made},
        {"installed", install, nothing},
        {"restored",
         [](game_folder &g) {
             install(g);
             ASSERT_EQ(run_packer(g.path(), {"--restore"}).exit_status, 0);
         },
         nothing},
        {"mixed",
         [](game_folder &g) {
             install(g);
             fs::copy_file(g / "original" / "gx00.dat", g / "gx00.dat", fs::copy_options::overwrite_existing);
         },
         nothing},
    };
    for (const nothing_case &c : cases) {
        game_folder game;
        c.make(game);
        tree before = snapshot(game.path());

        run_result run = run_packer(game.path(), {"--game-updated"});

        EXPECT_EQ(run.exit_status, 0) << c.title << ": " << run.errors;
        EXPECT_EQ(run.output, c.said) << c.title;
        EXPECT_EQ(run.errors, "") << c.title;
        EXPECT_EQ(snapshot(game.path()), before) << c.title;
        if (c.title != "mixed")
            continue;
        run_result refused = run_packer(game.path(), {"--install"});
        EXPECT_EQ(refused.errors, "pack_assets: cannot install: gx00.dat is the game's own (original/gx00.dat) but "
                                  "other files are what the last install put there; nothing was changed. pack_assets "
                                  "--restore puts the game's own back in place of the others; then install again\n");
        ASSERT_EQ(run_packer(game.path(), {"--restore"}).exit_status, 0);
        EXPECT_EQ(run_packer(game.path(), {"--install"}).exit_status, 0);
    }
}

// A missing game file is no update to take: it is refused, with where to get it back, and
// so is a link; nothing changes.
TEST(game_updated, a_missing_file_is_refused)
{
    const files later = later_version();
    for (bool installed : {true, false}) {
        game_folder game;
        if (installed)
            install(game);
        write_file(game / "gx00.idx", later.at("gx00.idx"));
        fs::remove(game / "pnglib.dat");
        tree before = snapshot(game.path());

        run_result run = run_packer(game.path(), {"--game-updated"});

        EXPECT_EQ(run.exit_status, 1) << installed;
        EXPECT_EQ(run.errors, "pack_assets: cannot take the game's files as its own: pnglib.dat is missing: let the "
                              "game's launcher verify the game's files" +
                                  std::string(installed ? ", or put it back first with pack_assets --restore" : "") +
                                  "; nothing was changed\n") << installed;
        EXPECT_EQ(snapshot(game.path()), before) << installed;
    }
    game_folder linked;
    install(linked);
    fs::rename(linked / "gx00.dat", linked / "elsewhere.dat");
    fs::create_symlink("elsewhere.dat", linked / "gx00.dat");
    tree before = snapshot(linked.path());
    run_result run = run_packer(linked.path(), {"--game-updated"});
    EXPECT_EQ(run.errors, "pack_assets: cannot take the game's files as its own: gx00.dat is no file (a link or a "
                          "folder): put the file itself in the game's folder; nothing was changed\n");
    EXPECT_EQ(snapshot(linked.path()), before);
}

// A second update keeps original/ as it was again, under a free name: never over the first
// copy, which stays as it is.
TEST(game_updated, a_second_update_keeps_original_beside_the_first_copy)
{
    const files later = later_version();
    game_folder game;
    install(game);
    write_file(game / "gx00.idx", later.at("gx00.idx"));
    write_file(game / "gx00.dat", later.at("gx00.dat"));
    ASSERT_EQ(run_packer(game.path(), {"--game-updated"}).exit_status, 0);
    const tree first_copy = snapshot(game / "original.before-update");
    const files between = archives_in(game / "original");
    write_file(game / "pnglib.idx", later.at("pnglib.idx"));
    write_file(game / "pnglib.dat", later.at("pnglib.dat"));

    run_result second = run_packer(game.path(), {"--game-updated"});

    ASSERT_EQ(second.exit_status, 0) << second.errors;
    EXPECT_NE(second.output.find("original/ as it was before is kept in original.before-update-2/.\n"),
              std::string::npos) << second.output;
    EXPECT_EQ(snapshot(game / "original.before-update"), first_copy);
    EXPECT_EQ(archives_in(game / "original.before-update-2"), between);
    EXPECT_EQ(archives_in(game / "original"), later);
    // A pack never writes into either copy.
    for (const char *kept : {"original.before-update", "original.before-update-2"})
        EXPECT_EQ(run_packer(game.path(), {kept}).exit_status, 1) << kept;
}

// A mod made for the old version is refused by name where the update changed the picture
// it replaces; one whose picture the update left alone goes into the new version. The
// record of the mods stays as it was, so that a mod's picture left in bmp/ never becomes
// the player's edit.
TEST(game_updated, mods_for_the_old_version_are_told_by_the_pictures_they_replace)
{
    const files later = later_version();
    game_folder game;
    fs::create_directory(game / "mods");
    const bytes red = bmp_of_words(2, 1, {0xF800, 0xF800});
    write_file(game / "mods" / "one.zip", mod_made_of("one", [&](game_folder &g) { write_file(g / "bmp/00001.bmp", red); }));
    ASSERT_EQ(run_packer(game.path(), {"--install"}).exit_status, 0);
    // Unpacked while the mod is in: bmp/00001.bmp is the mod's picture.
    ASSERT_EQ(run_unpacker(game.path()).exit_status, 0);
    ASSERT_EQ(read_file(game / "bmp" / "00001.bmp"), red);
    const bytes mods_record = read_file(game / "original" / "installed-mods.txt");
    for (const auto &[name, content] : later)
        write_file(game / name, content);
    // The pictures the update changed, unpacked anew as the run advises: none of the player's.
    fs::remove(game / "bmp" / "00003.bmp");
    fs::remove(game / "png" / "00003.png");

    ASSERT_EQ(run_packer(game.path(), {"--game-updated"}).exit_status, 0);
    EXPECT_EQ(read_file(game / "original" / "installed-mods.txt"), mods_record);

    write_file(game / "mods" / "two.zip", mod_made_of("two", [](game_folder &g) {
                   write_file(g / "bmp/00003.bmp", bmp_of_words(1, 1, {0x07E0}));
               }));
    tree before = snapshot(game.path());
    run_result refused = run_packer(game.path(), {"--install"});
    EXPECT_EQ(refused.exit_status, 1);
    EXPECT_EQ(refused.errors, "pack_assets: cannot install: 1 mod is refused; turn it off in mods/order.txt (a line "
                              "-two.zip) or take it out of mods/; nothing was changed\n  mods/two.zip was made for "
                              "another version of the game: the game's own bmp/00003 is not what the mod replaces\n");
    EXPECT_EQ(snapshot(game.path()), before);

    fs::remove(game / "mods" / "two.zip");
    run_result installed = run_packer(game.path(), {"--install"});
    ASSERT_EQ(installed.exit_status, 0) << installed.errors;
    tree pictures = unpacked(game.path());
    tree new_version = unpacked(game / "original");
    EXPECT_EQ(*pictures["00001.bmp"], red);
    EXPECT_EQ(pictures["00003.bmp"], new_version["00003.bmp"]);

    // Taken out of mods/, the mod leaves the new version: its picture in bmp/ is no edit.
    fs::remove(game / "mods" / "one.zip");
    ASSERT_EQ(read_file(game / "bmp" / "00001.bmp"), red);
    run_result out = run_packer(game.path(), {"--install"});
    ASSERT_EQ(out.exit_status, 0) << out.errors;
    EXPECT_EQ(archives_in(game.path()), later);
}

// The sample game's four files as a version of the game has them: image 3 and PNG entry 3
// drawn anew, the rest as they are.
files version_with(const bytes &image_3, const bytes &png_3)
{
    game_folder maker;
    write_file(maker / "bmp" / "00003.bmp", image_3);
    write_file(maker / "png" / "00003.png", png_3);
    EXPECT_EQ(run_packer(maker.path(), {"v"}).exit_status, 0);
    return archives_in(maker / "v");
}

// An update as a launcher makes it, then taken.
void update_to(game_folder &game, const files &version)
{
    for (const auto &[name, content] : version)
        write_file(game / name, content);
    run_result taken = run_packer(game.path(), {"--game-updated"});
    ASSERT_EQ(taken.exit_status, 0) << taken.errors;
}

// A mod made by --make-mod in a game of this version, unpacked, after an edit.
bytes mod_for(const files &version, const std::function<void(game_folder &)> &edit)
{
    game_folder maker;
    for (const auto &[name, content] : version)
        write_file(maker / name, content);
    EXPECT_EQ(run_unpacker(maker.path()).exit_status, 0);
    edit(maker);
    EXPECT_EQ(run_packer(maker.path(), {"--make-mod", "m"}).exit_status, 0);
    return read_file(maker / "m.zip");
}

struct working_in {
    fs::path before = fs::current_path();
    explicit working_in(const fs::path &folder) { fs::current_path(folder); }
    ~working_in() { fs::current_path(before); }
};

// What the window counts as the player's edits, and how many of them unpacking would
// replace (it asks first: the answer no stops it), in the game's folder.
std::pair<std::vector<std::string>, std::string> edits_told(const fs::path &game)
{
    working_in here(game);
    quiet_reporter quiet;
    std::vector<std::string> names;
    try {
        players_edits edits = read_players_edits(quiet);
        for (const auto *files : {&edits.bmp, &edits.png})
            for (const numbered_file &file : *files)
                names.push_back(std::string(file.folder) + "/" + file.name);
        unpack_game_pictures(UNPACK_ASSETS_PATH, quiet);
    } catch (const pack_failure &failure) {
        return {names, failure.reason};
    }
    return {names, "unpacked"};
}

std::string lines_of_names(const std::vector<std::string> &names)
{
    std::string lines;
    for (const std::string &name : names)
        lines += name + "\n";
    return lines;
}

// After an update, the pictures of bmp/ and png/ that are an earlier version's own where
// the update changed them are no edits: an install leaves them out, naming them, and the
// game keeps the new ones, with mods and without; --make-mod, the window, --mods and
// unpacking count only the player's real edits, and a plain pack packs them all. What the install gives is checked against an install
// of the real edits alone, into a copy of the game with no earlier version kept.
TEST(game_updated, the_pictures_of_before_the_update_are_no_edits_and_the_install_leaves_them_out)
{
    const files v2 = later_version();
    const files v3 = version_with(bmp_of_words(4, 4, std::vector<std::uint16_t>(16, 0x4321)), png_signature + bytes{'v', '3'});
    const bytes drawn = bmp_of_words(3, 3, std::vector<std::uint16_t>(9, 0x7E0));
    // Unpacked from the sample game, edited (bmp/00001, 00004, png/00002 and a new
    // png/00006) and installed, then updated to v2.
    auto edited_then_updated = [&](game_folder &g) {
        install(g);
        update_to(g, v2);
    };
    const std::vector<std::string> edits = {"bmp/00001.bmp", "bmp/00004.bmp", "png/00002.png", "png/00006.png"};
    const std::string three_at_risk = "nothing was unpacked: 3 pictures of yours would have been replaced; nothing "
                                      "was changed";
    struct old_pictures_case {
        std::string title;
        std::function<void(game_folder &)> make;
        std::vector<std::string> left_out; // the pictures of before the update
        std::string note;                  // the summary's line naming them, or none
        std::vector<std::string> edits;    // what --make-mod holds and the window counts
        std::string unpack;                // what unpacking says of the edits it would replace
    };
    const old_pictures_case cases[] = {
        {"unedited pictures of before the update", edited_then_updated, {"bmp/00003.bmp", "png/00003.png"},
         "bmp/00003.bmp and 1 more", edits, three_at_risk},
        {"unedited pictures of before the update, with a mod for the new version giving one",
         [&](game_folder &g) {
             edited_then_updated(g);
             fs::create_directory(g / "mods");
             write_file(g / "mods" / "m.zip", mod_for(v2, [&](game_folder &m) { write_file(m / "bmp/00003.bmp", drawn); }));
         },
         {"bmp/00003.bmp", "png/00003.png"}, "bmp/00003.bmp and 1 more", edits, three_at_risk},
        {"a picture edited before the update where the update changed it",
         [&](game_folder &g) {
             write_file(g / "bmp" / "00003.bmp", drawn);
             edited_then_updated(g);
         },
         {"png/00003.png"}, "png/00003.png",
         {"bmp/00001.bmp", "bmp/00003.bmp", "bmp/00004.bmp", "png/00002.png", "png/00006.png"},
         "nothing was unpacked: 4 pictures of yours would have been replaced; nothing was changed"},
        {"the pictures unpacked anew after the update",
         [&](game_folder &g) {
             edited_then_updated(g);
             tree new_version = unpacked(g / "original");
             write_file(g / "bmp" / "00003.bmp", *new_version["00003.bmp"]);
             write_file(g / "png" / "00003.png", *new_version["png/00003.png"]);
         },
         {}, "", edits, three_at_risk},
        {"pictures of two versions before, after two updates",
         [&](game_folder &g) {
             edited_then_updated(g);
             write_file(g / "png" / "00003.png", *unpacked(g / "original")["png/00003.png"]);
             update_to(g, v3);
         },
         {"bmp/00003.bmp", "png/00003.png"}, "bmp/00003.bmp and 1 more", edits, three_at_risk},
        // Without its pnglib.dat the copy kept is no version of the game: what differs from
        // the new version is an edit.
        {"the kept copy lacking a file",
         [&](game_folder &g) {
             edited_then_updated(g);
             fs::remove(g / "original.before-update" / "pnglib.dat");
         },
         {}, "", {"bmp/00001.bmp", "bmp/00003.bmp", "bmp/00004.bmp", "png/00002.png", "png/00003.png", "png/00006.png"},
         "nothing was unpacked: 5 pictures of yours would have been replaced; nothing was changed"},
    };
    for (const old_pictures_case &c : cases) {
        game_folder game;
        c.make(game);
        std::unique_ptr<scratch_dir> only_edits(copy_of(game.path()));
        for (const std::string &picture : c.left_out)
            fs::remove(only_edits->path() / picture);
        for (const auto &entry : fs::directory_iterator(only_edits->path()))
            if (entry.path().filename().string().rfind("original.before-update", 0) == 0)
                fs::remove_all(entry.path());
        run_result expected = run_packer(only_edits->path(), {"--install"});
        ASSERT_EQ(expected.exit_status, 0) << c.title << ": " << expected.errors;
        std::unique_ptr<scratch_dir> look(copy_of(game.path()));
        auto [counted, unpacking] = edits_told(look->path());
        EXPECT_EQ(counted, c.edits) << c.title;
        EXPECT_EQ(unpacking, c.unpack) << c.title;
        ASSERT_EQ(run_packer(look->path(), {"--make-mod", "mine"}).exit_status, 0) << c.title;
        EXPECT_EQ(command_output("unzip -Z1 " + quoted(look->path() / "mine.zip")), "mod.json\n" + lines_of_names(c.edits))
            << c.title;
        run_result listed = run_packer(look->path(), {"--mods"});
        EXPECT_EQ(listed.output.find("your bmp/00003.bmp over"), std::string::npos) << c.title << ": " << listed.output;
        // A plain pack packs what bmp/ and png/ hold, those pictures too.
        run_result packed = run_packer(look->path());
        ASSERT_EQ(packed.exit_status, 0) << c.title << ": " << packed.errors;
        EXPECT_EQ(unpacked(look->path() / "repacked"), pictures_of(look->path())) << c.title;

        run_result installed = run_packer(game.path(), {"--install"});

        ASSERT_EQ(installed.exit_status, 0) << c.title << ": " << installed.errors;
        EXPECT_TRUE(archives_in(game.path()) == archives_in(only_edits->path())) << c.title;
        const std::string heading = "Left out, as pictures of the game before its update, not your edits:\n";
        if (c.note.empty()) {
            EXPECT_EQ(installed.output.find(heading), std::string::npos) << c.title << ": " << installed.output;
        } else {
            EXPECT_NE(installed.output.find(heading + "    " + c.note + "\n"), std::string::npos)
                << c.title << ": " << installed.output;
        }
        EXPECT_EQ(installed.output.find("your bmp/00003.bmp over"), std::string::npos) << c.title;
    }
}

// Keeps, of each step an operation says how far it is, the last count it gave: done, total.
struct progress_kept : quiet_reporter {
    std::map<std::string, std::pair<std::uint64_t, std::uint64_t>> last;
    void progress(const std::string &step, std::uint64_t done, std::uint64_t total) override
    {
        last[step] = {done, total};
    }
};

// Looking through bmp/ and png/ says how far it is, to the last picture: for the player's
// edits, and in an install after an update for the pictures of before it, a step made
// only where an earlier version is kept.
TEST(game_updated, the_search_for_the_pictures_of_before_the_update_says_how_far_it_is_to_the_last)
{
    const std::string edits_step = "Looking for your edits";
    const std::string earlier_step = "Looking for pictures of the game before its update";
    for (bool updated : {false, true}) {
        game_folder game;
        install(game);
        if (updated)
            update_to(game, later_version());
        const std::uint64_t pictures = file_names(game / "bmp").size() + file_names(game / "png").size();
        const std::pair<std::uint64_t, std::uint64_t> all{pictures, pictures};
        working_in here(game.path());
        progress_kept looked, installed;

        read_players_edits(looked);
        install_into_game(installed); // changing nothing where not updated

        EXPECT_EQ(looked.last[edits_step], all) << updated;
        if (updated) {
            EXPECT_EQ(installed.last[earlier_step], all);
        } else {
            EXPECT_EQ(installed.last.count(earlier_step), 0u);
        }
    }
}

#ifdef FAIL_CALLS_PATH

// A game has thousands of pictures: the copy kept of the version before the update is
// opened once in a run however many are looked up in it, by the install, the mods window
// and unpacking alike.
TEST(game_updated, the_copy_of_the_version_before_the_update_is_opened_once_a_run)
{
    game_folder game;
    install(game);
    update_to(game, later_version());
    // Pictures of numbers the game has no entry of: each is looked up in the copy.
    for (int n = 10; n < 30; ++n)
        write_file(game / ("bmp/000" + std::to_string(n) + ".bmp"), bmp_of_words(1, 1, {std::uint16_t(n)}));
    for (const std::vector<std::string> &args : {std::vector<std::string>{"--install"}, {"--make-mod", "mine"}}) {
        std::unique_ptr<scratch_dir> copy(copy_of(game.path()));
        scratch_dir trace_dir;
        run_result run = run_with(copy->path(), args, {"FAIL_TRACE=" + (trace_dir / "trace").string()});
        ASSERT_EQ(run.exit_status, 0) << args[0] << ": " << run.errors;
        std::map<std::string, int> opens;
        std::ifstream trace(trace_dir / "trace");
        for (std::string line; std::getline(trace, line);)
            if (line.rfind("open original.before-update/", 0) == 0)
                ++opens[line.substr(5)];
        std::map<std::string, int> once;
        for (const char *name : archive_names)
            once["original.before-update/" + std::string(name)] = 1;
        EXPECT_EQ(opens, once) << args[0];
    }
}

#endif

// Where every picture of bmp/ and png/ is one of before the update, the install leaves
// them all out and the game gets its own files of the new version back: with mods/ as
// without, that is no install of nothing.
TEST(game_updated, an_install_of_pictures_all_of_before_the_update_gives_the_game_its_own)
{
    for (bool mods_folder : {false, true}) {
        game_folder game;
        install(game);
        update_to(game, later_version());
        if (mods_folder)
            fs::create_directory(game / "mods");
        ASSERT_EQ(run_packer(game.path(), {"--install"}).exit_status, 0) << mods_folder;
        ASSERT_NE(archives_in(game.path()), archives_in(game / "original")) << mods_folder;
        for (const char *folder : {"bmp", "png"})
            for (const std::string &name : file_names(game / folder))
                if (std::string(folder) + "/" + name != "bmp/00003.bmp")
                    fs::remove(game / folder / name);

        run_result installed = run_packer(game.path(), {"--install"});

        ASSERT_EQ(installed.exit_status, 0) << mods_folder << ": " << installed.errors;
        EXPECT_EQ(archives_in(game.path()), archives_in(game / "original")) << mods_folder;
        EXPECT_NE(installed.output.find("Left out, as pictures of the game before its update, not your edits:\n"
                                        "    bmp/00003.bmp\n"),
                  std::string::npos)
            << mods_folder << ": " << installed.output;
    }
}

#ifdef FAIL_CALLS_PATH

// The copy of the version before the update that cannot be read stops the install before
// it changes anything, with mods/ as without, naming the file.
TEST(game_updated, a_copy_of_the_version_before_the_update_that_cannot_be_read_stops_the_install)
{
    const std::string kept = "original.before-update/gx00.idx";
    for (bool mods_folder : {false, true}) {
        game_folder game;
        install(game);
        update_to(game, later_version());
        if (mods_folder)
            fs::create_directory(game / "mods");
        long opens = 0, kept_at = 0;
        {
            std::unique_ptr<scratch_dir> copy(copy_of(game.path()));
            scratch_dir trace_dir;
            ASSERT_EQ(run_with(copy->path(), {"--install"}, {"FAIL_TRACE=" + (trace_dir / "trace").string()})
                          .exit_status, 0);
            std::ifstream trace(trace_dir / "trace");
            for (std::string line; std::getline(trace, line) && !kept_at;)
                if (line.rfind("open ", 0) == 0 && (++opens, line == "open " + kept))
                    kept_at = opens;
        }
        ASSERT_GT(kept_at, 0) << mods_folder;
        tree before = snapshot(game.path());

        run_result run = run_with(game.path(), {"--install"}, {"FAIL_CALL=open:" + std::to_string(kept_at)});

        EXPECT_EQ(run.exit_status, 1) << mods_folder;
        EXPECT_NE(run.errors.find(kept), std::string::npos) << mods_folder << ": " << run.errors;
        const std::string end = "; nothing was changed\n";
        EXPECT_EQ(run.errors.rfind(end), run.errors.size() - end.size()) << mods_folder << ": " << run.errors;
        EXPECT_EQ(snapshot(game.path()), before) << mods_folder;
    }
}

#endif

#ifdef FAIL_CALLS_PATH

// While an interrupted run left a file aside, or a journal that could not be removed, the
// game may be a mix of its files and another run's: nothing takes it as the originals,
// and no message advises it.
TEST(game_updated, what_an_interrupted_run_left_is_never_taken_as_the_originals)
{
    scenarios cases;
    const scenario &update = cases.updates[0];
    {
        std::unique_ptr<scratch_dir> game(copy_of(update.game));
        fs::rename(game->path() / "gx00.idx", game->path() / "gx00.idx.partial.old");
        write_file(game->path() / "gx00.idx", {'u', 'p', 'd', 'a', 't', 'e'});
        tree before = snapshot(game->path());

        run_result run = run_packer(game->path(), {"--game-updated"});

        EXPECT_EQ(run.exit_status, 1);
        EXPECT_EQ(run.errors, "pack_assets: cannot take the game's files as its own: gx00.idx.partial.old, left by an "
                              "interrupted run, may hold the file the game had: keep it, and put it back in place of "
                              "its file if it is the game's own; nothing was changed\n");
        EXPECT_EQ(snapshot(game->path()), before);
    }
    // A taking killed once its journal is there; the next run sets it right, but cannot
    // remove the journal (every removal fails).
    std::unique_ptr<scratch_dir> game(copy_of(update.game));
    for (int n = 1; !is_there(game->path() / "pack_assets.journal") && n < 40; ++n) {
        game.reset(copy_of(update.game));
        run_with(game->path(), update.command, {"FAIL_CALL=rename:" + std::to_string(n), "FAIL_KILL=1"});
    }
    ASSERT_TRUE(is_there(game->path() / "pack_assets.journal"));
    for (const char *command : {"--game-updated", "--install", "--restore"}) {
        std::unique_ptr<scratch_dir> copy(copy_of(game->path()));
        run_result run = run_with(copy->path(), {command}, {"FAIL_CALL=unlink:1", "FAIL_ONWARD=1"});
        const std::string what = std::string(command) + ": " + run.errors;
        EXPECT_EQ(run.exit_status, 1) << what;
        EXPECT_EQ(run.output, "An interrupted pack_assets --game-updated was undone: original/ has the files it had "
                              "before.\n") << what;
        EXPECT_NE(run.errors.find("pack_assets.journal, of an interrupted run, could not be removed: run pack_assets "
                                  "again once it can be"), std::string::npos) << what;
        EXPECT_EQ(run.errors.find("--game-updated"), std::string::npos) << what;
        EXPECT_EQ(archives_in(copy->path() / "original"), update.before) << what;
    }
}

#endif

// The disk short of room, at every size from what the game takes up to what the run
// needs, and then with room in bytes but for only so many files: each run refuses, saying
// how much it needs, or fails with the disk's own "No space left on device"; the game's
// folder is as it was. The first that fits takes the update.
struct disk_limit {
    std::uint64_t size, files;
};

// Runs --game-updated on a copy of the game on a small disk at each limit in turn, until
// one fits; returns how many fell short, and how many of those said how much they need,
// which is the same need each time.
std::pair<int, int> fill_the_disk(const scenario &update, const std::function<disk_limit(int)> &limit)
{
    int short_of_room = 0, said_how_much = 0;
    std::string need;
    for (int step = 0; step < 300; ++step) {
        scratch_dir mount;
        small_disk disk(mount.path(), limit(step).size, limit(step).files);
        if (!disk.mounted())
            return {-1, -1};
        std::error_code error;
        fs::copy(update.game, mount.path(), fs::copy_options::recursive, error);
        if (error)
            continue; // the game itself does not fit yet
        tree before = snapshot(mount.path());

        run_result run = run_packer(mount.path(), {"--game-updated"});

        const std::string what = std::to_string(step) + ": " + run.errors;
        if (run.exit_status == 0) {
            EXPECT_EQ(archives_in(mount / "original"), update.installed) << what;
            EXPECT_EQ(archives_in(mount / "original.before-update"), update.before) << what;
            return {short_of_room, said_how_much};
        }
        ++short_of_room;
        EXPECT_EQ(run.exit_status, 1) << what;
        const std::string needs = "pack_assets: cannot take the game's files as its own: that needs ";
        bool says_how_much = run.errors.rfind(needs, 0) == 0;
        said_how_much += says_how_much;
        if (says_how_much) {
            std::string said = run.errors.substr(needs.size(), run.errors.find(' ', needs.size()) - needs.size());
            EXPECT_TRUE(need.empty() || said == need) << what;
            need = said;
        }
        EXPECT_TRUE(says_how_much || run.errors.find("No space left on device") != std::string::npos) << what;
        const std::string end = "; nothing was changed\n";
        EXPECT_EQ(run.errors.rfind(end), run.errors.size() - end.size()) << what;
        EXPECT_EQ(snapshot(mount.path()), before) << what;
    }
    ADD_FAILURE() << "no limit fitted";
    return {short_of_room, said_how_much};
}

TEST(game_updated, a_disk_short_of_room_changes_nothing)
{
    scenarios cases;
    const scenario &update = cases.updates[0];
    std::uint64_t used = 0, entries = 1;
    for (const auto &entry : fs::recursive_directory_iterator(update.game)) {
        ++entries;
        if (entry.is_regular_file())
            used += (entry.file_size() + 4095) / 4096 * 4096;
    }
    auto [short_in_bytes, said] = fill_the_disk(update, [&](int step) {
        return disk_limit{used + 4096 * std::uint64_t(step), 0};
    });
    if (short_in_bytes < 0)
        GTEST_SKIP() << "needs root to mount a small tmpfs";
    auto [short_in_files, said_of_files] = fill_the_disk(update, [&](int step) {
        return disk_limit{std::uint64_t(64) << 20, entries + std::uint64_t(step)};
    });
    std::cout << "short of bytes at " << short_in_bytes << " sizes (" << said << " refused before anything was "
              << "written), short of files at " << short_in_files << " counts (" << short_in_files - said_of_files
              << " failing with no space left on device)\n";
    // Where bytes are short, the need said is never short of what the run takes.
    EXPECT_EQ(said, short_in_bytes);
    EXPECT_GT(said, 0);
    EXPECT_GT(short_in_files - said_of_files, 3);
}

} // namespace
