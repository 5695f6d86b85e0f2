// What the two conversions do alike, each case run for both: the files of an earlier run
// are replaced, arguments change nothing, a missing output folder gets nothing, and an
// archive file that cannot be opened is named in one line, in run order.
#include "fixture.h"
#include "format_cases.h"

#include <gtest/gtest.h>

#include <map>

namespace {

// One archive on its own, with the single file that unpacking it must give.
struct conversion {
    const char *name, *folder;
    std::map<std::string, bytes> archive; // its two files
    std::string output;                  // the file it writes, in its folder
    bytes expected;
};

void PrintTo(const conversion &c, std::ostream *out) { *out << c.name; }

// Must stay above conversions, which copies it while being initialised: objects at namespace scope
// in one file are initialised in the order they are defined.
const bytes png_data = patterned(50);

// The image record reads width 1, height 1, offset 0, so the picture is the one word 0x07E0. The
// PNG index holds one offset, 10, so the file expected is png_data from byte 10 to its end,
// without the ten bytes before it.
const conversion conversions[] = {
    {"images", "bmp", {{"gx00.idx", le32s({1, 1, 0})}, {"gx00.dat", le16s({0x07E0})}}, "00000.bmp",
     bmp_of_words(1, 1, {0x07E0})},
    {"pngs", "png", {{"pnglib.idx", le32s({10})}, {"pnglib.dat", png_data}}, "00000.png",
     bytes(png_data.begin() + 10, png_data.end())},
};

class both_conversions : public ::testing::TestWithParam<conversion> {
protected:
    scratch_dir dir;
    // Writes only the row's own archive and output folder. The other archive is absent, so a plain
    // run also prints one line about its index.
    void SetUp() override
    {
        for (const auto &[name, content] : GetParam().archive)
            write_file(dir / name, content);
        fs::create_directory(dir / GetParam().folder);
    }
};

TEST_P(both_conversions, replace_the_files_of_an_earlier_run_and_ignore_arguments)
{
    const conversion &c = GetParam();
    fs::path output = dir / c.folder / c.output;
    // Longer than the file expected, so that writing over it without cutting it short would leave
    // a tail of x bytes and fail the comparison.
    write_file(output, bytes(500, 'x'));

    run_result first = run_unpacker(dir.path());
    // Read before the second run, which writes the same path; otherwise a wrong first result could
    // be hidden by a right second one.
    bytes after_first = read_file(output);
    // The arguments include one that looks like a help option and the name of a real folder;
    // neither may change the files or the output.
    run_result second = run_unpacker(dir.path(), {"--ignored", "-h", c.folder});

    EXPECT_EQ(after_first, c.expected);
    EXPECT_EQ(read_file(output), c.expected);
    for (const run_result &run : {first, second}) {
        EXPECT_EQ(run.exit_status, 0);
        // The other archive is missing: its index is reported, and that is all.
        EXPECT_EQ(run.output, c.folder == std::string("bmp") ? "Could not open pnglib.idx\n"
                                                             : "Could not open gx00.idx\n");
    }
}

TEST_P(both_conversions, write_nothing_without_their_output_folder)
{
    fs::remove(dir / GetParam().folder);
    // Fills in the other archive with empty files, so that all four open and no "Could not open"
    // line is printed. The empty output expected below then shows that a missing folder is passed
    // over in silence.
    for (const char *other : {"gx00.idx", "gx00.dat", "pnglib.idx", "pnglib.dat"})
        if (!fs::exists(dir / other))
            write_file(dir / other, {});

    run_result run = run_unpacker(dir.path());

    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.output, "");
    // The list takes in folders as well as files, so it also shows that the output folder was not
    // created anew.
    EXPECT_EQ(file_names(dir.path()), (std::vector<std::string>{"gx00.dat", "gx00.idx", "pnglib.dat", "pnglib.idx"}));
}

INSTANTIATE_TEST_SUITE_P(cases, both_conversions, ::testing::ValuesIn(conversions),
                         [](const auto &info) { return std::string(info.param.name); });

// A set of archive files, some left out, with the exact text the unpacker must print and the
// pictures it must still write.
struct unopened_case {
    const char *name;
    std::map<std::string, bytes> present;
    std::string output;
    std::vector<std::string> written = {}; // by the archive that opens
};

void PrintTo(const unopened_case &c, std::ostream *out) { *out << c.name; }

const std::map<std::string, bytes> plain_images = {{"gx00.idx", le32s({1, 1, 0})}, {"gx00.dat", le16s({0xFFFF})}};
const std::map<std::string, bytes> plain_pngs = {{"pnglib.idx", le32s({1})}, {"pnglib.dat", plain_png_data}};

// Takes files by value, so the shared plain_images and plain_pngs stay unchanged. insert() keeps
// the entry already there when a name is in both maps, so more can add files but not replace them.
std::map<std::string, bytes> with(std::map<std::string, bytes> files, const std::map<std::string, bytes> &more)
{
    files.insert(more.begin(), more.end());
    return files;
}

class unopened : public ::testing::TestWithParam<unopened_case> {};

TEST_P(unopened, archive_files_are_named_in_run_order_and_their_archive_writes_nothing)
{
    const unopened_case &c = GetParam();
    scratch_dir dir;
    fs::create_directory(dir / "bmp");
    fs::create_directory(dir / "png");
    for (const auto &[name, content] : c.present)
        write_file(dir / name, content);

    run_result run = run_unpacker(dir.path());

    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.output, c.output);
    // The names from bmp/ come first, then those from png/; a case's written list has to follow
    // that order.
    std::vector<std::string> written = all_files(dir / "bmp"), pngs = all_files(dir / "png");
    written.insert(written.end(), pngs.begin(), pngs.end());
    EXPECT_EQ(written, c.written);
    // The 2 stands for the bmp and png folders; a file left beside the archives would raise the
    // count.
    EXPECT_EQ(file_names(dir.path()).size(), c.present.size() + 2);
}

// When both files of an archive are missing, only its index is named, as in "nothing". A failure
// in one archive does not stop the other: "no_png_data_for_slots" still writes 00000.bmp. Empty
// files count as opened. The index of 11 bytes is one short of an image record, which takes three
// 4-byte numbers.
INSTANTIATE_TEST_SUITE_P(
    cases, unopened,
    ::testing::Values(
        unopened_case{"nothing", {}, "Could not open gx00.idx\nCould not open pnglib.idx\n"},
        unopened_case{"indexes_only", {{"gx00.idx", {}}, {"pnglib.idx", {}}},
                      "Could not open gx00.dat\nCould not open pnglib.dat\n"},
        unopened_case{"data_files_only", {{"gx00.dat", {}}, {"pnglib.dat", {}}},
                      "Could not open gx00.idx\nCould not open pnglib.idx\n"},
        unopened_case{"no_png_data", {{"gx00.idx", {}}, {"gx00.dat", {}}, {"pnglib.idx", {}}},
                      "Could not open pnglib.dat\n"},
        unopened_case{"no_png_data_for_slots", with(plain_images, {{"pnglib.idx", le32s({1})}}),
                      "Could not open pnglib.dat\n", {"00000.bmp"}},
        unopened_case{"no_image_index", with(plain_pngs, {{"gx00.dat", le16s({0xFFFF})}}), "Could not open gx00.idx\n",
                      {"00000.png"}},
        unopened_case{"no_image_data", with(plain_pngs, {{"gx00.idx", le32s({1, 1, 0})}}), "Could not open gx00.dat\n",
                      {"00000.png"}},
        // The data file must open even when the index holds no record.
        unopened_case{"empty_image_index_no_data", with(plain_pngs, {{"gx00.idx", {}}}), "Could not open gx00.dat\n",
                      {"00000.png"}},
        unopened_case{"short_image_index_no_data", with(plain_pngs, {{"gx00.idx", bytes(11, 1)}}),
                      "Could not open gx00.dat\n", {"00000.png"}}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
