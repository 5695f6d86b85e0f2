// End-to-end runs of unpack_assets on small image archives. Expected BMP files are built
// here from the file format (header fields, rows bottom-up, padding) rather than by the
// program's own code.
#include "fixture.h"

#include <gtest/gtest.h>

namespace {

using words = std::vector<std::uint16_t>;

bytes data_of(const words &pixels)
{
    bytes out;
    for (std::uint16_t w : pixels)
        out.insert(out.end(), {std::uint8_t(w), std::uint8_t(w >> 8)});
    return out;
}

class image_archive : public ::testing::Test {
protected:
    scratch_dir dir;
    // An empty PNG library, so that the run reports nothing about it.
    void SetUp() override
    {
        fs::create_directory(dir / "bmp");
        write_file(dir / "pnglib.idx", {});
        write_file(dir / "pnglib.dat", {});
    }
    void archive(const bytes &index, const bytes &data)
    {
        write_file(dir / "gx00.idx", index);
        write_file(dir / "gx00.dat", data);
    }
    bytes bmp(const std::string &name) { return read_file(dir / "bmp" / name); }
    std::vector<std::string> bmp_files() { return file_names(dir / "bmp"); }
};

TEST_F(image_archive, writes_each_image_as_a_24_bit_bmp)
{
    // 2 x 3: words 0 and 1 form the top row, which the BMP stores last.
    words two_by_three = {0xF800, 0x07E0, 0x001F, 0xFFFF, 0x0821, 0x8410};
    words one_wide = {0x1234, 0xABCD, 0x0000};                 // rows of 3 bytes + 1 pad
    words four_wide = {0xFFFF, 0x0001, 0x0020, 0x0800,         // rows of 12 bytes, no pad
                       0x7BEF, 0x8410, 0xF81F, 0x07FF};
    bytes data = data_of(two_by_three) + data_of(one_wide) + data_of(four_wide);
    archive(le32s({2, 3, 0, 1, 3, 12, 4, 2, 18}), data);

    run_result run = run_unpacker(dir.path());

    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(bmp_files(), (std::vector<std::string>{"00000.bmp", "00001.bmp", "00002.bmp"}));
    EXPECT_EQ(bmp("00000.bmp"), bmp_of_words(2, 3, two_by_three));
    EXPECT_EQ(bmp("00001.bmp"), bmp_of_words(1, 3, one_wide));
    EXPECT_EQ(bmp("00002.bmp"), bmp_of_words(4, 2, four_wide));
}

TEST_F(image_archive, holes_keep_their_numbers_and_records_may_share_data)
{
    words pixels = {0x1111, 0x2222, 0x3333, 0x4444};
    archive(le32s({2, 2, 0,     // 0
                   3, 0, 0,     // 1: no height
                   -2, 2, 0,    // 2: negative width
                   0, 0, 0,     // 3: empty record
                   2, 2, 0,     // 4: same image as record 0
                   1, 2, 4,     // 5: the last two words
                   0, 5, 0}),   // 6: no width
            data_of(pixels));

    run_unpacker(dir.path());

    EXPECT_EQ(bmp_files(), (std::vector<std::string>{"00000.bmp", "00004.bmp", "00005.bmp"}));
    EXPECT_EQ(bmp("00000.bmp"), bmp_of_words(2, 2, pixels));
    EXPECT_EQ(bmp("00004.bmp"), bmp_of_words(2, 2, pixels));
    EXPECT_EQ(bmp("00005.bmp"), bmp_of_words(1, 2, {0x3333, 0x4444}));
}

TEST_F(image_archive, ignores_an_incomplete_last_record)
{
    // 30 bytes: two records and 6 bytes of a third, which read with zeros after them
    // would be a 1 x 1 image at offset 0.
    bytes index = le32s({1, 1, 0, 1, 1, 2}) + bytes{1, 0, 0, 0, 1, 0};
    archive(index, data_of({0xF800, 0x001F}));

    run_unpacker(dir.path());

    EXPECT_EQ(bmp_files(), (std::vector<std::string>{"00000.bmp", "00001.bmp"}));
    EXPECT_EQ(bmp("00001.bmp"), bmp_of_words(1, 1, {0x001F}));
}

TEST_F(image_archive, images_larger_than_one_read_block_come_out_whole)
{
    // 1024 x 768 is twelve reads of 65,536 words. Every word differs from its neighbours
    // and the pattern never repeats, so a block read from the wrong place or a pixel
    // lost at a block's edge shows.
    const int width = 1024, height = 768;
    words pixels(std::size_t(width) * height);
    for (std::size_t n = 0; n < pixels.size(); ++n)
        pixels[n] = static_cast<std::uint16_t>((n * 2654435761u) >> 13);
    bytes data = bytes(6, 0xAA) + data_of(pixels);
    archive(le32s({width, height, 6, 300, 250, 6}), data);

    run_unpacker(dir.path());

    EXPECT_TRUE(bmp("00000.bmp") == bmp_of_words(width, height, pixels)) << "1024 x 768 differs";
    EXPECT_TRUE(bmp("00001.bmp") == bmp_of_words(300, 250, words(pixels.begin(), pixels.begin() + 75000)))
        << "300 x 250 differs";
}

TEST_F(image_archive, numbers_past_99999_use_all_their_digits)
{
    bytes index(12 * 100000, 0); // 100000 holes
    index = index + le32s({1, 1, 0});
    archive(index, data_of({0xFFFF}));

    run_unpacker(dir.path());

    EXPECT_EQ(bmp_files(), std::vector<std::string>{"100000.bmp"});
}

TEST_F(image_archive, bytes_outside_the_data_file_read_as_zero)
{
    // 5 bytes of data: the third word has only its low byte in the file.
    bytes data = le16s({0xF800, 0x07E0}) + bytes{0x1F};
    archive(le32s({3, 1, 0,            // 0: last word 0x001F from its low byte alone
                   2, 2, 2,            // 1: runs past the end
                   2, 1, -1,           // 2: negative offset: before the file's start
                   2, 1, 0x7FFFFFFF,   // 3: far past the end
                   1, 1, 0}),          // 4: still converted afterwards
            data);

    run_result run = run_unpacker(dir.path());

    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(bmp("00000.bmp"), bmp_of_words(3, 1, {0xF800, 0x07E0, 0x001F}));
    EXPECT_EQ(bmp("00001.bmp"), bmp_of_words(2, 2, {0x07E0, 0x001F, 0, 0}));
    // Offset -1: the first word is a zero byte and the file's first byte (0x00).
    EXPECT_EQ(bmp("00002.bmp"), bmp_of_words(2, 1, {0x0000, 0xE0F8}));
    EXPECT_EQ(bmp("00003.bmp"), bmp_of_words(2, 1, {0, 0}));
    EXPECT_EQ(bmp("00004.bmp"), bmp_of_words(1, 1, {0xF800}));
}

TEST_F(image_archive, skips_records_too_large_for_a_bitmap)
{
    archive(le32s({0x7FFFFFFF, 0x7FFFFFFF, 0,   // 0: width x height overflows 32 bits
                   30000, 30000, 0,             // 1: 2.7 GB of pixels
                   0x7FFFFFFF, 1, 0,            // 2: 6 GB in one row
                   1, 0x7FFFFFFF, 0,            // 3: 6 GB in one column
                   1, 1, 0}),                   // 4: fine
            data_of({0x001F}));

    run_result run = run_unpacker(dir.path());

    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(bmp_files(), std::vector<std::string>{"00004.bmp"});
    EXPECT_EQ(bmp("00004.bmp"), bmp_of_words(1, 1, {0x001F}));
}

TEST_F(image_archive, empty_or_short_index_gives_nothing_and_no_message)
{
    for (const bytes &index : {bytes{}, bytes(11, 0xFF)}) {
        archive(index, data_of({0xFFFF}));
        run_result run = run_unpacker(dir.path());
        EXPECT_EQ(run.exit_status, 0);
        EXPECT_EQ(run.output, "");
        EXPECT_TRUE(bmp_files().empty());
    }
}

} // namespace
