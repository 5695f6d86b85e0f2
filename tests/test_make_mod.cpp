// pack_assets --make-mod: a mod zip of the pictures that differ from the game's own. The
// zip is read by Info-ZIP's unzip and its mod.json by Python's json module, the hashes
// computed by xxhsum over bytes taken from the archive formats by the tests' own reading,
// so that nothing here trusts the code that wrote them.
#include "fixture.h"
#include "game_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <fstream>
#include <sstream>

namespace {

// The game's image entry of a number, as a mod tells it: width, height, then its words.
bytes image_entry(const std::map<std::string, bytes> &archives, std::size_t number)
{
    // A record in gx00.idx takes 12 bytes: width, height and the offset of its words in gx00.dat,
    // each a little-endian 32-bit number. Picture 1 therefore has its width at byte 12, its height
    // at 16 and its offset at 20.
    const bytes &index = archives.at("gx00.idx"), &data = archives.at("gx00.dat");
    std::int32_t width = le32_of(index, 12 * number), height = le32_of(index, 12 * number + 4);
    std::size_t offset = std::size_t(le32_of(index, 12 * number + 8));
    // The result is 8 bytes of size followed by two bytes for each pixel, so a 2 x 3 picture gives
    // 8 + 12 = 20 bytes. Nothing checks the range against the data, so the number must be that of
    // a record whose pixels lie wholly inside gx00.dat.
    return le32s({width, height}) +
           bytes(data.begin() + long(offset), data.begin() + long(offset + 2 * std::size_t(width * height)));
}

// The entries mod.json lists, a line each: "archive number file base hash", base "-" for
// none; then the name, version, author and pack_assets fields.
std::string manifest_lines(const fs::path &zip)
{
    // The Python text stands between single quotes for the shell, so it can use only double quotes
    // itself. A null or empty base prints as "-". Version and author may be absent and then print
    // as "-" too, while a missing name or pack_assets field raises an error in Python, and the
    // last line is then not printed.
    return command_output("unzip -p " + quoted(zip) + " mod.json | python3 -c '"
                          "import json, sys\n"
                          "m = json.load(sys.stdin)\n"
                          "for p in m[\"pictures\"]:\n"
                          "    print(p[\"archive\"], p[\"number\"], p[\"file\"], p[\"base\"] or \"-\", p[\"hash\"])\n"
                          "print(m[\"name\"], m.get(\"version\", \"-\"), m.get(\"author\", \"-\"), m[\"pack_assets\"], "
                          "sep=\"|\")'");
}

TEST(make_mod, holds_the_edited_pictures_and_what_each_replaces)
{
    game_folder game;
    game.edit(); // bmp/00001 and 00004 redrawn, png/00002 replaced, png/00006 added
    fs::path zip = game / "Blue sky.zip";

    // The name holds a space on purpose: it has to reach the file name and mod.json unchanged, and
    // the zip's path needs quoting in the shell commands below.
    run_result made = run_packer(game.path(), {"--make-mod", "Blue sky", "--mod-version", "1.1", "--author", "Ann"});

    ASSERT_EQ(made.exit_status, 0) << made.errors;
    EXPECT_EQ(made.errors, "");
    EXPECT_NE(made.output.find("Made the mod Blue sky.zip: 4 pictures"), std::string::npos) << made.output;
    EXPECT_NE(made.output.find("bmp/ 00001, 00004\n"), std::string::npos) << made.output;
    EXPECT_NE(made.output.find("png/ 00002, 00006\n"), std::string::npos) << made.output;
    // The listing has one name a line in the order the zip holds them, so this fixes the order as
    // well as the set: mod.json first, then bmp/, then png/, each by number. A file beyond these
    // five fails it too.
    EXPECT_EQ(command_output("unzip -Z1 " + quoted(zip)),
              "mod.json\nbmp/00001.bmp\nbmp/00004.bmp\npng/00002.png\npng/00006.png\n");
    for (const char *file : {"bmp/00001.bmp", "bmp/00004.bmp", "png/00002.png", "png/00006.png"})
        EXPECT_EQ(as_bytes(command_output("unzip -p " + quoted(zip) + " " + file)), read_file(game / file)) << file;
    std::map<std::string, bytes> archives = game.originals;
    const bytes &slots = archives.at("pnglib.idx"), &data = archives.at("pnglib.dat");
    // pnglib.idx is read here as 4-byte offsets into pnglib.dat. Picture 2 starts at the offset in
    // slot 2 (byte 8) and ends where slot 3 (byte 12) says the next one starts.
    bytes old_png(data.begin() + le32_of(slots, 8), data.begin() + le32_of(slots, 12));
    // The two hashes of a BMP cover different things: the base is taken over the archive's width,
    // height and words, the other over the whole edited file with its BMP header. For a PNG both
    // cover plain file bytes. Picture 6 was added, so it replaces nothing and its base is "-".
    EXPECT_EQ(manifest_lines(zip),
              "gx00 1 bmp/00001.bmp " + xxhsum_of(image_entry(archives, 1)) + " " +
                  xxhsum_of(read_file(game / "bmp/00001.bmp")) + "\n" +
              "gx00 4 bmp/00004.bmp " + xxhsum_of(image_entry(archives, 4)) + " " +
                  xxhsum_of(read_file(game / "bmp/00004.bmp")) + "\n" +
              "pnglib 2 png/00002.png " + xxhsum_of(old_png) + " " + xxhsum_of(read_file(game / "png/00002.png")) +
                  "\n" +
              "pnglib 6 png/00006.png - " + xxhsum_of(read_file(game / "png/00006.png")) + "\n" +
              "Blue sky|1.1|Ann|" UNPACK_ASSETS_VERSION "\n");
}

TEST(make_mod, makes_the_same_bytes_from_the_same_pictures)
{
    game_folder game;
    game.edit();
    ASSERT_EQ(run_program(PACK_ASSETS_PATH, game.path(), {"--make-mod", "m"}, {"TZ=UTC"}).exit_status, 0);
    // The first zip has to move away, because --make-mod refuses a name whose zip is there
    // already.
    fs::rename(game / "m.zip", game / "kept.zip");
    // Other times on the files, in another time zone, a day later: the same zip.
    for (const char *file : {"bmp/00001.bmp", "png/00006.png"})
        fs::last_write_time(game / file, fs::file_time_type::clock::now() - std::chrono::hours(30));
    ASSERT_EQ(run_program(PACK_ASSETS_PATH, game.path(), {"--make-mod", "m"}, {"TZ=Asia/Tokyo"}).exit_status, 0);
    EXPECT_EQ(read_file(game / "m.zip"), read_file(game / "kept.zip"));
}

TEST(make_mod, compares_with_the_kept_originals_after_an_install)
{
    game_folder game;
    game.edit();
    // The install must succeed first, or the run below would merely repeat the case of a folder
    // never installed to.
    ASSERT_EQ(run_packer(game.path(), {"--install"}).exit_status, 0);
    // The game's files now hold the edits; the mod is still what differs from its own.
    run_result made = run_packer(game.path(), {"--make-mod", "after"});
    ASSERT_EQ(made.exit_status, 0) << made.errors;
    EXPECT_EQ(command_output("unzip -Z1 " + quoted(game / "after.zip")),
              "mod.json\nbmp/00001.bmp\nbmp/00004.bmp\npng/00002.png\npng/00006.png\n");
}

// A picture of another size than the game's entry is named, since many games draw a
// picture at a fixed size, by --make-mod as by a pack and an install.
TEST(make_mod, a_picture_of_another_size_is_named_by_a_pack_an_install_and_make_mod)
{
    game_folder game;
    // Picture 1 drawn again at 3 x 1; its size in the game is its record's in gx00.idx.
    write_file(game / "bmp/00001.bmp", bmp_of_words(3, 1, {1, 2, 3}));
    // This is the original index, read at record 1: its width is at byte 12 and its height at byte
    // 16.
    const bytes index = game.originals.at("gx00.idx");
    const std::string games = std::to_string(le32_of(index, 12)) + " \u00d7 " + std::to_string(le32_of(index, 16));
    // Were the game's picture 3 x 1 as well, there would be no difference in size to report and
    // the checks below would mean nothing.
    ASSERT_NE(games, "3 \u00d7 1");
    const std::string named = "Of another size than the game's, which it may draw at its own size:\n"
                              "    bmp/00001: 3 \u00d7 1, the game's is " + games + "\n";
    // The three runs happen in the order written, since each variable is initialised before the
    // next. The install comes last because it changes the game's own files, which the other two
    // should find as they were.
    run_result pack = run_packer(game.path()), made = run_packer(game.path(), {"--make-mod", "m"}),
               install = run_packer(game.path(), {"--install"});
    for (const run_result *run : {&pack, &install}) {
        EXPECT_EQ(run->exit_status, 0) << run->errors;
        EXPECT_NE(run->output.find("\n  " + named), std::string::npos) << run->output;
    }
    EXPECT_EQ(made.exit_status, 0) << made.errors;
    // The wording is the same as for a pack, but the indentation is not: here the heading starts
    // its line and the picture is indented by two spaces, where a pack and an install use two and
    // four. The substr call keeps the heading up to and including its line break.
    EXPECT_NE(made.output.find("\n" + named.substr(0, named.find('\n') + 1) + "  bmp/00001: 3 \u00d7 1, the game's "
                               "is " + games + "\n"),
              std::string::npos)
        << made.output;
}

TEST(make_mod, refuses_and_writes_nothing)
{
    // Status 1 stands for a refusal caused by what is in the folder, status 2 for one caused by
    // the arguments. The text in says need only occur somewhere in the error output.
    struct refusal {
        const char *what;
        std::vector<std::string> args;
        int status;
        const char *says;
        std::function<void(game_folder &)> prepare;
    };
    // The cases with bad arguments, and those about a taken name or an absent game, edit the
    // pictures first. Without that, the run could also be refused because no picture differs.
    std::vector<refusal> cases = {
        {"no edit", {"--make-mod", "m"}, 1, "no picture in bmp/ or png/ differs from the game's own",
         [](game_folder &) {}},
        {"a zip of that name", {"--make-mod", "m"}, 1, "m.zip is there already; give the mod another name",
         [](game_folder &g) { g.edit(), write_file(g / "m.zip", as_bytes("mine")); }},
        {"a folder of that name", {"--make-mod", "m"}, 1, "m.zip is there already",
         [](game_folder &g) { g.edit(), fs::create_directory(g / "m.zip"); }},
        {"a number a mod cannot hold", {"--make-mod", "m"}, 1, "bmp/100000.bmp: a mod holds pictures numbered up "
         "to 99999", [](game_folder &g) { fs::copy_file(g / "bmp/00001.bmp", g / "bmp/100000.bmp"); }},
        {"a picture that is no BMP", {"--make-mod", "m"}, 1, "cannot read bmp/00001.bmp",
         [](game_folder &g) { write_file(g / "bmp/00001.bmp", as_bytes("BMnot")); }},
        {"a JPEG saved as .png", {"--make-mod", "m"}, 1, "cannot make the mod: png/00002.png is no PNG file (a "
         "picture of another kind saved as .png?), which a mod must not carry; save it as PNG; no mod was made",
         [](game_folder &g) { write_file(g / "png/00002.png", bytes{0xFF, 0xD8, 0xFF, 0xE0, 'J', 'F', 'I', 'F'}); }},
        {"no game here", {"--make-mod", "m"}, 1, "gx00.idx and gx00.dat are not there",
         [](game_folder &g) { g.edit(), fs::remove(g / "gx00.idx"), fs::remove(g / "gx00.dat"); }},
        {"a name with a slash", {"--make-mod", "a/b"}, 2, "holds no control character nor any of /",
         [](game_folder &g) { g.edit(); }},
        {"a name of a device", {"--make-mod", "Nul"}, 2, "Windows keeps Nul for a device",
         [](game_folder &g) { g.edit(); }},
        {"a name of a device with an extension", {"--make-mod", "com1 .txt"}, 2, "Windows keeps com1 .txt for a device",
         [](game_folder &g) { g.edit(); }},
        {"a name of dots", {"--make-mod", ".."}, 2, "neither starts nor ends with a space or a dot",
         [](game_folder &g) { g.edit(); }},
        {"a name starting with a dot", {"--make-mod", ".m"}, 2, "neither starts nor ends with a space or a dot",
         [](game_folder &g) { g.edit(); }},
        {"a name ending with a dot", {"--make-mod", "m."}, 2, "neither starts nor ends with a space or a dot",
         [](game_folder &g) { g.edit(); }},
        {"a name ending with a space", {"--make-mod", "m "}, 2, "neither starts nor ends with a space or a dot",
         [](game_folder &g) { g.edit(); }},
        {"an empty name", {"--make-mod", ""}, 2, "a mod's name has 1 to 200 bytes", [](game_folder &g) { g.edit(); }},
        {"no name", {"--make-mod"}, 2, "--make-mod needs a value after it", [](game_folder &g) { g.edit(); }},
        {"an author on its own", {"--author", "Ann"}, 2, "--mod-version and --author go with --make-mod",
         [](game_folder &g) { g.edit(); }},
        {"a version of two lines", {"--make-mod", "m", "--mod-version", "1\n2"}, 2, "--mod-version takes at most 200",
         [](game_folder &g) { g.edit(); }},
        {"with --install", {"--make-mod", "m", "--install"}, 2, "go alone", [](game_folder &g) { g.edit(); }},
        {"a name not in UTF-8", {"--make-mod", "caf\xe9"}, 2, "a mod's name is UTF-8",
         [](game_folder &g) { g.edit(); }},
        {"an author not in UTF-8", {"--make-mod", "m", "--author", "\xff"}, 2, "--author takes at most 200 bytes of UTF-8",
         [](game_folder &g) { g.edit(); }},
    };
    for (const refusal &c : cases) {
        game_folder game;
        c.prepare(game);
        // Taken after prepare, so that what the case itself set up, such as an m.zip holding
        // "mine", counts as the state that has to survive.
        tree before = snapshot(game.path());
        run_result run = run_packer(game.path(), c.args);
        EXPECT_EQ(run.exit_status, c.status) << c.what;
        EXPECT_NE(run.errors.find(c.says), std::string::npos) << c.what << ": " << run.errors;
        EXPECT_EQ(snapshot(game.path()), before) << c.what;
    }
}

#ifdef FAIL_CALLS_PATH

// A disk that fails at any one call of --make-mod: the run ends with the mod made whole,
// the same bytes as without the fault, or says why and leaves no zip, and nothing else
// is changed either way.
TEST(make_mod, a_call_that_fails_leaves_the_whole_mod_or_none)
{
    game_folder game;
    game.edit();
    tree before = snapshot(game.path());
    // The counts go to a folder of their own, so that their file does not end up among the game's.
    scratch_dir clean, counts_dir;
    fs::copy(game.path(), clean.path(), fs::copy_options::recursive);
    const std::vector<std::string> args = {"--make-mod", "m"};
    // A run without a fault gives both the zip to compare with and the number of calls to go
    // through.
    run_result made = run_program(PACK_ASSETS_PATH, clean.path(), args,
                                  {"LD_PRELOAD=" FAIL_CALLS_PATH, "FAIL_COUNTS=" + (counts_dir / "counts").string()});
    ASSERT_EQ(made.exit_status, 0) << made.errors;
    const bytes zip = read_file(clean / "m.zip");
    long total = call_counts(counts_dir / "counts")["any"];
    // With few or no calls counted, as when the preloaded library did not take effect, the loop
    // below would pass while testing next to nothing.
    ASSERT_GT(total, 10);

    int failed = 0;
    // Calls are numbered from 1, and each run fails a single one, on a fresh copy of the edited
    // folder, so nothing left by one run reaches the next.
    for (long n = 1; n <= total; ++n) {
        const std::string what = "call " + std::to_string(n) + " of " + std::to_string(total);
        scratch_dir copy;
        fs::copy(game.path(), copy.path(), fs::copy_options::recursive);

        run_result run = run_program(PACK_ASSETS_PATH, copy.path(), args,
                                     {"LD_PRELOAD=" FAIL_CALLS_PATH, "FAIL_CALL=any:" + std::to_string(n)});

        tree after = snapshot(copy.path());
        // A run may succeed despite its failed call, but then the zip must be complete. It is
        // taken out of the snapshot afterwards, so that the comparison at the end of the loop
        // covers everything else in the folder.
        if (run.exit_status == 0) {
            // This has to stop the test, since the next line dereferences the entry.
            ASSERT_TRUE(after.count("m.zip")) << what;
            EXPECT_TRUE(*after["m.zip"] == zip) << what;
            after.erase("m.zip");
        } else {
            ++failed;
            EXPECT_EQ(run.exit_status, 1) << what;
            // Searching backwards from position 0 can match only at the very start, so the message
            // must begin with the program's name.
            EXPECT_EQ(run.errors.rfind("pack_assets: ", 0), 0u) << what << ": " << run.errors;
            EXPECT_NE(run.errors.find(std::strerror(EIO)), std::string::npos) << what << ": " << run.errors;
        }
        // After a failure m.zip was not erased from the snapshot, so a partial zip, or a temporary
        // file left behind in either outcome, shows here as a difference.
        EXPECT_EQ(after, before) << what << ": " << run.errors;
    }
    // If no run failed, the faults never reached the program and the loop showed nothing about
    // them.
    EXPECT_GT(failed, 0);
}

#endif

} // namespace
