// The operations run in this process, as the mods window runs them, with a reporter of the
// test's own that keeps what they say and answers their questions: adding mods (asked
// first, several together, one of a name already there replaced and kept in mods/old/,
// all taken back when the install fails) and the install a double-click asks about.
#include "fixture.h"
#include "format/failure.h"
#include "game/mod_order.h"
#include "game/operations.h"
#include "format/output_names.h"
#include "format_cases.h"
#include "pack/bmp_writer.h"
#include "pack/game_entries.h"
#include "game_folder.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <set>

namespace {

// Keeps what an operation says and asks, and answers each question as told.
struct recording_reporter : reporter {
    bool answer = false;
    std::vector<std::string> said, warnings, questions;
    void say(const std::string &line) override { said.push_back(line); }
    void warn(const std::string &line) override { warnings.push_back(line); }
    void progress(const std::string &, std::uint64_t, std::uint64_t) override {}
    bool ask(const std::vector<std::string> &about, const std::string &question) override
    {
        std::string asked;
        for (const std::string &line : about)
            asked += line + "\n";
        questions.push_back(asked + question);
        return answer;
    }
};

// The working directory for the length of a test: the operations work in the game's folder.
struct working_in {
    fs::path before = fs::current_path();
    explicit working_in(const fs::path &folder) { fs::current_path(folder); }
    ~working_in() { fs::current_path(before); }
};

// The reason an operation fails with, and its lines after it; "" when it does not fail.
std::string failure_of(const std::function<void()> &operation)
{
    try {
        operation();
    } catch (const pack_failure &failure) {
        std::string text = failure.reason;
        for (const std::string &line : failure.lines)
            text += "\n  " + line;
        return text;
    }
    return "";
}

using edits = std::function<void(game_folder &)>;

bytes mod_of(const std::string &name, const edits &edit, const std::string &version = "")
{
    game_folder maker;
    edit(maker);
    std::vector<std::string> args{"--make-mod", name};
    if (!version.empty())
        args.insert(args.end(), {"--mod-version", version});
    run_result made = run_packer(maker.path(), args);
    EXPECT_EQ(made.exit_status, 0) << made.errors;
    return read_file(maker / (name + ".zip"));
}

const bytes red = bmp_of_words(1, 1, {0xF800}), blue = bmp_of_words(2, 1, {0x001F, 0x001F});
void redraw_1_red(game_folder &g) { write_file(g / "bmp/00001.bmp", red); }
void redraw_3_blue(game_folder &g) { write_file(g / "bmp/00003.bmp", blue); }

std::map<std::string, bytes> installed_directly(const edits &edit)
{
    game_folder direct;
    edit(direct);
    EXPECT_EQ(run_packer(direct.path(), {"--install"}).exit_status, 0);
    return archives_in(direct.path());
}

TEST(operations, a_mod_added_is_asked_about_first_and_goes_in_on_yes)
{
    scratch_dir downloads;
    write_file(downloads / "sky.zip", mod_of("Sky", redraw_1_red, "1.0"));
    game_folder game;
    tree before = snapshot(game.path());
    working_in here(game.path());
    recording_reporter no, yes;
    yes.answer = true;

    std::string refused = failure_of([&] { add_mods_to_game({downloads / "sky.zip"}, true, no); });

    EXPECT_EQ(refused, "sky.zip is not added to the game; nothing was changed. A mod goes into mods/ in the game's "
                       "folder; then run pack_assets --install");
    ASSERT_EQ(no.questions.size(), 1u);
    EXPECT_EQ(no.questions[0], "This adds to mods/ of the game in " + fs::current_path().generic_string() +
                                   ", and installs:\n"
                                   "  sky.zip: Sky 1.0, 1 picture\n"
                                   "    bmp/00001\n"
                                   "Add it?");
    EXPECT_EQ(snapshot(game.path()), before);

    EXPECT_EQ(failure_of([&] { add_mods_to_game({downloads / "sky.zip"}, true, yes); }), "");
    EXPECT_EQ(read_file(game / "mods/sky.zip"), read_file(downloads / "sky.zip"));
    EXPECT_EQ(archives_in(game.path()), installed_directly(redraw_1_red));
    EXPECT_EQ(yes.said.back(), "sky.zip is in mods/ now: turn it off in mods/order.txt, or take it out of mods/, and "
                               "run pack_assets --install again to take it out of the game.");
}

// Two zips of pictures alone (no mod.json, zipped by Info-ZIP) have no name, and so are no
// two versions of one mod: dropped together, both are asked about as not checked, and go in.
TEST(operations, zips_of_pictures_alone_are_added_together)
{
    scratch_dir downloads;
    fs::create_directories(downloads / "red/bmp");
    fs::create_directories(downloads / "blue/bmp");
    write_file(downloads / "red/bmp/00001.bmp", red);
    write_file(downloads / "blue/bmp/00003.bmp", blue);
    std::string command = "cd '" + downloads.path().string() + "' && (cd red && zip -qr ../red.zip bmp) && "
                          "(cd blue && zip -qr ../blue.zip bmp)";
    ASSERT_EQ(std::system(command.c_str()), 0);
    game_folder game;
    working_in here(game.path());
    recording_reporter yes;
    yes.answer = true;

    EXPECT_EQ(failure_of([&] { add_mods_to_game({downloads / "red.zip", downloads / "blue.zip"}, true, yes); }), "");

    ASSERT_EQ(yes.questions.size(), 1u);
    EXPECT_NE(yes.questions[0].find("\n  red.zip: pictures alone, not checked against the game's version, 1 picture\n"
                                    "    bmp/00001\n  blue.zip: pictures alone, not checked against the game's "
                                    "version, 1 picture\n    bmp/00003\nAdd them?"),
              std::string::npos)
        << yes.questions[0];
    EXPECT_EQ(archives_in(game.path()), installed_directly([](game_folder &g) {
                  redraw_1_red(g);
                  redraw_3_blue(g);
              }));
}

// A mod whose name is that of a mod in mods/ (another version of it) takes its place, once
// asked even where a drop did not ask: the old one is kept in mods/old/, and the new one
// takes its line in mods/order.txt, its switch too.
TEST(operations, a_second_version_added_replaces_the_first_which_is_kept)
{
    scratch_dir downloads;
    const bytes first = mod_of("Sky", redraw_1_red, "1.0"), second = mod_of("Sky", redraw_3_blue, "1.1");
    write_file(downloads / "sky-1.1.zip", second);
    for (const char *line : {"sky.zip", "-sky.zip"}) {
        game_folder game;
        fs::create_directories(game / "mods/old");
        write_file(game / "mods/sky.zip", first);
        write_file(game / "mods/old/sky.zip", as_bytes("an older one"));
        write_file(game / "mods/order.txt", as_bytes("# mine\n" + std::string(line) + "\n"));
        working_in here(game.path());
        recording_reporter yes;
        yes.answer = true;

        EXPECT_EQ(failure_of([&] { add_mods_to_game({downloads / "sky-1.1.zip"}, false, yes); }), "") << line;

        ASSERT_EQ(yes.questions.size(), 1u) << line;
        EXPECT_NE(yes.questions[0].find("\n    in place of mods/sky.zip (Sky 1.0), which is kept in mods/old/\n"),
                  std::string::npos)
            << yes.questions[0];
        EXPECT_FALSE(is_there(game / "mods/sky.zip")) << line;
        EXPECT_EQ(read_file(game / "mods/old/sky.zip (2)"), first) << line;
        EXPECT_EQ(read_file(game / "mods/old/sky.zip"), as_bytes("an older one")) << line;
        EXPECT_EQ(read_file(game / "mods/sky-1.1.zip"), second) << line;
        bool on = line[0] != '-';
        EXPECT_EQ(bytes_of(read_file(game / "mods/order.txt")), "# mine\n" + std::string(on ? "" : "-") + "sky-1.1.zip\n");
        EXPECT_EQ(archives_in(game.path()), on ? installed_directly(redraw_3_blue) : game.originals) << line;
    }
}

// Several zips are added together or not at all: one that is refused (a folder, no zip, a
// zip that is no mod) is named with every other, and none is added; an install that fails
// takes back what was added, the replaced mod and mods/order.txt too.
TEST(operations, mods_are_added_together_or_not_at_all)
{
    scratch_dir downloads;
    write_file(downloads / "red.zip", mod_of("red", redraw_1_red));
    write_file(downloads / "broken.zip", as_bytes("not a zip"));
    fs::create_directory(downloads / "unzipped");
    write_file(downloads / "notes.txt", as_bytes("hello"));
    game_folder game;
    tree before = snapshot(game.path());
    working_in here(game.path());
    recording_reporter yes;
    yes.answer = true;

    std::string refused = failure_of([&] {
        add_mods_to_game({downloads / "red.zip", downloads / "broken.zip", downloads / "unzipped",
                          downloads / "notes.txt"},
                         true, yes);
    });

    EXPECT_EQ(refused.substr(0, refused.find('\n')), "cannot add the mods: 3 are refused; nothing was changed");
    EXPECT_NE(refused.find("\n  broken.zip is refused: "), std::string::npos) << refused;
    EXPECT_NE(refused.find("\n  unzipped is a folder: zip it, or copy it into mods/ yourself"), std::string::npos)
        << refused;
    EXPECT_NE(refused.find("\n  notes.txt is no .zip file"), std::string::npos) << refused;
    EXPECT_TRUE(yes.questions.empty());
    EXPECT_EQ(snapshot(game.path()), before);

    // A mod in mods/ that is refused fails the install that follows the adding.
    write_file(downloads / "red-1.1.zip", mod_of("red", redraw_1_red, "1.1"));
    fs::create_directory(game / "mods");
    write_file(game / "mods/red.zip", mod_of("red", redraw_3_blue, "1.0"));
    write_file(game / "mods/broken.zip", as_bytes("not a zip"));
    write_file(game / "mods/order.txt", as_bytes("red.zip\n"));
    tree with_mods = snapshot(game.path());
    std::string failed = failure_of([&] { add_mods_to_game({downloads / "red-1.1.zip"}, false, yes); });
    EXPECT_EQ(failed.rfind("cannot install: 1 mod is refused; ", 0), 0u) << failed;
    EXPECT_EQ(yes.questions.size(), 1u); // about the mod it replaces
    EXPECT_EQ(snapshot(game.path()), with_mods);
}

// Several mods added at once are named together and go in together; two zips of one mod
// (one file name, or one name in their mod.json) are never added together.
TEST(operations, several_mods_added_at_once_are_named_and_go_in_together)
{
    scratch_dir downloads, elsewhere;
    const bytes green = bmp_of_words(1, 1, {0x07E0});
    auto redraw_4_green = [&](game_folder &g) { write_file(g / "bmp/00004.bmp", green); };
    write_file(downloads / "red.zip", mod_of("red", redraw_1_red));
    write_file(downloads / "blue.zip", mod_of("blue", redraw_3_blue));
    write_file(downloads / "green.zip", mod_of("green", redraw_4_green));
    write_file(downloads / "red-1.1.zip", mod_of("red", redraw_3_blue, "1.1"));
    write_file(elsewhere / "red.zip", mod_of("rouge", redraw_3_blue));
    const std::vector<fs::path> three = {downloads / "red.zip", downloads / "blue.zip", downloads / "green.zip"};
    game_folder game;
    tree before = snapshot(game.path());
    working_in here(game.path());
    recording_reporter no, yes;
    yes.answer = true;

    for (const fs::path &second : {elsewhere / "red.zip", downloads / "red-1.1.zip"})
        EXPECT_EQ(failure_of([&] { add_mods_to_game({downloads / "red.zip", second}, false, yes); }),
                  "cannot add red.zip and " + second.filename().string() +
                      " together: they are one mod; nothing was changed");
    EXPECT_EQ(failure_of([&] { add_mods_to_game(three, true, no); }),
              "red.zip, blue.zip and green.zip are not added to the game; nothing was changed. A mod goes into mods/ "
              "in the game's folder; then run pack_assets --install");
    ASSERT_EQ(no.questions.size(), 1u);
    EXPECT_EQ(no.questions[0].substr(no.questions[0].rfind('\n') + 1), "Add them?");
    EXPECT_EQ(snapshot(game.path()), before);
    EXPECT_TRUE(yes.questions.empty());

    EXPECT_EQ(failure_of([&] { add_mods_to_game(three, true, yes); }), "");
    for (const fs::path &zip : three)
        EXPECT_EQ(read_file(game / "mods" / zip.filename()), read_file(zip)) << zip;
    EXPECT_EQ(archives_in(game.path()), installed_directly([&](game_folder &g) {
                  redraw_1_red(g), redraw_3_blue(g), redraw_4_green(g);
              }));
}

// A mod added takes the place of the mod of mods/ of its file name, or of its name in
// mod.json (asked first, the old one kept in mods/old/ under a free name, the new one
// given its lines of mods/order.txt), and of no other; the same zip added again is
// installed as it is. Lines of mods/order.txt that it does not rename stay byte for byte.
TEST(operations, a_mod_added_takes_the_place_of_its_own_earlier_one_and_no_other)
{
    const bytes sky = mod_of("Sky", redraw_1_red, "1.0"), sky_1_1 = mod_of("Sky", redraw_3_blue, "1.1"),
                clouds = mod_of("Clouds", redraw_3_blue), other = mod_of("Other", redraw_3_blue);
    struct adding_case {
        const char *what;
        std::map<std::string, bytes> mods; // in mods/ before, old/ too
        const char *order;                 // mods/order.txt, or none
        std::string added;
        bytes zip;
        std::string replaced; // the question's line for it, or none asked
        std::map<std::string, bytes> after;
        const char *order_after;
    };
    const adding_case cases[] = {
        {"beside another mod", {{"other.zip", other}}, nullptr, "sky.zip", sky, "",
         {{"other.zip", other}, {"sky.zip", sky}}, nullptr},
        {"the same zip again", {{"sky.zip", sky}}, "-other.zip\n", "sky.zip", sky, "", {{"sky.zip", sky}},
         "-other.zip\n"},
        {"another mod of its file name",
         {{"sky.zip", clouds}, {"old/sky.zip", other}, {"old/sky.zip (2)", other}, {"other.zip", other}},
         "  + sky.zip  \n-other.zip\n", "sky.zip", sky, "in place of mods/sky.zip (Clouds)",
         {{"sky.zip", sky}, {"old/sky.zip", other}, {"old/sky.zip (2)", other}, {"old/sky.zip (3)", clouds},
          {"other.zip", other}},
         "  + sky.zip  \n-other.zip\n"},
        {"the same mod under another file name", {{"sky.zip", sky}, {"other.zip", other}}, "-other.zip\nsky.zip\n",
         "sky copy.zip", sky, "in place of mods/sky.zip (Sky 1.0)",
         {{"sky copy.zip", sky}, {"old/sky.zip", sky}, {"other.zip", other}}, "-other.zip\nsky copy.zip\n"},
        {"a new version that mods/order.txt does not name", {{"sky.zip", sky}}, nullptr, "sky-1.1.zip", sky_1_1,
         "in place of mods/sky.zip (Sky 1.0)", {{"sky-1.1.zip", sky_1_1}, {"old/sky.zip", sky}}, nullptr},
    };
    for (const adding_case &c : cases) {
        scratch_dir downloads;
        write_file(downloads / c.added, c.zip);
        game_folder game;
        fs::create_directories(game / "mods/old");
        for (const auto &[name, zip] : c.mods)
            write_file(game / "mods" / name, zip);
        if (c.order)
            write_file(game / "mods/order.txt", as_bytes(c.order));
        working_in here(game.path());
        recording_reporter yes;
        yes.answer = true;

        EXPECT_EQ(failure_of([&] { add_mods_to_game({downloads / c.added}, false, yes); }), "") << c.what;

        if (c.replaced.empty()) {
            EXPECT_TRUE(yes.questions.empty()) << c.what;
        } else {
            ASSERT_EQ(yes.questions.size(), 1u) << c.what;
            EXPECT_NE(yes.questions[0].find("\n    " + c.replaced + ", which is kept in mods/old/\n"), std::string::npos)
                << c.what << ": " << yes.questions[0];
        }
        std::map<std::string, bytes> after;
        for (const auto &entry : fs::recursive_directory_iterator(game / "mods"))
            if (entry.is_regular_file() && entry.path().filename() != "order.txt")
                after[entry.path().lexically_relative(game / "mods").generic_string()] = read_file(entry.path());
        EXPECT_EQ(after, c.after) << c.what;
        if (c.order_after)
            EXPECT_EQ(bytes_of(read_file(game / "mods/order.txt")), c.order_after) << c.what;
        else
            EXPECT_FALSE(is_there(game / "mods/order.txt")) << c.what;
    }
}

// An add that cannot be made, or whose install fails, leaves the game's folder as it was:
// mods/ and mods/old/ (made or not), what was kept in mods/old/ and mods/order.txt.
TEST(operations, an_add_that_fails_leaves_the_games_folder_as_it_was)
{
    const bytes sky = mod_of("Sky", redraw_1_red, "1.0"), sky_1_1 = mod_of("Sky", redraw_3_blue, "1.1"),
                red = mod_of("red", redraw_3_blue, "1.0"), red_1_1 = mod_of("red", redraw_3_blue, "1.1");
    const std::string install_fails = "cannot read bmp/00005.bmp: truncated";
    struct failing_case {
        const char *what;
        std::function<void(const fs::path &game)> setup;
        std::vector<std::string> added;
        std::string failure; // its start
    };
    const failing_case cases[] = {
        {"no mods/", [](const fs::path &) {}, {"sky.zip"}, install_fails},
        {"an empty mods/", [](const fs::path &g) { fs::create_directory(g / "mods"); }, {"sky.zip"}, install_fails},
        {"an empty mods/old/",
         [&](const fs::path &g) {
             fs::create_directories(g / "mods/old");
             write_file(g / "mods/sky.zip", sky);
         },
         {"sky-1.1.zip"}, install_fails},
        {"two new versions that mods/order.txt names",
         [&](const fs::path &g) {
             fs::create_directories(g / "mods");
             write_file(g / "mods/sky.zip", sky);
             write_file(g / "mods/red.zip", red);
             write_file(g / "mods/order.txt", as_bytes("sky.zip\n-red.zip\n"));
         },
         {"sky-1.1.zip", "red-1.1.zip"}, install_fails},
        {"mods/old is a file",
         [&](const fs::path &g) {
             fs::create_directories(g / "mods");
             write_file(g / "mods/sky.zip", sky);
             write_file(g / "mods/old", as_bytes("mine"));
         },
         {"sky-1.1.zip"}, "cannot keep mods/sky.zip in mods/old: Not a directory"},
        {"a zip larger than a mod may be", [](const fs::path &) {}, {"huge.zip"},
         "huge.zip is larger than a mod may be"},
        {"its name is taken by no mod",
         [](const fs::path &g) {
             fs::create_directories(g / "mods");
             fs::create_symlink("nowhere", g / "mods/sky.zip");
         },
         {"sky.zip"}, "cannot add sky.zip to mods/: mods/sky.zip is there already"},
    };
    scratch_dir downloads;
    write_file(downloads / "sky.zip", sky);
    write_file(downloads / "sky-1.1.zip", sky_1_1);
    write_file(downloads / "red-1.1.zip", red_1_1);
    write_file(downloads / "huge.zip", {});
    fs::resize_file(downloads / "huge.zip", (std::uint64_t(1) << 30) + (64 << 20) + 1); // sparse, never read
    for (const failing_case &c : cases) {
        game_folder game;
        c.setup(game.path());
        if (c.failure == install_fails)
            write_file(game / "bmp/00005.bmp", as_bytes("no BMP file"));
        tree before = snapshot(game.path());
        working_in here(game.path());
        recording_reporter yes;
        yes.answer = true;
        std::vector<fs::path> zips;
        for (const std::string &name : c.added)
            zips.push_back(downloads / name);

        std::string failure = failure_of([&] { add_mods_to_game(zips, false, yes); });

        EXPECT_EQ(failure.substr(0, c.failure.size()), c.failure) << c.what << ": " << failure;
        EXPECT_EQ(snapshot(game.path()), before) << c.what;
    }
}

// Taking a mod out moves it into mods/old/ and takes only its own line out of
// mods/order.txt; a name that is no mod's of mods/ (a path, ".", "..", one that is not
// there) is refused, and so is a move that cannot be made; then nothing changes.
TEST(operations, taking_a_mod_out_moves_only_it_and_its_line)
{
    {
        game_folder game;
        fs::create_directories(game / "mods");
        for (const char *name : {"a.zip", "b.zip", "c.zip"})
            write_file(game / "mods" / name, as_bytes(name));
        write_file(game / "mods/order.txt", as_bytes("# mine\n-a.zip\nb.zip\n\n c.zip\n"));
        working_in here(game.path());
        recording_reporter report;

        EXPECT_EQ(failure_of([&] { take_mod_out("b.zip", report); }), "");

        EXPECT_EQ(bytes_of(read_file(game / "mods/order.txt")), "# mine\n-a.zip\n\n c.zip\n");
        EXPECT_EQ(read_file(game / "mods/old/b.zip"), as_bytes("b.zip"));
        EXPECT_FALSE(is_there(game / "mods/b.zip"));
        EXPECT_EQ(report.said, std::vector<std::string>{"mods/b.zip is out of mods/, kept as mods/old/b.zip; "
                                                        "pack_assets --install takes it out of the game."});
    }
    // A name of 255 bytes, the most a name may have: "NAME (2)" cannot be made in mods/old/.
    const std::string longest = std::string(251, 'x') + ".zip";
    struct refused_case {
        std::string name, failure;
        bool old_is_a_file = false;
    };
    const refused_case cases[] = {
        {"", "cannot take the mod out: there is no mods/; nothing was changed"},
        {"old/a.zip", "cannot take the mod out: there is no mods/old/a.zip; nothing was changed"},
        {"a\\b.zip", "cannot take the mod out: there is no mods/a\\b.zip; nothing was changed"},
        {".", "cannot take the mod out: there is no mods/.; nothing was changed"},
        {"..", "cannot take the mod out: there is no mods/..; nothing was changed"},
        {"gone.zip", "cannot take the mod out: there is no mods/gone.zip; nothing was changed"},
        {"c.zip", "cannot keep mods/c.zip in mods/old: Not a directory", true},
        {longest, "cannot keep mods/" + longest + " in mods/old: File name too long"},
    };
    for (const refused_case &c : cases) {
        game_folder game;
        fs::create_directories(game / "mods/old");
        write_file(game / "mods/old/a.zip", as_bytes("kept"));
        write_file(game / "mods/a\\b.zip", as_bytes("a\\b"));
        write_file(game / "mods/c.zip", as_bytes("c"));
        write_file(game / "mods" / longest, as_bytes("long"));
        write_file(game / "mods/old" / longest, as_bytes("kept long"));
        write_file(game / "mods/order.txt", as_bytes("c.zip\n" + longest + "\n"));
        if (c.old_is_a_file) {
            fs::remove_all(game / "mods/old");
            write_file(game / "mods/old", as_bytes("mine"));
        }
        tree before = snapshot(game.path());
        working_in here(game.path());
        recording_reporter report;

        EXPECT_EQ(failure_of([&] { take_mod_out(c.name, report); }), c.failure) << c.name;
        EXPECT_EQ(snapshot(game.path()), before) << c.name;
    }
}

// Where the program lies in no game's folder, a drop says where it belongs.
TEST(operations, a_mod_added_outside_a_game_folder_is_refused)
{
    scratch_dir downloads, elsewhere;
    write_file(downloads / "red.zip", mod_of("red", redraw_1_red));
    working_in here(elsewhere.path());
    recording_reporter yes;
    yes.answer = true;

    EXPECT_EQ(failure_of([&] { add_mods_to_game({downloads / "red.zip"}, true, yes); }),
              "cannot add the mod: " + fs::current_path().generic_string() +
                  " is no game's folder (gx00.idx, gx00.dat, pnglib.idx and pnglib.dat are not there); put "
                  "pack_assets.exe into the game's folder; nothing was changed");
    EXPECT_TRUE(fs::is_empty(elsewhere.path()));
}

// A double-click in a game with mods or an install asks before it installs, naming the
// mods that go in and come out and the player's pictures that differ, with bmp/ and png/
// empty too: a mod whose zip was deleted from mods/ comes out of the game.
TEST(operations, the_install_a_double_click_asks_about_names_what_goes_in_and_comes_out)
{
    game_folder game;
    fs::create_directory(game / "mods");
    write_file(game / "mods/red.zip", mod_of("red", redraw_1_red));
    write_file(game / "mods/blue.zip", mod_of("blue", redraw_3_blue));
    write_file(game / "bmp/00004.bmp", bmp_of_words(1, 1, {0x07E0}));
    working_in here(game.path());
    recording_reporter no, yes;
    yes.answer = true;
    ASSERT_EQ(failure_of([&] { install_into_game(yes); }), "");
    fs::remove(game / "mods/red.zip");
    fs::remove_all(game / "bmp");
    fs::remove_all(game / "png");
    tree before = snapshot(game.path());

    EXPECT_EQ(failure_of([&] { install_into_game(no, true); }), "");

    ASSERT_EQ(no.questions.size(), 1u);
    EXPECT_EQ(no.questions[0], "This puts into the game in " + fs::current_path().generic_string() + ":\n"
                               "  the mods mods/blue.zip\n"
                               "  and takes out the mods mods/red.zip\n"
                               "  0 pictures of yours that differ from the game's own\n"
                               "Install now?");
    EXPECT_EQ(no.said, std::vector<std::string>{"Nothing was installed; nothing was changed."});
    EXPECT_EQ(snapshot(game.path()), before);

    EXPECT_EQ(failure_of([&] { install_into_game(yes, true); }), "");
    EXPECT_EQ(archives_in(game.path()), installed_directly(redraw_3_blue));
}

// When the program writes mods/order.txt (the window does, at each change), the mods take
// the places of the file's lines of mods in their new order and switches, new ones after;
// comments, blank lines and the lines of mods it is not given stay as they were, and so
// do a byte order mark and CRLF line ends. The file is replaced whole.
TEST(operations, mods_order_txt_is_written_back_with_its_comments_and_lines_kept)
{
    const std::string notepad = "\xEF\xBB\xBF# my mods\r\n"
                                "sky.zip\r\n"
                                "\r\n"
                                "  - gone.zip\r\n"
                                "# the grass last\r\n"
                                "+grass.zip\r\n";
    const std::vector<ordered_mod> reordered = {{"grass.zip", false}, {"sky.zip", true}, {"new.zip", true}};
    EXPECT_EQ(mod_order_text(parse_mod_order(notepad), reordered), "\xEF\xBB\xBF# my mods\r\n"
                                                                    "-grass.zip\r\n"
                                                                    "\r\n"
                                                                    "  - gone.zip\r\n"
                                                                    "# the grass last\r\n"
                                                                    "sky.zip\r\n"
                                                                    "new.zip\r\n");
    EXPECT_EQ(mod_order_text(parse_mod_order(""), {{"a.zip", true}, {"b.zip", false}}), "a.zip\n-b.zip\n");
    // What the text gives back is what was written.
    mod_order again = parse_mod_order(mod_order_text(parse_mod_order(notepad), reordered));
    ASSERT_EQ(again.mods.size(), 4u);
    EXPECT_EQ(again.mods[0].name, "grass.zip");
    EXPECT_FALSE(again.mods[0].on);
    EXPECT_EQ(again.mods[1].name, "gone.zip");

    game_folder game;
    fs::create_directory(game / "mods");
    write_file(game / "mods/order.txt", as_bytes(notepad));
    working_in here(game.path());
    write_mod_order(read_mod_order(), reordered);
    EXPECT_EQ(bytes_of(read_file(game / "mods/order.txt")), mod_order_text(parse_mod_order(notepad), reordered));
    EXPECT_EQ(partial_names(snapshot(game.path())), std::vector<std::string>{});
}

// A line of mods/order.txt names a mod of mods/ exactly, or differs from one only in the
// case of its letters A to Z (refused: it may be a typo for a mod meant to be off), or names
// nothing (warned of and passed over) however close it looks.
TEST(operations, a_line_of_mods_order_txt_is_a_mods_name_or_one_but_for_case_or_nothing)
{
    struct line_case {
        const char *text;
        std::vector<std::string> names; // in mods/
        std::string order;              // the mods in order, "-" before those off
        std::string failure, warning;
    };
    const line_case cases[] = {
        {"-b.zip\n", {"c.zip", "b.zip", "a.zip"}, "-b.zip a.zip c.zip", "", ""},
        {"-ZEBRA.zip\n", {"zebra.zip"}, "", "mods/order.txt names ZEBRA.zip on line 1: did you mean zebra.zip?", ""},
        {"\n-alpha.zip\n", {"ALPHA.zip"}, "", "mods/order.txt names alpha.zip on line 2: did you mean ALPHA.zip?", ""},
        {"-sky?1.zip\n", {"sky_1.zip"}, "sky_1.zip", "",
         "mods/order.txt, line 1: no mod in mods/ is named sky?1.zip; the line is passed over"},
    };
    for (const line_case &c : cases) {
        recording_reporter report;
        std::string order;
        std::string failure = failure_of([&] {
            for (const ordered_mod &mod : order_mods(parse_mod_order(c.text), c.names, report))
                order += (order.empty() ? "" : " ") + std::string(mod.on ? "" : "-") + mod.name;
        });
        EXPECT_EQ(failure, c.failure) << c.text;
        EXPECT_EQ(order, c.order) << c.text;
        EXPECT_EQ(report.warnings, c.warning.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.warning})
            << c.text;
    }
}

// What the window's "Edit this picture" writes of one picture: byte for byte the file
// unpack_assets writes of it, for every image and PNG entry of the sample game and of
// each table case of extreme records (holes, bytes past the end of the data).
TEST(operations, a_picture_written_alone_is_the_file_unpack_assets_writes)
{
    std::vector<fs::path> games;
    game_folder sample;
    games.push_back(sample.path());
    std::vector<std::unique_ptr<scratch_dir>> cases;
    for (const extreme_case &c : extreme_cases) {
        cases.push_back(std::make_unique<scratch_dir>());
        const scratch_dir &dir = *cases.back();
        write_file(dir / "gx00.idx", c.image_index);
        write_file(dir / "gx00.dat", plain_image_data);
        write_file(dir / "pnglib.idx", c.png_index);
        write_file(dir / "pnglib.dat", plain_png_data);
        fs::create_directory(dir / "bmp");
        fs::create_directory(dir / "png");
        ASSERT_EQ(run_unpacker(dir.path()).exit_status, 0) << c.name;
        games.push_back(dir.path());
    }
    std::size_t compared = 0;
    for (const fs::path &game : games) {
        game_entries entries(game);
        std::set<std::string> written;
        for (std::uint64_t n = 0; n < entries.image_count(); ++n)
            if (std::optional<picture> p = entries.image_of(n)) {
                std::string name = name_output("bmp", n, "bmp").final_name;
                written.insert(name);
                EXPECT_EQ(bmp_file_of(*p), read_file(game / name)) << game << ": " << name;
            }
        for (std::uint64_t n = 0; n < entries.png_count(); ++n)
            if (std::optional<std::vector<unsigned char>> bytes = entries.png_of(n)) {
                std::string name = name_output("png", n, "png").final_name;
                written.insert(name);
                EXPECT_EQ(*bytes, read_file(game / name)) << game << ": " << name;
            }
        std::set<std::string> unpacked;
        for (const auto &[name, content] : pictures_of(game))
            unpacked.insert(name.find('/') == std::string::npos ? "bmp/" + name : name);
        EXPECT_EQ(written, unpacked) << game;
        compared += written.size();
    }
    EXPECT_GT(compared, 10u);
}

// A picture a mod put into the game, left in bmp/ by an unpack while the mod was in, is no
// edit of the player's: --make-mod leaves it out, the window does not count it and
// unpacking would not keep it, also once the mod is taken out of mods/. The player's own
// picture in its place is an edit.
TEST(operations, a_mods_picture_unpacked_is_no_edit_and_the_players_own_in_its_place_is)
{
    const bytes green = bmp_of_words(1, 1, {0x07E0});
    struct mod_picture_case {
        std::string title;
        edits after_unpack;
        std::vector<std::string> players; // the player's, bmp/00004.bmp redrawn among them
    };
    const mod_picture_case cases[] = {
        {"the mod's picture as unpacked", [](game_folder &) {}, {"bmp/00004.bmp"}},
        {"the mod taken out of mods/", [](game_folder &g) { fs::remove(g / "mods/red.zip"); }, {"bmp/00004.bmp"}},
        {"the player's own in its place", [&](game_folder &g) { write_file(g / "bmp/00001.bmp", green); },
         {"bmp/00001.bmp", "bmp/00004.bmp"}},
    };
    for (const mod_picture_case &c : cases) {
        game_folder game;
        fs::create_directory(game / "mods");
        write_file(game / "mods/red.zip", mod_of("red", redraw_1_red));
        ASSERT_EQ(run_packer(game.path(), {"--install"}).exit_status, 0) << c.title;
        ASSERT_EQ(run_unpacker(game.path()).exit_status, 0) << c.title;
        ASSERT_EQ(read_file(game / "bmp/00001.bmp"), red) << c.title;
        write_file(game / "bmp/00004.bmp", blue);
        c.after_unpack(game);
        std::string zipped = "mod.json\n";
        for (const std::string &name : c.players)
            zipped += name + "\n";

        run_result made = run_packer(game.path(), {"--make-mod", "mine"});
        ASSERT_EQ(made.exit_status, 0) << c.title << ": " << made.errors;
        EXPECT_EQ(command_output("unzip -Z1 " + quoted(game / "mine.zip")), zipped) << c.title;
        fs::remove(game / "mine.zip");
        working_in here(game.path());
        recording_reporter report;
        std::vector<std::string> counted;
        for (const numbered_file &file : read_players_edits(report).bmp)
            counted.push_back("bmp/" + file.name);
        EXPECT_EQ(counted, c.players) << c.title;
        const std::size_t n = c.players.size();
        EXPECT_EQ(failure_of([&] { unpack_game_pictures(UNPACK_ASSETS_PATH, report); }),
                  "nothing was unpacked: " + std::to_string(n) + (n == 1 ? " picture" : " pictures") +
                      " of yours would have been replaced; nothing was changed")
            << c.title;
    }
}

} // namespace
