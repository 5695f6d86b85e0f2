// Broken and hostile archives and output folders: the run always exits 0, writes only
// inside bmp/ and png/, and leaves every output file whole and right or untouched.
#include "fixture.h"
#include "format_cases.h"

#include <unistd.h>

#include <gtest/gtest.h>

namespace {

// Files get read and write but no execute, while folders need the execute bit too, since without
// it a user cannot enter them or reach what they hold. That is why share() picks between this
// value and everyone_all.
const auto everyone_rw = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                         fs::perms::group_write | fs::perms::others_read | fs::perms::others_write;
const auto everyone_all = fs::perms::all;

// Looks for the marker anywhere in each name that all_files() gives for dir, so
// "00001.partial.bmp" counts and "00001.bmp" does not. One match is enough to answer true.
bool has_partial_files(const fs::path &dir)
{
    for (const std::string &name : all_files(dir))
        if (name.find(".partial.") != std::string::npos)
            return true;
    return false;
}

// A working directory with all four archive files, one 1 x 1 image and one PNG entry:
// the extreme cases' data files.
struct game_dir {
    scratch_dir dir;
    game_dir()
    {
        fs::create_directory(dir / "bmp");
        fs::create_directory(dir / "png");
        // An image record is three little-endian values: width, height and offset into gx00.dat. A
        // PNG record is a single offset into pnglib.dat. One record of each kind means that a
        // plain run writes 00000.bmp and 00000.png.
        write_file(dir / "gx00.idx", le32s({1, 1, 0}));
        write_file(dir / "gx00.dat", plain_image_data);
        write_file(dir / "pnglib.idx", le32s({1}));
        write_file(dir / "pnglib.dat", plain_png_data);
    }
    const fs::path &path() const { return dir.path(); }
    fs::path operator/(const std::string &name) const { return dir / name; }
    // Opens everything to the unprivileged user; a case then takes away what it tests.
    void share()
    {
        for (const auto &entry : fs::recursive_directory_iterator(dir.path()))
            fs::permissions(entry.path(), entry.is_directory() ? everyone_all : everyone_rw);
        // The recursive iterator visits what lies below the directory but not the directory
        // itself, so the top folder needs its own call. Without it the unprivileged user might not
        // get in at all.
        fs::permissions(dir.path(), everyone_all);
    }
};

// Each pass spoils one file in a fresh game_dir. The output must equal that one message exactly,
// so the conversion that has both its files may not print anything.
TEST(hostile_archive, archive_files_that_are_folders_are_reported_like_missing_ones)
{
    for (const char *name : {"gx00.idx", "gx00.dat", "pnglib.idx", "pnglib.dat"}) {
        game_dir game;
        fs::remove(game / name);
        fs::create_directory(game / name);

        run_result run = run_unpacker(game.path());

        EXPECT_EQ(run.exit_status, 0);
        EXPECT_EQ(run.output, std::string("Could not open ") + name + "\n");
    }
}

// Root ignores permission bits, so this runs as the unprivileged user. A file that can be read but
// not written still has to give the "Could not open" message.
TEST(hostile_archive, read_only_archive_files_are_reported_like_missing_ones)
{
    for (const char *name : {"gx00.idx", "gx00.dat", "pnglib.idx", "pnglib.dat"}) {
        game_dir game;
        game.share();
        // This has to follow share(), which would otherwise make the file writable again.
        fs::permissions(game / name, fs::perms::owner_read | fs::perms::group_read |
                                         fs::perms::others_read);

        run_result run = run_unpacker_unprivileged(game.path());

        EXPECT_EQ(run.exit_status, 0);
        EXPECT_EQ(run.output, std::string("Could not open ") + name + "\n");
    }
}

TEST(hostile_archive, unwritable_output_folders_get_nothing_and_keep_what_they_hold)
{
    game_dir game;
    // Written before share(), so the old file itself ends up writable by everyone. Opening it in
    // place and truncating it would succeed despite the locked folder, and the content check below
    // would catch that.
    write_file(game / "bmp" / "00000.bmp", {'o', 'l', 'd'});
    game.share();
    // Others may list and enter the folder but not create, rename or delete in it. The owner keeps
    // full rights, so the test can still read the folder afterwards.
    fs::permissions(game / "bmp", fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(game / "png", fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);

    run_result run = run_unpacker_unprivileged(game.path());

    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(all_files(game / "bmp"), std::vector<std::string>{"00000.bmp"});
    EXPECT_EQ(read_file(game / "bmp" / "00000.bmp"), (bytes{'o', 'l', 'd'}));
    EXPECT_TRUE(all_files(game / "png").empty());
}

TEST(hostile_archive, output_folders_that_are_files_are_left_alone)
{
    game_dir game;
    fs::remove(game / "bmp");
    fs::remove(game / "png");
    write_file(game / "bmp", {'b'});
    write_file(game / "png", {'p'});

    run_result run = run_unpacker(game.path());

    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(read_file(game / "bmp"), bytes{'b'});
    EXPECT_EQ(read_file(game / "png"), bytes{'p'});
    // Four archive files plus the two plain files named bmp and png make six, so the run put
    // nothing else beside them.
    EXPECT_EQ(file_names(game.path()).size(), 6u);
}

// Links stand at both the partial and the final name of each output. Writing through any of the
// four would change the victim file, which lies outside the game folder. Afterwards the final
// names must be real files and the partial names gone.
TEST(hostile_archive, links_at_output_names_are_replaced_not_written_through)
{
    game_dir game;
    scratch_dir elsewhere;
    write_file(elsewhere / "victim", {'v'});
    for (const char *name : {"bmp/00000.bmp", "bmp/00000.partial.bmp", "png/00000.png",
                             "png/00000.partial.png"})
        fs::create_symlink(elsewhere / "victim", game / name);

    run_result run = run_unpacker(game.path());

    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(read_file(elsewhere / "victim"), bytes{'v'});
    EXPECT_FALSE(fs::is_symlink(game / "bmp" / "00000.bmp"));
    EXPECT_FALSE(fs::is_symlink(game / "png" / "00000.png"));
    EXPECT_EQ(read_file(game / "png" / "00000.png"), (bytes{'p', 'n', 'g'}));
    EXPECT_EQ(all_files(game / "bmp"), std::vector<std::string>{"00000.bmp"});
    EXPECT_EQ(all_files(game / "png"), std::vector<std::string>{"00000.png"});
}

TEST(hostile_archive, leftovers_of_a_killed_run_are_cleared_and_nothing_else)
{
    game_dir game;
    scratch_dir elsewhere;
    write_file(elsewhere / "target", {'t'});
    // The program's own partial names, at numbers this run does not write again.
    const char *leftovers[] = {"bmp/00005.partial.bmp", "bmp/123456.partial.bmp",
                               "png/00009.partial.png"};
    for (const char *name : leftovers)
        write_file(game / name, bytes(10, 'x'));
    fs::create_symlink(elsewhere / "target", game / "png" / "00010.partial.png");
    // Names that are not the program's, files, folders and links alike.
    const char *users_files[] = {"bmp/holiday.partial.jpg", "png/notes.partial.txt",
                                 "bmp/7.partial.bmp", "bmp/0005.partial.bmp",
                                 "bmp/00005.partial.png", "png/00005.partial.png.txt",
                                 "bmp/00005a.partial.bmp"};
    for (const char *name : users_files)
        write_file(game / name, {'u'});
    fs::create_directory(game / "bmp" / "old.partial.d");
    // The name fits the pattern exactly, but it belongs to a folder, and folders must survive the
    // clearing.
    fs::create_directory(game / "bmp" / "00006.partial.bmp");
    fs::create_symlink(elsewhere / "target", game / "png" / "link.partial.png");

    ASSERT_EQ(run_unpacker(game.path()).exit_status, 0);

    for (const char *name : leftovers)
        EXPECT_FALSE(fs::exists(game / name)) << name;
    // is_symlink looks at the link itself, where exists would follow it to the target. The target
    // is checked further down, as clearing must remove the link and not the file behind it.
    EXPECT_FALSE(fs::is_symlink(game / "png" / "00010.partial.png"));
    for (const char *name : users_files)
        EXPECT_EQ(read_file(game / name), bytes{'u'}) << name;
    EXPECT_TRUE(fs::is_directory(game / "bmp" / "old.partial.d"));
    EXPECT_TRUE(fs::is_directory(game / "bmp" / "00006.partial.bmp"));
    EXPECT_TRUE(fs::is_symlink(game / "png" / "link.partial.png"));
    EXPECT_EQ(read_file(elsewhere / "target"), bytes{'t'});
    EXPECT_EQ(read_file(game / "png" / "00000.png"), (bytes{'p', 'n', 'g'}));
}

// Memory that runs short for one of the run's buffers ends that conversion quietly; the
// other still runs and the exit status stays 0.
TEST(hostile_archive, a_buffer_that_cannot_be_had_ends_its_conversion_quietly)
{
#ifndef REFUSE_MALLOC_PATH
    GTEST_SKIP() << "the sanitizer's allocator cannot be preloaded over";
#else
    // One buffer to refuse, found by its exact byte size; the name serves failure messages alone.
    // The sizes must match what the program asks for. If a size goes stale, nothing is refused,
    // both conversions succeed and the expectation of an empty folder fails.
    struct refusal {
        const char *buffer;
        std::size_t size;
        bool images_converted, pngs_split;
    };
    // The first two buffers belong to the image conversion and the third to the PNG split, so each
    // case leaves the other conversion's file in place.
    const refusal cases[] = {
        {"colour table", 65536 * sizeof(int), false, true},
        {"pixel block", 2 * 65536, false, true},
        {"copy block", 1 << 20, true, false},
    };
    for (const refusal &c : cases) {
        game_dir game;

        run_result run = run_unpacker_with(game.path(), {"LD_PRELOAD=" REFUSE_MALLOC_PATH,
                                                          "REFUSE_MALLOC_SIZE=" + std::to_string(c.size)});

        EXPECT_EQ(run.exit_status, 0) << c.buffer << ": " << run.errors;
        EXPECT_EQ(run.output, "") << c.buffer;
        EXPECT_EQ(all_files(game / "bmp"),
                  c.images_converted ? std::vector<std::string>{"00000.bmp"} : std::vector<std::string>{})
            << c.buffer;
        EXPECT_EQ(all_files(game / "png"),
                  c.pngs_split ? std::vector<std::string>{"00000.png"} : std::vector<std::string>{})
            << c.buffer;
    }
#endif
}

// A failing disk: each read of a run fails in turn. What the run writes is right, or is
// not written: a read that fails is no picture of zeros.
TEST(hostile_archive, a_read_that_fails_leaves_its_file_unwritten)
{
#ifndef FAIL_CALLS_PATH
    GTEST_SKIP() << "the sanitizer build has no file call shim";
#else
    // Three stages: an undisturbed run gives the expected tree, a second run counts the read
    // calls, then one run per count makes the nth read fail.
    game_dir whole;
    ASSERT_EQ(run_unpacker(whole.path()).exit_status, 0);
    const tree expected = snapshot(whole.path());
    game_dir counting;
    // Kept apart from the game folder, so the counts file does not land among the program's own
    // files.
    scratch_dir counts_dir;
    ASSERT_EQ(run_unpacker_with(counting.path(), {"LD_PRELOAD=" FAIL_CALLS_PATH,
                                                  "FAIL_COUNTS=" + (counts_dir / "counts").string()})
                  .exit_status,
              0);
    const long reads = call_counts(counts_dir / "counts")["read"];
    // With a count of zero the loop below would not run and would prove nothing.
    ASSERT_GT(reads, 0);
    int unwritten = 0;
    for (long n = 1; n <= reads; ++n) {
        std::string what = "read " + std::to_string(n) + " of " + std::to_string(reads);
        game_dir game;
        run_result run =
            run_unpacker_with(game.path(), {"LD_PRELOAD=" FAIL_CALLS_PATH, "FAIL_CALL=read:" + std::to_string(n)});
        EXPECT_EQ(run.exit_status, 0) << what;
        tree after = snapshot(game.path());
        // Files may be missing from the tree, but one that is there must match the undisturbed run
        // byte for byte.
        for (const auto &[name, content] : after)
            EXPECT_TRUE(expected.count(name) && expected.at(name) == content) << what << ": " << name;
        EXPECT_EQ(partial_names(after), std::vector<std::string>{}) << what;
        // Adds one when the run left fewer files than the undisturbed one. The final check needs
        // at least one such run; otherwise a shim that failed nothing would pass unnoticed.
        unwritten += after.size() < expected.size();
    }
    EXPECT_GT(unwritten, 0) << "no failed read left a file unwritten";
#endif
}

// Number 00000 is one this run wants to write, unlike the folder in the leftovers test. The C
// function remove() deletes empty folders as well as files on POSIX systems, so being empty does
// not protect these.
TEST(hostile_archive, an_empty_folder_at_a_partial_name_is_left_alone)
{
    game_dir game;
    fs::create_directory(game / "bmp" / "00000.partial.bmp");
    fs::create_directory(game / "png" / "00000.partial.png");

    run_result run = run_unpacker(game.path());

    EXPECT_EQ(run.exit_status, 0);
    EXPECT_TRUE(fs::is_directory(game / "bmp" / "00000.partial.bmp"));
    EXPECT_TRUE(fs::is_directory(game / "png" / "00000.partial.png"));
}

class extreme_values : public ::testing::TestWithParam<extreme_case> {};

// Every case also holds a plain record after the extreme ones, which must still convert.
TEST_P(extreme_values, are_skipped_or_bounded_and_the_run_goes_on)
{
    const extreme_case &c = GetParam();
    game_dir game;
    // Only the two indexes are replaced; the data files stay the small ones from game_dir.
    write_file(game / "gx00.idx", c.image_index);
    write_file(game / "pnglib.idx", c.png_index);

    run_result run = run_unpacker(game.path());

    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.output, "");
    // The bmp names come first and the png names after them, so the files list of a case has to
    // follow that order.
    std::vector<std::string> files = all_files(game / "bmp"), pngs = all_files(game / "png");
    files.insert(files.end(), pngs.begin(), pngs.end());
    EXPECT_EQ(files, c.files);
}

// The case name becomes part of the test name, so it must be unique and hold just letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(cases, extreme_values, ::testing::ValuesIn(extreme_cases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(hostile_archive, a_full_disk_leaves_no_broken_file_and_keeps_earlier_ones)
{
    game_dir game;
    // Declared after game, so the disks are destroyed before the folder they are mounted in.
    small_disk bmp_disk(game / "bmp"), png_disk(game / "png");
    if (!bmp_disk.mounted() || !png_disk.mounted())
        GTEST_SKIP() << "needs root to mount a small tmpfs";
    // First run: three small files of each kind.
    write_file(game / "gx00.idx", le32s({1, 1, 0, 1, 1, 0, 1, 1, 0}));
    write_file(game / "pnglib.idx", le32s({1, 2, 3}));
    // Each entry runs from its offset to the next one, and the last to the end of the data.
    // Offsets 1, 2, 3 therefore give "a", "b" and "cd".
    write_file(game / "pnglib.dat", bytes{0, 'a', 'b', 'c', 'd'});
    ASSERT_EQ(run_unpacker(game.path()).exit_status, 0);
    bytes first_bmp = read_file(game / "bmp" / "00001.bmp");
    // 54 bytes of header plus one 3-byte pixel, padded to a 4-byte row.
    ASSERT_EQ(first_bmp.size(), 58u);

    // Second run: the middle entries no longer fit on the 64 KiB disk, the others do.
    write_file(game / "gx00.idx", le32s({100, 100, 0, 200, 100, 0, 1, 1, 2}));
    write_file(game / "gx00.dat", bytes(40000, 0x1F));
    // The entries are 19,999, 80,000 and 2 bytes long, so the middle one is too big even for an
    // empty disk.
    write_file(game / "pnglib.idx", le32s({1, 20000, 100000}));
    write_file(game / "pnglib.dat", bytes(100002, 'z'));
    run_result run = run_unpacker(game.path());

    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(all_files(game / "bmp"),
              (std::vector<std::string>{"00000.bmp", "00001.bmp", "00002.bmp"}));
    EXPECT_EQ(fs::file_size(game / "bmp" / "00000.bmp"), 54u + 300 * 100);
    EXPECT_EQ(read_file(game / "bmp" / "00001.bmp"), first_bmp);
    EXPECT_EQ(read_file(game / "png" / "00000.png"), bytes(19999, 'z'));
    EXPECT_EQ(read_file(game / "png" / "00001.png"), bytes{'b'});
    // The first run left "cd" here, so "zz" proves that the second run went on past the entry that
    // did not fit.
    EXPECT_EQ(read_file(game / "png" / "00002.png"), (bytes{'z', 'z'}));
    EXPECT_FALSE(has_partial_files(game.path()));
}

// Allegro's writer reports success for some files the disk cuts off: on an empty 64 KiB
// disk, a 100 x 220 picture (66,054 bytes) stops at 65,536 bytes without a word.
TEST(hostile_archive, a_picture_cut_off_by_the_disk_is_not_kept)
{
    game_dir game;
    small_disk bmp_disk(game / "bmp");
    if (!bmp_disk.mounted())
        GTEST_SKIP() << "needs root to mount a small tmpfs";
    write_file(game / "gx00.idx", le32s({100, 220, 0}));

    run_result run = run_unpacker(game.path());

    EXPECT_EQ(run.exit_status, 0);
    // Neither the cut-off picture nor its partial file may remain.
    EXPECT_TRUE(all_files(game / "bmp").empty());
}

} // namespace
