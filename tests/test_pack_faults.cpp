// pack_assets when the system fails it: every file call of a run failing in turn (a
// preloaded shim fails the Nth open, read, seek, write, close or rename), and a full disk
// at every size short of what the output needs. Each run must exit 1 with one line naming
// a file and leave the game folder exactly as it was, or exit 0 with the right files.
#include "fixture.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>

namespace {

const char *const archive_names[] = {"gx00.idx", "gx00.dat", "pnglib.idx", "pnglib.dat"};
const bytes png_signature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

bytes words_of(std::size_t count, unsigned seed)
{
    bytes out;
    for (std::size_t n = 0; n < count; ++n) {
        auto word = std::uint16_t(n * 40503u + seed * 977u);
        out.insert(out.end(), {std::uint8_t(word), std::uint8_t(word >> 8)});
    }
    return out;
}

std::vector<std::uint16_t> as_words(const bytes &data)
{
    std::vector<std::uint16_t> words;
    for (std::size_t n = 0; n + 1 < data.size(); n += 2)
        words.push_back(std::uint16_t(data[n] | data[n + 1] << 8));
    return words;
}

// A game folder, unpacked, packed once into repacked/ with no edit, then edited: picture 0
// redrawn (it goes in place), picture 4 added, PNG file 2 replaced by a longer one (the
// entries from it on are laid out again). The archives are some tens of kilobytes, so
// that a small disk fills at many sizes.
struct edited_game {
    scratch_dir dir;
    fs::path path() const { return dir.path(); }
    fs::path operator/(const std::string &name) const { return dir / name; }

    edited_game()
    {
        write_file(dir / "gx00.idx", le32s({100, 100, 0, 0, 0, 0, 50, 40, 20000}));
        write_file(dir / "gx00.dat", words_of(12000, 1));
        write_file(dir / "pnglib.idx", le32s({1, 0, 10001, 25001}));
        bytes png_data(30001, 0);
        for (std::size_t n = 1; n < png_data.size(); ++n)
            png_data[n] = std::uint8_t(n * 7);
        write_file(dir / "pnglib.dat", png_data);
        fs::create_directory(dir / "bmp");
        fs::create_directory(dir / "png");
        EXPECT_EQ(run_unpacker(dir.path()).exit_status, 0);
        run_result first = run_packer(dir.path());
        EXPECT_EQ(first.exit_status, 0) << first.errors;

        write_file(dir / "bmp" / "00000.bmp", bmp_of_words(100, 100, as_words(words_of(10000, 2))));
        write_file(dir / "bmp" / "00004.bmp", bmp_of_words(10, 10, as_words(words_of(100, 3))));
        write_file(dir / "png" / "00002.png", png_signature + bytes(20000, 'n'));
    }
};

// The files packing the edited game gives, and (as a check of them that does not rest
// on the packer) what unpacking them gives: the edited pictures.
tree packed_without_faults(const edited_game &game, const std::vector<std::string> &args = {})
{
    scratch_dir copy;
    fs::copy(game.path(), copy.path(), fs::copy_options::recursive);
    run_result pack = run_packer(copy.path(), args);
    EXPECT_EQ(pack.exit_status, 0) << pack.errors;
    fs::path again = copy / "repacked";
    fs::create_directory(again / "bmp");
    fs::create_directory(again / "png");
    EXPECT_EQ(run_unpacker(again).exit_status, 0);
    for (const char *picture : {"bmp/00000.bmp", "bmp/00002.bmp", "bmp/00004.bmp", "png/00000.png", "png/00002.png",
                                "png/00003.png"})
        EXPECT_EQ(read_file(again / picture), read_file(game / picture)) << picture;
    fs::remove_all(again / "bmp");
    fs::remove_all(again / "png");
    return snapshot(copy.path());
}

// A failure is one line that names a file of the game folder, or the output folder.
void expect_named_failure(const run_result &run, const std::string &what)
{
    EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << what << ": " << run.errors;
    EXPECT_EQ(run.errors.rfind("pack_assets: ", 0), 0u) << what << ": " << run.errors;
    bool names_one = false;
    for (const char *name : {"gx00.", "pnglib.", "bmp/", "png/", "the folder repacked"})
        names_one |= run.errors.find(name) != std::string::npos;
    EXPECT_TRUE(names_one) << what << ": " << run.errors;
}

#ifdef FAIL_CALLS_PATH

// Runs the packer on a copy of the game with a setting of the shim.
run_result pack_copy(const edited_game &game, const scratch_dir &copy, std::vector<std::string> settings,
                     const std::vector<std::string> &args)
{
    fs::copy(game.path(), copy.path(), fs::copy_options::recursive);
    settings.push_back("LD_PRELOAD=" FAIL_CALLS_PATH);
    return run_program(PACK_ASSETS_PATH, copy.path(), args, settings);
}

// A fresh layout also reads back what it wrote, to store a picture that is the same as an
// earlier one once: picture 5 is picture 4 again. (Its PNG files are made PNG files, which
// a fresh layout would warn of otherwise.)
// With reads_short, only reads fail, each coming up short without an error, as when the
// file shrinks while it is read.
void fail_every_call_in_turn(bool links_refused, bool fresh = false, bool reads_short = false)
{
    edited_game game;
    std::vector<std::string> args;
    if (fresh) {
        args = {"--fresh"};
        fs::copy_file(game / "bmp" / "00004.bmp", game / "bmp" / "00005.bmp");
        for (const char *name : {"png/00000.png", "png/00003.png"})
            write_file(game / name, png_signature + read_file(game / name));
    }
    tree before = snapshot(game.path()), expected = packed_without_faults(game, args);
    std::vector<std::string> common = {};
    if (links_refused)
        common.push_back("FAIL_LINKS=1");
    if (reads_short)
        common.push_back("FAIL_SHORT=1");
    const std::string reason = reads_short ? "it changed while it was read" : std::strerror(EIO);
    scratch_dir counting, counts_dir;
    std::vector<std::string> settings = common;
    settings.push_back("FAIL_COUNTS=" + (counts_dir / "counts").string());
    ASSERT_EQ(pack_copy(game, counting, settings, args).exit_status, 0);
    std::map<std::string, long> counts = call_counts(counts_dir / "counts");
    ASSERT_GT(counts["read"], 0);

    std::ostringstream report;
    for (const auto &[kind, total] : counts) {
        if ((reads_short && kind != "read") || kind == "any")
            continue;
        int failed = 0, packed = 0;
        for (long n = 1; n <= total; ++n) {
            std::string what = kind + " " + std::to_string(n) + " of " + std::to_string(total);
            scratch_dir copy;
            settings = common;
            settings.push_back("FAIL_CALL=" + kind + ":" + std::to_string(n));
            settings.push_back("FAIL_UNCLOSED=" + (counts_dir / "unclosed").string());
            run_result run = pack_copy(game, copy, settings, args);
            tree after = snapshot(copy.path());
            // On Windows a file left open could not be removed.
            EXPECT_EQ(unclosed_files(counts_dir / "unclosed"), 0) << what << ": files left open";
            // What a failed sync did not write to the disk is never counted on.
            if (kind == "sync") {
                EXPECT_EQ(run.exit_status, 1) << what << ": " << run.errors;
            }
            if (run.exit_status == 1) {
                ++failed;
                expect_named_failure(run, what);
                // The failed call's own reason, not a later symptom of it.
                EXPECT_NE(run.errors.find(reason), std::string::npos) << what << ": " << run.errors;
                EXPECT_EQ(after, before) << what << ": " << run.errors;
                // One failed call: whatever was moved aside was put back, and only that is said.
                EXPECT_EQ(run.errors.find("put back"), std::string::npos) << what << ": " << run.errors;
                if (kind == "rename") {
                    const std::string end = "; nothing in repacked was replaced\n";
                    EXPECT_EQ(run.errors.rfind(end), run.errors.size() - end.size()) << what << ": " << run.errors;
                }
            } else {
                ++packed;
                EXPECT_EQ(run.exit_status, 0) << what << ": " << run.errors;
                // An old file that could not be removed once all were replaced is named,
                // and left for the next run.
                for (const std::string &name : partial_names(after)) {
                    EXPECT_EQ(kind, "unlink") << what << ": " << name;
                    EXPECT_EQ(run.errors, "pack_assets: warning: cannot remove " + name + " (" + std::strerror(EIO) +
                                              "); the next run of pack_assets removes it\n")
                        << what;
                    after.erase(name);
                }
                EXPECT_EQ(after, expected) << what;
            }
            EXPECT_EQ(partial_names(snapshot(copy.path())).size(), run.errors.find("warning") != std::string::npos)
                << what;
        }
        report << " " << kind << " " << total << " (" << failed << " exit 1, " << packed << " exit 0)";
    }
    std::cout << (reads_short ? "reads short in turn" : "calls failed in turn") << (fresh ? ", fresh layout" : "") << (links_refused ? ", links refused:" : ":")
              << report.str() << "\n";
}

// The calls of a pack of the game on a copy of it, as the shim traces them.
std::vector<std::string> traced_calls(const edited_game &game, const scratch_dir &copy)
{
    scratch_dir trace_dir;
    EXPECT_EQ(pack_copy(game, copy, {"FAIL_TRACE=" + (trace_dir / "trace").string()}, {}).exit_status, 0);
    std::vector<std::string> calls;
    std::ifstream in(trace_dir / "trace");
    for (std::string line; std::getline(in, line);)
        calls.push_back(line);
    return calls;
}

// "repacked/gx00.partial.idx" for "gx00.idx".
std::string partial_in_repacked(const std::string &name)
{
    return "repacked/" + std::string(name).insert(name.find('.'), ".partial");
}

// A pack into a folder that holds an earlier one moves the old files aside and writes that
// to the disk before any new file takes a name: else a power cut could keep a new file's
// rename and lose the old one's move aside, and with it the old file.
TEST(pack_faults, the_moves_aside_are_on_the_disk_before_the_new_files_take_their_names)
{
    edited_game game;
    scratch_dir copy;
    std::vector<std::string> calls = traced_calls(game, copy);
    const std::string folder_synced = "sync " + fs::canonical(copy / "repacked").string();
    std::size_t last_aside = 0, first_in = calls.size(), synced_between = 0;
    for (std::size_t i = 0; i < calls.size(); ++i)
        for (const char *name : archive_names) {
            std::string final = "repacked/" + std::string(name);
            if (calls[i] == "rename " + final + " " + final + ".partial.old")
                last_aside = std::max(last_aside, i);
            if (calls[i] == "rename " + partial_in_repacked(name) + " " + final)
                first_in = std::min(first_in, i);
        }
    ASSERT_GT(last_aside, 0u);
    ASSERT_LT(first_in, calls.size());
    for (std::size_t i = last_aside; i < first_in; ++i)
        synced_between += calls[i] == folder_synced;
    EXPECT_GT(synced_between, 0u);
}

// The new files' names are on the disk before the old files aside are removed: else a
// power cut could keep a removal and lose the rename that replaced it, and with them
// both the old file and the new.
TEST(pack_faults, the_new_names_are_on_the_disk_before_the_old_files_go)
{
    edited_game game;
    scratch_dir copy;
    std::vector<std::string> calls = traced_calls(game, copy);
    const std::string folder_synced = "sync " + fs::canonical(copy / "repacked").string();
    std::size_t last_in = 0, first_gone = calls.size(), synced_between = 0;
    for (std::size_t i = 0; i < calls.size(); ++i)
        for (const char *name : archive_names) {
            std::string final = "repacked/" + std::string(name);
            if (calls[i] == "rename " + partial_in_repacked(name) + " " + final)
                last_in = std::max(last_in, i);
            if (calls[i] == "unlink " + final + ".partial.old")
                first_gone = std::min(first_gone, i);
        }
    ASSERT_GT(last_in, 0u);
    ASSERT_LT(first_gone, calls.size());
    for (std::size_t i = last_in; i < first_gone; ++i)
        synced_between += calls[i] == folder_synced;
    EXPECT_GT(synced_between, 0u);
}

// Renames failing from the Nth on, as when the disk goes read-only half-way: the files
// moved aside may not all go back. The message then names each that could not, and where
// it lies, holding its old bytes; every other file is as it was.
TEST(pack_faults, renames_failing_from_one_on_say_what_could_not_be_put_back)
{
    edited_game game;
    tree before = snapshot(game.path());
    scratch_dir counting, counts_dir;
    ASSERT_EQ(pack_copy(game, counting, {"FAIL_COUNTS=" + (counts_dir / "counts").string()}, {}).exit_status, 0);
    long renames = call_counts(counts_dir / "counts")["rename"];
    int stranded = 0;
    for (long n = 1; n <= renames; ++n) {
        std::string what = "renames from " + std::to_string(n);
        scratch_dir copy;
        run_result run = pack_copy(game, copy, {"FAIL_CALL=rename:" + std::to_string(n), "FAIL_ONWARD=1"}, {});
        tree after = snapshot(copy.path());
        EXPECT_EQ(run.exit_status, 1) << what;
        for (const char *name : archive_names) {
            std::string final = "repacked/" + std::string(name), aside = final + ".partial.old";
            bool said = run.errors.find(final + " could not be put back") != std::string::npos;
            stranded += said;
            if (said) {
                EXPECT_NE(run.errors.find("it is " + aside), std::string::npos) << what << ": " << run.errors;
                EXPECT_EQ(after[aside], before[final]) << what << ": " << name;
            } else {
                EXPECT_EQ(after[final], before[final]) << what << ": " << name << ": " << run.errors;
            }
        }
    }
    EXPECT_GT(stranded, 0) << "no run left a file aside";
}

// An output folder that holds some of the four files but not all: the new files that
// took a free name before the Nth rename failed are removed again, and those that
// replaced one give way to it. At each N the folder is exactly as it was.
TEST(pack_faults, a_rename_failing_in_a_folder_holding_some_of_the_files_changes_nothing)
{
    const std::vector<const char *> cases[] = {
        {},
        {"pnglib.dat"},
        {"gx00.dat", "pnglib.dat"},
        {"gx00.idx", "gx00.dat", "pnglib.idx"},
        {"gx00.dat", "pnglib.idx", "pnglib.dat"},
    };
    for (const std::vector<const char *> &held : cases) {
        edited_game game;
        for (const char *name : archive_names)
            if (std::find(held.begin(), held.end(), std::string(name)) == held.end())
                fs::remove(game / "repacked" / name);
        tree before = snapshot(game.path());
        std::string which = "holding";
        for (const char *name : held)
            which += std::string(" ") + name;
        scratch_dir counting, counts_dir;
        ASSERT_EQ(pack_copy(game, counting, {"FAIL_COUNTS=" + (counts_dir / "counts").string()}, {}).exit_status, 0);
        long renames = call_counts(counts_dir / "counts")["rename"];
        // Each file held is moved aside, and each of the four takes its name.
        ASSERT_EQ(renames, long(held.size()) + 4) << which;
        for (long n = 1; n <= renames; ++n) {
            std::string what = which + ", rename " + std::to_string(n);
            scratch_dir copy;

            run_result run = pack_copy(game, copy, {"FAIL_CALL=rename:" + std::to_string(n)}, {});

            EXPECT_EQ(run.exit_status, 1) << what;
            const std::string end = "; nothing in repacked was replaced\n";
            EXPECT_EQ(run.errors.rfind(end), run.errors.size() - end.size()) << what << ": " << run.errors;
            EXPECT_EQ(snapshot(copy.path()), before) << what << ": " << run.errors;
        }
    }
}

// Renames failing from the Nth on strand old files aside, in a folder that holds some of
// the four files or all: the next run puts them back before it packs, whatever names the
// failed run's new files took, and so ends as it would have without the failed run.
TEST(pack_faults, the_run_after_renames_failed_from_one_on_puts_the_old_files_back)
{
    const std::vector<const char *> cases[] = {
        {"gx00.dat"},
        {"gx00.idx", "gx00.dat", "pnglib.idx"},
        {"gx00.idx", "gx00.dat", "pnglib.idx", "pnglib.dat"},
    };
    for (const std::vector<const char *> &held : cases) {
        edited_game game;
        for (const char *name : archive_names)
            if (std::find(held.begin(), held.end(), std::string(name)) == held.end())
                fs::remove(game / "repacked" / name);
        tree expected = packed_without_faults(game);
        std::string which = "holding";
        for (const char *name : held)
            which += std::string(" ") + name;
        for (long n = 1; n <= long(held.size()) + 4; ++n) {
            std::string what = which + ", renames from " + std::to_string(n);
            scratch_dir copy;
            run_result failed = pack_copy(game, copy, {"FAIL_CALL=rename:" + std::to_string(n), "FAIL_ONWARD=1"}, {});

            run_result next = run_packer(copy.path());

            EXPECT_EQ(failed.exit_status, 1) << what;
            EXPECT_EQ(next.exit_status, 0) << what << ": " << next.errors;
            EXPECT_EQ(snapshot(copy.path()), expected) << what << ": " << failed.errors;
        }
    }
}

// A folder to pack into that cannot be locked (its open for the lock fails) is refused,
// whether it was there or this run made it, and then removed again.
TEST(pack_faults, a_folder_to_pack_into_that_cannot_be_locked_is_refused)
{
    for (const std::string folder : {"repacked", "new/out"}) {
        edited_game game;
        tree before = snapshot(game.path());
        scratch_dir tracing, trace_dir;
        ASSERT_EQ(pack_copy(game, tracing, {"FAIL_TRACE=" + (trace_dir / "trace").string()}, {folder}).exit_status, 0);
        std::ifstream in(trace_dir / "trace");
        long opens = 0, lock = 0;
        for (std::string line; std::getline(in, line) && lock == 0;) {
            opens += line.rfind("open ", 0) == 0;
            if (line == "open " + folder + "/")
                lock = opens;
        }
        ASSERT_GT(lock, 0) << folder;
        scratch_dir copy;

        run_result run = pack_copy(game, copy, {"FAIL_CALL=open:" + std::to_string(lock)}, {folder});

        EXPECT_EQ(run.exit_status, 1) << folder;
        EXPECT_EQ(run.errors, "pack_assets: cannot lock the folder " + folder + ": Input/output error; nothing was "
                              "changed\n");
        EXPECT_EQ(snapshot(copy.path()), before) << folder;
    }
}

// An old file aside that another program removed before the run removes it is no
// trouble: the pack is whole, and says nothing of it.
TEST(pack_faults, an_old_file_aside_that_is_gone_already_is_not_warned_of)
{
    edited_game game;
    tree expected = packed_without_faults(game);
    scratch_dir tracing;
    std::vector<std::string> calls = traced_calls(game, tracing);
    long unlinks = 0, first_aside = 0;
    for (const std::string &line : calls) {
        unlinks += line.rfind("unlink ", 0) == 0;
        if (first_aside == 0 && line == "unlink repacked/gx00.idx.partial.old")
            first_aside = unlinks;
    }
    ASSERT_GT(first_aside, 0);
    scratch_dir copy;
    fs::copy(game.path(), copy.path(), fs::copy_options::recursive);

    held_run held(copy.path(), {}, "unlink:" + std::to_string(first_aside));
    ASSERT_TRUE(held.held());
    fs::remove(copy / "repacked" / "gx00.idx.partial.old");
    run_result run = held.release();

    EXPECT_EQ(run.exit_status, 0) << run.errors;
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(snapshot(copy.path()), expected);
}

// A name to replace whose status the disk cannot give is named with the system's reason
// (it is not taken for something other than a file), and nothing is replaced.
TEST(pack_faults, a_name_whose_status_cannot_be_had_is_named_and_nothing_is_replaced)
{
    edited_game game;
    tree before = snapshot(game.path());
    scratch_dir copy;

    run_result run = pack_copy(game, copy, {"FAIL_STAT=repacked/gx00.dat"}, {});

    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.errors, "pack_assets: cannot replace repacked/gx00.dat: Input/output error; nothing in repacked was "
                          "replaced\n");
    EXPECT_EQ(snapshot(copy.path()), before);
}

// Where links are refused a backup is a copy, checked against the file it copies: a file
// that another program shortens between the copy and the check is caught, and nothing is
// replaced. The run is held just before the check opens the file again, its second open.
TEST(pack_faults, a_file_shortened_before_its_backup_copy_is_checked_is_caught)
{
    edited_game game;
    scratch_dir tracing, trace_dir;
    ASSERT_EQ(pack_copy(game, tracing, {"FAIL_LINKS=1", "FAIL_TRACE=" + (trace_dir / "trace").string()}, {}).exit_status,
              0);
    std::vector<long> opens_of_the_file;
    std::ifstream in(trace_dir / "trace");
    long opens = 0;
    for (std::string line; std::getline(in, line);) {
        opens += line.rfind("open ", 0) == 0;
        if (line == "open repacked/gx00.idx")
            opens_of_the_file.push_back(opens);
    }
    ASSERT_GE(opens_of_the_file.size(), 2u);
    fs::path file = game / "repacked" / "gx00.idx";
    bytes whole = read_file(file), shortened(whole.begin(), whole.begin() + std::ptrdiff_t(whole.size() / 2));
    tree expected = snapshot(game.path());
    expected["repacked/gx00.idx"] = shortened;

    held_run held(game.path(), {}, "open:" + std::to_string(opens_of_the_file[1]), {"FAIL_LINKS=1"});
    ASSERT_TRUE(held.held());
    write_file(file, shortened);
    run_result result = held.release();

    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.errors, "pack_assets: cannot keep repacked/gx00.idx as gx00.idx.bak (the copy of "
                             "repacked/gx00.idx in repacked/gx00.idx.partial.bak differs from it); nothing in "
                             "repacked was replaced\n");
    EXPECT_EQ(snapshot(game.path()), expected);
}

TEST(pack_faults, every_file_call_failing_in_turn_fails_named_or_packs_right)
{
    fail_every_call_in_turn(false);
}

// Where links are refused (a FAT drive) the backups are copies, with calls of their own.
TEST(pack_faults, every_file_call_failing_in_turn_where_links_are_refused)
{
    fail_every_call_in_turn(true);
}

TEST(pack_faults, every_file_call_of_a_fresh_layout_failing_in_turn)
{
    fail_every_call_in_turn(false, true);
}

TEST(pack_faults, every_read_coming_up_short_in_turn)
{
    fail_every_call_in_turn(false, false, true);
    fail_every_call_in_turn(false, true, true);
}

// New words of a picture may end at the largest offset a record holds. Two records read
// past the end of a 3-byte gx00.dat up to 4 bytes short of it, so the 2 x 1 picture
// redrawn for record 0 goes there, and one of 3 x 1 would end past it and is refused.
// (The output folder is a small disk: the zeros up to there are not written out.)
TEST(pack_faults, new_words_end_up_to_the_largest_offset)
{
    const std::int64_t largest = 2147483647, first_run = 715827882, second_run = 357913938;
    const std::pair<int, std::string> cases[] = {
        {2, "pack_assets: cannot write repacked/gx00.partial.dat: No space left on device\n"},
        {3, "pack_assets: the images need more than 2147483647 bytes of pixel data\n"},
    };
    ASSERT_EQ(3 + 2 * (first_run + second_run) + 4, largest);
    for (const auto &[width, errors] : cases) {
        scratch_dir game;
        write_file(game / "gx00.idx", le32s({1, 1, 0, first_run, 1, 3, second_run, 1, 3 + 2 * first_run}));
        write_file(game / "gx00.dat", {0, 0xF8, 0});
        fs::create_directories(game / "bmp");
        fs::create_directories(game / "repacked");
        write_file(game / "bmp" / "00000.bmp", bmp_file(width, 1, 24, std::vector<rgb>(std::size_t(width), {0, 0, 255})));
        small_disk disk(game / "repacked", 1 << 20);
        if (!disk.mounted())
            GTEST_SKIP() << "needs root to mount a small tmpfs";
        std::vector<std::string> before = all_files(game.path());

        run_result run = run_program(PACK_ASSETS_PATH, game.path(), {}, {});

        EXPECT_EQ(run.exit_status, 1) << width;
        EXPECT_EQ(run.errors, errors) << width;
        EXPECT_EQ(all_files(game.path()), before) << width;
    }
}

// On the game's layout, the entries laid out anew may start up to the largest offset a slot
// holds: a changed entry 0, a hole, a kept entry 2 of 1,000 bytes, then an added entry 3,
// which starts at 1 + the size of the new file 0 + 1,000. One byte more is refused before
// anything is written. (The new file 0 is sparse, and the first write fails, so that 2 GiB
// is not written out.)
void pack_with_last_entry_at(std::int64_t last_start, const std::string &errors, bool first_write_fails)
{
    scratch_dir game;
    write_file(game / "pnglib.idx", le32s({1, 0, 9}));
    write_file(game / "pnglib.dat", bytes(1009, 'd'));
    fs::create_directory(game / "png");
    write_file(game / "png" / "00000.png", png_signature);
    fs::resize_file(game / "png" / "00000.png", std::uintmax_t(last_start - 1 - 1000));
    write_file(game / "png" / "00003.png", png_signature + bytes(92, 'n'));
    std::vector<std::string> before = all_files(game.path());
    scratch_dir counts_dir;
    std::vector<std::string> settings;
#ifdef FAIL_CALLS_PATH
    settings = {"LD_PRELOAD=" FAIL_CALLS_PATH, "FAIL_COUNTS=" + (counts_dir / "counts").string()};
    if (first_write_fails)
        settings.push_back("FAIL_CALL=write:1");
#endif

    run_result run = run_program(PACK_ASSETS_PATH, game.path(), {}, settings);

    EXPECT_EQ(run.exit_status, 1) << last_start;
    EXPECT_EQ(run.errors, errors) << last_start;
    EXPECT_EQ(all_files(game.path()), before) << last_start;
#ifdef FAIL_CALLS_PATH
    if (!first_write_fails) {
        EXPECT_EQ(call_counts(counts_dir / "counts")["write"], 0) << "refused only after writing";
    }
#endif
}

TEST(pack_faults, entries_on_the_games_layout_start_up_to_the_largest_offset)
{
    const std::int64_t largest = 2147483647;
    pack_with_last_entry_at(largest + 1, "pack_assets: the PNG library needs more than 2147483647 bytes of data\n", false);
#ifdef FAIL_CALLS_PATH
    pack_with_last_entry_at(largest, "pack_assets: cannot write repacked/pnglib.partial.dat: Input/output error\n", true);
#endif
}

// PNG files of a fresh layout may fill the data up to the largest size a slot allows, a
// spare byte first; a byte more is refused before anything is written. (The files are
// sparse, and the first write fails, so that 2 GiB is not written out.)
TEST(pack_faults, png_files_fill_a_fresh_layout_up_to_the_largest_offset)
{
    const std::int64_t largest = 2147483647;
    const std::pair<std::int64_t, const char *> cases[] = {
        {largest - 1, "pack_assets: cannot write repacked/pnglib.partial.dat: Input/output error\n"},
        {largest, "pack_assets: the PNG files need more than 2147483647 bytes of data\n"},
    };
    for (const auto &[size, errors] : cases) {
        scratch_dir game;
        fs::create_directory(game / "png");
        write_file(game / "png" / "00000.png", png_signature);
        fs::resize_file(game / "png" / "00000.png", std::uintmax_t(size));
        std::vector<std::string> before = all_files(game.path());

        run_result run = run_program(PACK_ASSETS_PATH, game.path(), {}, {"LD_PRELOAD=" FAIL_CALLS_PATH, "FAIL_CALL=write:1"});

        EXPECT_EQ(run.exit_status, 1) << size;
        EXPECT_EQ(run.errors, errors) << size;
        EXPECT_EQ(all_files(game.path()), before) << size;
    }
}

#endif

// A disk with room for two more folders: packing into a/b/c on it makes a and b, fails
// to make c, and removes b and a again.
TEST(pack_faults, folders_made_before_one_that_cannot_be_made_are_removed)
{
    edited_game game;
    fs::create_directory(game / "disk");
    small_disk disk(game / "disk", 64 * 1024, 3);
    if (!disk.mounted())
        GTEST_SKIP() << "needs root to mount a small tmpfs";
    tree before = snapshot(game.path());

    run_result run = run_packer(game.path(), {"disk/a/b/c"});

    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.errors, "pack_assets: cannot create the folder disk/a/b/c: No space left on device\n");
    EXPECT_EQ(snapshot(game.path()), before);
}

std::uint64_t in_pages(std::uint64_t size)
{
    return (size + 4095) / 4096 * 4096;
}

// The output folder on a small disk, at every size from one page up until the pack fits:
// empty, holding an earlier pack, and holding one where links are refused, so that the
// backups are copies that need room of their own. Every run short of room exits 1 named
// and leaves the folder as it was, the earlier files and backups untouched, no partial
// file; the first that fits packs the right files.
void fill_the_disk_at_every_size(bool earlier_pack, bool links_refused)
{
    edited_game game;
    tree expected = packed_without_faults(game);
    std::vector<std::string> settings;
#ifdef FAIL_CALLS_PATH
    if (links_refused)
        settings = {"LD_PRELOAD=" FAIL_CALLS_PATH, "FAIL_LINKS=1"};
#endif
    std::uint64_t earlier_size = 0, output_size = 0;
    for (const char *name : archive_names) {
        earlier_size += earlier_pack ? in_pages(fs::file_size(game / "repacked" / name)) : 0;
        output_size += in_pages(expected["repacked/" + std::string(name)]->size());
    }
    if (!earlier_pack)
        for (const char *name : archive_names)
            fs::remove(game / "repacked" / name);
    // Copies of the earlier files as backups take room; links do not.
    std::uint64_t needed = earlier_size + output_size + (earlier_pack && links_refused ? earlier_size : 0);
    if (!earlier_pack)
        expected = [&] { // the same files, with no backups
            tree files;
            for (const auto &[name, content] : expected)
                if (name.find(".bak") == std::string::npos)
                    files[name] = content;
            return files;
        }();

    std::vector<std::uint64_t> sizes;
    for (std::uint64_t size = std::max<std::uint64_t>(earlier_size, 4096);; size += 4096) {
        scratch_dir copy;
        fs::copy(game.path(), copy.path(), fs::copy_options::recursive);
        tree earlier = snapshot(copy / "repacked");
        for (const auto &[name, content] : earlier)
            fs::remove(copy / "repacked" / name);
        small_disk disk(copy / "repacked", size);
        if (!disk.mounted())
            GTEST_SKIP() << "needs root to mount a small tmpfs";
        for (const auto &[name, content] : earlier)
            write_file(copy / "repacked" / name, *content);
        tree before = snapshot(copy.path());

        run_result run = run_program(PACK_ASSETS_PATH, copy.path(), {}, settings);

        sizes.push_back(size);
        tree after = snapshot(copy.path());
        EXPECT_EQ(partial_names(after), std::vector<std::string>{}) << size;
        if (run.exit_status == 0) {
            EXPECT_EQ(after, expected) << size;
            EXPECT_LE(size, needed + 8192);
            break;
        }
        ASSERT_EQ(run.exit_status, 1) << size << ": " << run.errors;
        expect_named_failure(run, std::to_string(size) + " bytes");
        EXPECT_NE(run.errors.find("No space left on device"), std::string::npos) << run.errors;
        EXPECT_EQ(after, before) << size;
        ASSERT_LT(size, needed + 8192) << "still short of room";
    }
    std::cout << "disk sizes tried" << (earlier_pack ? ", holding an earlier pack" : ", empty")
              << (links_refused ? ", links refused" : "") << ": " << sizes.front() << " to " << sizes.back()
              << " bytes, " << sizes.size() - 1 << " short of room; the output needs " << needed << "\n";
}

TEST(pack_faults, a_full_disk_fails_named_and_changes_nothing_in_an_empty_folder)
{
    fill_the_disk_at_every_size(false, false);
}

TEST(pack_faults, a_full_disk_keeps_an_earlier_pack_and_its_backups)
{
    fill_the_disk_at_every_size(true, false);
}

#ifdef FAIL_CALLS_PATH
// A backup copied where links are refused is whole or absent: a truncated one never
// becomes the first backup.
TEST(pack_faults, a_full_disk_leaves_no_truncated_backup_where_links_are_refused)
{
    fill_the_disk_at_every_size(true, true);
}
#endif

// The game's folder with an edit and an output folder of its own making.
struct folder_case {
    const char *name;
    std::vector<std::string> folders; // made before the run
    std::vector<std::string> files;   // made before the run, empty
};

TEST(pack_faults, a_failed_commit_leaves_the_folder_as_it_was)
{
    const folder_case cases[] = {
        {"a_folder_at_a_final_name", {"repacked/pnglib.dat"}, {}},
        {"a_folder_at_a_final_name_with_a_backup", {"repacked/pnglib.dat"}, {"repacked/pnglib.dat.bak"}},
        {"a_folder_at_a_backup_name", {"repacked/gx00.dat.bak"}, {}},
    };
    for (const folder_case &c : cases) {
        edited_game game;
        fs::remove(game / "repacked" / "pnglib.dat");
        for (const std::string &folder : c.folders)
            fs::create_directories(game / folder);
        for (const std::string &file : c.files)
            write_file(game / file, {});
        tree before = snapshot(game.path());

        run_result run = run_packer(game.path());

        EXPECT_EQ(run.exit_status, 1) << c.name;
        expect_named_failure(run, c.name);
        EXPECT_NE(run.errors.find("nothing in repacked was replaced"), std::string::npos) << run.errors;
        EXPECT_EQ(snapshot(game.path()), before) << c.name;
    }
}

// A pack that fails removes the folders it made, all of them, and only those.
TEST(pack_faults, a_failed_pack_removes_every_folder_it_made)
{
    const folder_case cases[] = {{"none_there", {}, {}}, {"the_first_there", {"a"}, {}}, {"a_file_there", {"a"}, {"a/keep"}}};
    for (const folder_case &c : cases) {
        edited_game game;
        write_file(game / "bmp" / "00002.bmp", {'B', 'M', 0});
        for (const std::string &folder : c.folders)
            fs::create_directories(game / folder);
        for (const std::string &file : c.files)
            write_file(game / file, {});
        tree before = snapshot(game.path());

        run_result run = run_packer(game.path(), {"a/b/c/"});

        EXPECT_EQ(run.exit_status, 1) << c.name;
        EXPECT_EQ(snapshot(game.path()), before) << c.name;
    }
}

} // namespace
