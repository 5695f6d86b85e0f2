// pack_assets in a game folder keeps the layout of the game's archives: with no edit the
// four files come back byte for byte, whatever their layout; an edit changes what the
// formats say it must and nothing else. Expected bytes are written out from the formats.
#include "fixture.h"
#include "format_cases.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <random>

namespace {

const std::int64_t max32 = 0x7FFFFFFF, min32 = -0x80000000LL;
const char *const archive_names[] = {"gx00.idx", "gx00.dat", "pnglib.idx", "pnglib.dat"};

// The four archive files of a game folder, in the order of archive_names.
struct game_archives {
    bytes files[4];
};

void write_archives(const fs::path &dir, const game_archives &archives)
{
    for (int k = 0; k < 4; ++k)
        write_file(dir / archive_names[k], archives.files[k]);
}

// A game folder: its archives, unpacked into bmp/ and png/.
struct unpacked_game {
    scratch_dir dir;
    explicit unpacked_game(const game_archives &archives)
    {
        write_archives(dir.path(), archives);
        fs::create_directory(dir / "bmp");
        fs::create_directory(dir / "png");
        run_result run = run_unpacker(dir.path());
        EXPECT_EQ(run.exit_status, 0);
        EXPECT_EQ(run.output, "");
    }
    fs::path operator/(const std::string &name) const { return dir / name; }
    bytes repacked(int k) const { return read_file(dir / "repacked" / archive_names[k]); }
};

// Plain archives for the side a case does not look at: one image, one PNG entry.
const bytes one_image_index = le32s({1, 1, 0}), one_image_data = le16s({0xF800});
const bytes one_slot = le32s({1}), one_entry_data = {0, 'p', 'n', 'g'};

struct layout_case {
    const char *name;
    game_archives archives;
};

void PrintTo(const layout_case &c, std::ostream *out) { *out << c.name; }

layout_case images(const char *name, const bytes &index, const bytes &data)
{
    return {name, {{index, data, one_slot, one_entry_data}}};
}

layout_case pngs(const char *name, const bytes &index, const bytes &data)
{
    return {name, {{one_image_index, one_image_data, index, data}}};
}

const layout_case layouts[] = {
    images("holes_with_odd_fields_anywhere",
           le32s({0, 7, 123, 1, 1, 0, -5, 2, -9, 2, 1, 2, 3, 0, 77, min32, min32, min32, 0, 0, 0, 1, 1, 4}),
           le16s({0xF800, 0x07E0, 0x001F})),
    images("holes_at_the_end", le32s({1, 1, 0, 0, 0, 0, 0, 0, 0, -1, -1, -1}), le16s({0x07E0})),
    images("an_incomplete_last_record", le32s({1, 1, 0, 1, 1, 2}) + bytes{1, 0, 0, 0, 1, 0, 0}, le16s({1, 2})),
    images("images_that_share_or_overlap_data", le32s({2, 1, 0, 2, 1, 0, 1, 2, 2, 3, 1, 1}), patterned(8)),
    images("images_past_either_end", le32s({2, 1, -2, 2, 2, 4, 1, 1, 100, 1, 1, max32}), patterned(6)),
    images("records_too_large_to_convert", le32s({max32, max32, 0, 30000, 30000, 0, 1, 1, 0}), le16s({0x1234})),
    images("bytes_no_image_covers", le32s({1, 1, 4, 2, 1, 10}), patterned(20)),
    images("records_out_of_data_order", le32s({1, 1, 6, 1, 1, 0, 2, 1, 2}), patterned(8)),
    pngs("slots_out_of_order", le32s({100, 50, 10, 60, 30}), patterned(200)),
    pngs("slots_past_the_end", le32s({1, 500, 20, 700}), patterned(30)),
    pngs("bytes_no_entry_covers", le32s({16, 0, 20}), patterned(40)),
    pngs("trailing_slot_bytes", le32s({5, 9}) + bytes{1, 2}, patterned(20)),
    pngs("equal_offsets_holes_and_negative_slots", le32s({0, 40, 40, -3, 90, 0}), patterned(100)),
    pngs("an_entry_past_the_end_is_last", le32s({1, 40}), patterned(30)),
};

class lossless : public ::testing::TestWithParam<layout_case> {};

TEST_P(lossless, packing_with_no_edit_gives_the_four_files_back)
{
    const layout_case &c = GetParam();
    unpacked_game game(c.archives);

    run_result pack = run_packer(game.dir.path());

    ASSERT_EQ(pack.exit_status, 0) << pack.errors;
    EXPECT_EQ(pack.errors, "");
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(game.repacked(k), c.archives.files[k]) << archive_names[k];
    // Every record that is not a hole, and every slot greater than zero, is an entry kept.
    const bytes &index = c.archives.files[0], &slots = c.archives.files[2];
    std::size_t images = 0, entries = 0;
    for (std::size_t at = 0; at + 12 <= index.size(); at += 12)
        images += le32_of(index, at) > 0 && le32_of(index, at + 4) > 0;
    for (std::size_t at = 0; at + 4 <= slots.size(); at += 4)
        entries += le32_of(slots, at) > 0;
    std::string counts = "Packed into repacked, keeping the layout of the game's archives:\n  images: " +
                         std::to_string(images) + " (" + std::to_string(images) + " kept, 0 changed, 0 added)\n"
                         "  PNG library entries: " + std::to_string(entries) + " (" + std::to_string(entries) +
                         " kept, 0 changed, 0 added)\n";
    EXPECT_EQ(pack.output.rfind(counts, 0), 0u) << pack.output;
}

INSTANTIATE_TEST_SUITE_P(layouts, lossless, ::testing::ValuesIn(layouts),
                         [](const auto &info) { return std::string(info.param.name); });

// An edit in a game folder and the four files it must give.
struct edit_case {
    const char *name;
    game_archives archives;
    std::map<std::string, std::optional<bytes>> edits; // file in the game folder: new content, or removed
    game_archives expected;
    std::string warnings = ""; // on standard error
};

void PrintTo(const edit_case &c, std::ostream *out) { *out << c.name; }

using words = std::vector<std::uint16_t>;
const words two_words = {0x001F, 0xFFFF};
const bytes two_words_bmp = bmp_of_words(2, 1, two_words);
const std::nullopt_t removed = std::nullopt;

// 300 x 250 words, more than one block of the comparison, and the same with its last word
// changed: an edit that only the end of a large picture shows.
words large_picture(std::uint16_t last)
{
    words pixels(300 * 250);
    for (std::size_t n = 0; n < pixels.size(); ++n)
        pixels[n] = std::uint16_t(n * 40503u);
    pixels.back() = last;
    return pixels;
}
bytes data_of(const words &pixels)
{
    bytes out;
    for (std::uint16_t w : pixels)
        out.insert(out.end(), {std::uint8_t(w), std::uint8_t(w >> 8)});
    return out;
}

const edit_case edits[] = {
    {"an_edit_at_the_end_of_a_large_picture_is_seen",
     {{le32s({300, 250, 0}), data_of(large_picture(1)), one_slot, one_entry_data}},
     {{"bmp/00000.bmp", bmp_of_words(300, 250, large_picture(2))}},
     {{le32s({300, 250, 0}), data_of(large_picture(2)), one_slot, one_entry_data}}},
    {"a_picture_with_its_first_words_but_not_its_height_is_changed",
     {{le32s({2, 2, 0}), le16s({1, 2, 3, 4}), one_slot, one_entry_data}},
     {{"bmp/00000.bmp", bmp_of_words(2, 1, {1, 2})}},
     {{le32s({2, 1, 0}), le16s({1, 2, 3, 4}), one_slot, one_entry_data}}},
    {"a_picture_with_its_first_words_but_not_its_width_is_changed",
     {{le32s({2, 1, 0}), le16s({1, 2}), one_slot, one_entry_data}},
     {{"bmp/00000.bmp", bmp_of_words(1, 1, {1})}},
     {{le32s({1, 1, 0}), le16s({1, 2}), one_slot, one_entry_data}}},
    {"the_second_of_two_adjacent_pictures_goes_in_place",
     {{le32s({1, 1, 0, 2, 1, 2}), le16s({0xF800, 0x07E0, 0x001F}), one_slot, one_entry_data}},
     {{"bmp/00001.bmp", two_words_bmp}},
     {{le32s({1, 1, 0, 2, 1, 2}), le16s({0xF800, 0x001F, 0xFFFF}), one_slot, one_entry_data}}},
    // Record 2 shares record 0's first word, though records 0 and 1 lie in order.
    {"an_overlap_is_found_whatever_the_order_of_the_records",
     {{le32s({2, 1, 4, 2, 1, 8, 2, 1, 2}), le16s({1, 2, 3, 4, 5, 6}), one_slot, one_entry_data}},
     {{"bmp/00000.bmp", two_words_bmp}},
     {{le32s({2, 1, 12, 2, 1, 8, 2, 1, 2}), le16s({1, 2, 3, 4, 5, 6, 0x001F, 0xFFFF}), one_slot, one_entry_data}}},
    // Record 1 is never unpacked: new words need not go past where it would reach.
    {"a_record_too_large_to_convert_does_not_push_new_words_away",
     {{le32s({1, 1, 0, 0x7FFFFFFF, 2, 0}), le16s({0xF800}), one_slot, one_entry_data}},
     {{"bmp/00000.bmp", two_words_bmp}},
     {{le32s({2, 1, 2, 0x7FFFFFFF, 2, 0}), le16s({0xF800, 0x001F, 0xFFFF}), one_slot, one_entry_data}}},
    {"an_edited_picture_whose_bytes_are_its_own_goes_in_place",
     {{le32s({2, 1, 0, 1, 1, 4}), le16s({0xF800, 0x07E0, 0x001F}), one_slot, one_entry_data}},
     {{"bmp/00000.bmp", two_words_bmp}},
     {{le32s({2, 1, 0, 1, 1, 4}), le16s({0x001F, 0xFFFF, 0x001F}), one_slot, one_entry_data}}},
    {"an_edited_picture_sharing_bytes_goes_after_the_data",
     {{le32s({2, 1, 0, 1, 1, 2}), le16s({0xF800, 0x07E0, 0x001F}), one_slot, one_entry_data}},
     {{"bmp/00000.bmp", two_words_bmp}},
     {{le32s({2, 1, 6, 1, 1, 2}), le16s({0xF800, 0x07E0, 0x001F, 0x001F, 0xFFFF}), one_slot, one_entry_data}}},
    {"a_larger_picture_goes_after_the_data",
     {{le32s({1, 1, 0, 1, 1, 2}), le16s({0xF800, 0x07E0}), one_slot, one_entry_data}},
     {{"bmp/00000.bmp", two_words_bmp}},
     {{le32s({2, 1, 4, 1, 1, 2}), le16s({0xF800, 0x07E0, 0x001F, 0xFFFF}), one_slot, one_entry_data}}},
    {"a_smaller_picture_in_place_leaves_the_rest_of_its_old_words",
     {{le32s({2, 2, 0}), le16s({1, 2, 3, 4}), one_slot, one_entry_data}},
     {{"bmp/00000.bmp", two_words_bmp}},
     {{le32s({2, 1, 0}), le16s({0x001F, 0xFFFF, 3, 4}), one_slot, one_entry_data}}},
    // Record 1 reads two bytes past the end of the data, as zeros; new words go after them.
    {"a_record_reading_past_the_data_goes_on_reading_zeros_there",
     {{le32s({1, 1, 0, 2, 1, 2}), le16s({0xF800, 0x07E0}) + bytes{9}, one_slot, one_entry_data}},
     {{"bmp/00000.bmp", two_words_bmp}},
     {{le32s({2, 1, 6, 2, 1, 2}), le16s({0xF800, 0x07E0}) + bytes{9, 0} + le16s({0x001F, 0xFFFF}), one_slot,
       one_entry_data}}},
    // Record 1 reads zeros far past the end of the data; no record reads the bytes right
    // after the end, where the new words go.
    {"new_words_go_at_the_end_of_the_data_before_a_stray_record",
     {{le32s({1, 1, 0, 1, 1, 200000000}), le16s({0xF800}), one_slot, one_entry_data}},
     {{"bmp/00000.bmp", bmp_of_words(3, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9})}},
     {{le32s({3, 3, 2, 1, 1, 200000000}), le16s({0xF800, 1, 2, 3, 4, 5, 6, 7, 8, 9}), one_slot, one_entry_data}}},
    // Record 1 reads bytes 6 to 10, past the end at 2: new words of 4 bytes fit between.
    {"new_words_fill_the_gap_before_a_record_reading_past_the_end",
     {{le32s({1, 1, 0, 2, 1, 6}), le16s({0xF800}), one_slot, one_entry_data}},
     {{"bmp/00000.bmp", two_words_bmp}},
     {{le32s({2, 1, 2, 2, 1, 6}), le16s({0xF800, 0x001F, 0xFFFF}), one_slot, one_entry_data}}},
    // The same with a gap of 3 bytes: the words go after record 1, with zeros before them.
    {"new_words_too_large_for_the_gap_go_after_the_record_reading_past_the_end",
     {{le32s({1, 1, 0, 2, 1, 5}), le16s({0xF800}), one_slot, one_entry_data}},
     {{"bmp/00000.bmp", two_words_bmp}},
     {{le32s({2, 1, 9, 2, 1, 5}), le16s({0xF800}) + bytes(7, 0) + le16s({0x001F, 0xFFFF}), one_slot,
       one_entry_data}}},
    {"pictures_added_at_a_hole_and_past_the_end_and_one_removed",
     {{le32s({1, 1, 0, 0, 5, 7}), le16s({0xF800}), one_slot, one_entry_data}},
     {{"bmp/00001.bmp", two_words_bmp}, {"bmp/00003.bmp", bmp_of_words(1, 1, {0x07E0})}, {"bmp/00000.bmp", removed}},
     {{le32s({1, 1, 0, 2, 1, 2, 0, 0, 0, 1, 1, 6}), le16s({0xF800, 0x001F, 0xFFFF, 0x07E0}), one_slot,
       one_entry_data}}},
    {"an_incomplete_record_gives_way_to_an_added_picture",
     {{le32s({1, 1, 0}) + bytes{9, 9, 9}, le16s({0xF800}), one_slot, one_entry_data}},
     {{"bmp/00001.bmp", two_words_bmp}},
     {{le32s({1, 1, 0, 2, 1, 2}), le16s({0xF800, 0x001F, 0xFFFF}), one_slot, one_entry_data}},
     "pack_assets: warning: the 3 bytes of an incomplete record at the end of gx00.idx give way to the pictures "
     "added after it\n"},
    {"a_replaced_entry_moves_the_later_ones",
     {{one_image_index, one_image_data, le32s({1, 5, 0, 9}), bytes{0, 'a', 'a', 'a', 'a', 'b', 'b', 'b', 'b', 'c', 'c'}}},
     {{"png/00001.png", bytes{'X', 'Y'}}},
     {{one_image_index, one_image_data, le32s({1, 5, 0, 7}), bytes{0, 'a', 'a', 'a', 'a', 'X', 'Y', 'c', 'c'}}},
     "pack_assets: warning: png/00001.png is not a PNG file; stored as it is\n"},
    {"a_replaced_first_entry_keeps_the_bytes_before_it",
     {{one_image_index, one_image_data, le32s({4, 6}), bytes{'H', 'D', 'R', '!', 'a', 'a', 'b', 'b'}}},
     {{"png/00000.png", bytes{'x', 'y', 'z'}}},
     {{one_image_index, one_image_data, le32s({4, 7}), bytes{'H', 'D', 'R', '!', 'x', 'y', 'z', 'b', 'b'}}},
     "pack_assets: warning: png/00000.png is not a PNG file; stored as it is\n"},
    {"an_entry_added_past_the_end_and_one_removed",
     {{one_image_index, one_image_data, le32s({1, 3}), bytes{0, 'a', 'a', 'b'}}},
     {{"png/00003.png", bytes{'Z'}}, {"png/00000.png", removed}},
     {{one_image_index, one_image_data, le32s({1, 3, 0, 4}), bytes{0, 'a', 'a', 'b', 'Z'}}},
     "pack_assets: warning: png/00003.png is not a PNG file; stored as it is\n"},
    {"an_entry_added_at_a_hole_takes_the_place_where_the_next_began",
     {{one_image_index, one_image_data, le32s({1, 0, 3}), bytes{0, 'a', 'a', 'b'}}},
     {{"png/00001.png", bytes{'N', 'N'}}},
     {{one_image_index, one_image_data, le32s({1, 3, 5}), bytes{0, 'a', 'a', 'N', 'N', 'b'}}},
     "pack_assets: warning: png/00001.png is not a PNG file; stored as it is\n"},
    // Entry 0 runs from 10 to 20 and entry 2 from 5 on, across it: entry 2 is laid out
    // again from where entry 1 (empty) began.
    {"an_out_of_order_library_is_laid_out_again_from_where_its_order_holds",
     {{one_image_index, one_image_data, le32s({10, 20, 5}), patterned(30)}},
     {{"png/00002.png", bytes{'N'}}},
     {{one_image_index, one_image_data, le32s({10, 20, 20}), patterned(20) + bytes{'N'}}},
     "pack_assets: warning: png/00002.png is not a PNG file; stored as it is\n"},
    {"a_replaced_entry_of_the_same_length_changes_its_bytes_alone",
     {{one_image_index, one_image_data, le32s({1, 3}), bytes{0, 'a', 'a', 'b'}}},
     {{"png/00000.png", bytes{'x', 'y'}}},
     {{one_image_index, one_image_data, le32s({1, 3}), bytes{0, 'x', 'y', 'b'}}},
     "pack_assets: warning: png/00000.png is not a PNG file; stored as it is\n"},
    // Entries 0 and 1 are empty (10 to 10, 10 to 5): they keep their slots before entry 2.
    {"empty_entries_before_a_replaced_one_keep_their_slots",
     {{one_image_index, one_image_data, le32s({10, 10, 5}), patterned(20)}},
     {{"png/00002.png", bytes{'N'}}},
     {{one_image_index, one_image_data, le32s({10, 10, 5}), patterned(5) + bytes{'N'}}},
     "pack_assets: warning: png/00002.png is not a PNG file; stored as it is\n"},
    // Entry 0 (10 to 5) is empty and entry 1 begins before it; from entry 1 on the order
    // holds, so only entry 3 is laid out again.
    {"a_library_out_of_order_before_the_replaced_entry_keeps_that_part",
     {{one_image_index, one_image_data, le32s({10, 5, 20, 25}), patterned(30)}},
     {{"png/00003.png", bytes{'N'}}},
     {{one_image_index, one_image_data, le32s({10, 5, 20, 25}), patterned(25) + bytes{'N'}}},
     "pack_assets: warning: png/00003.png is not a PNG file; stored as it is\n"},
    // Offset 0 marks a hole: after an empty data file an added entry starts at 1.
    {"an_entry_added_to_an_empty_library_data_file_is_no_hole",
     {{one_image_index, one_image_data, le32s({5}), {}}},
     {{"png/00001.png", bytes{'Z'}}},
     {{one_image_index, one_image_data, le32s({5, 1}), bytes{0, 'Z'}}},
     "pack_assets: warning: png/00001.png is not a PNG file; stored as it is\n"},
    // Entry 0 lies past the end of the data (200 to 5000 of 100 bytes): rather than fill
    // the gap up to 200 with zeros, it moves to the end of the data with its bytes, which
    // are zeros, and the replaced entry comes after it.
    {"an_entry_past_the_end_before_a_replaced_one_moves_to_the_end_of_the_data",
     {{one_image_index, one_image_data, le32s({200, 5000}), patterned(100)}},
     {{"png/00001.png", bytes{'N'}}},
     {{one_image_index, one_image_data, le32s({100, 4900}), patterned(100) + bytes(4800, 0) + bytes{'N'}}},
     "pack_assets: warning: png/00001.png is not a PNG file; stored as it is\n"},
    {"trailing_slot_bytes_stay_when_no_entry_is_added",
     {{one_image_index, one_image_data, le32s({1, 3}) + bytes{7, 7}, bytes{0, 'a', 'a', 'b'}}},
     {{"png/00001.png", bytes{'Z', 'Z'}}},
     {{one_image_index, one_image_data, le32s({1, 3}) + bytes{7, 7}, bytes{0, 'a', 'a', 'Z', 'Z'}}},
     "pack_assets: warning: png/00001.png is not a PNG file; stored as it is\n"},
    {"trailing_slot_bytes_give_way_to_an_added_entry",
     {{one_image_index, one_image_data, le32s({1}) + bytes{7, 7}, bytes{0, 'a'}}},
     {{"png/00001.png", bytes{'Z'}}},
     {{one_image_index, one_image_data, le32s({1, 2}), bytes{0, 'a', 'Z'}}},
     "pack_assets: warning: png/00001.png is not a PNG file; stored as it is\n"
     "pack_assets: warning: the 2 bytes after the last slot of pnglib.idx give way to the PNG files added after "
     "it\n"},
};

class edited : public ::testing::TestWithParam<edit_case> {};

TEST_P(edited, changes_what_the_edit_asks_for_and_nothing_else)
{
    const edit_case &c = GetParam();
    unpacked_game game(c.archives);
    for (const auto &[name, content] : c.edits)
        if (content)
            write_file(game / name, *content);
        else
            fs::remove(game / name);

    run_result pack = run_packer(game.dir.path());

    ASSERT_EQ(pack.exit_status, 0) << pack.errors;
    EXPECT_EQ(pack.errors, c.warnings);
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(game.repacked(k), c.expected.files[k]) << archive_names[k];
}

INSTANTIATE_TEST_SUITE_P(cases, edited, ::testing::ValuesIn(edits),
                         [](const auto &info) { return std::string(info.param.name); });

// Entries before a changed one, and after it where they are laid out again, are kept
// ones; a hole there is none.
TEST(pack_summary, counts_entries_kept_changed_and_added)
{
    unpacked_game game(
        game_archives{{le32s({1, 1, 0, 1, 1, 0, 0, 0, 0}), le16s({0xF800}), le32s({1, 2, 0, 3}), bytes{0, 'a', 'b', 'c'}}});
    write_file(game / "bmp" / "00001.bmp", two_words_bmp);
    write_file(game / "bmp" / "00002.bmp", two_words_bmp);
    write_file(game / "png" / "00001.png", {'x', 'x'});
    write_file(game / "png" / "00005.png", {'z'});

    run_result pack = run_packer(game.dir.path());

    EXPECT_EQ(pack.output, "Packed into repacked, keeping the layout of the game's archives:\n"
                           "  images: 3 (1 kept, 1 changed, 1 added)\n"
                           "    changed: 00001\n"
                           "    added: 00002\n"
                           "  PNG library entries: 4 (2 kept, 1 changed, 1 added)\n"
                           "    changed: 00001\n"
                           "    added: 00005\n"
                           "  files: gx00.idx 36 bytes, gx00.dat 10 bytes, pnglib.idx 24 bytes,\n"
                           "    pnglib.dat 6 bytes\n"
                           // The record gives picture 1 a size of 1 x 1; its file has 2 x 1.
                           "  Of another size than the game's, which it may draw at its own size:\n"
                           "    bmp/00001: 2 \u00d7 1, the game's is 1 \u00d7 1\n"
                           "Next: pack_assets --install puts them into the game, its own files kept first.\n");
}

// The entries before the first changed one are counted as kept, each of them.
TEST(pack_summary, counts_every_entry_before_the_first_changed_one)
{
    unpacked_game game(game_archives{{le32s({1, 1, 0}), le16s({0xF800}), le32s({1, 2, 3}), bytes{0, 'a', 'b', 'c'}}});
    write_file(game / "png" / "00002.png", {'x', 'x'});

    run_result pack = run_packer(game.dir.path());

    ASSERT_EQ(pack.exit_status, 0) << pack.errors;
    EXPECT_NE(pack.output.find("\n  PNG library entries: 3 (2 kept, 1 changed, 0 added)\n    changed: 00002\n"),
              std::string::npos)
        << pack.output;
}

// Random layouts and random edits: unpacking what was packed gives each edited file as
// edited, each removed one as it was unpacked first, and every other file as it was; with
// no edit the four files come back as they were.
void write_random_archives(const fs::path &dir, std::mt19937 &random);
int pick(std::mt19937 &random, int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); }

std::map<std::string, bytes> unpacked_files(const fs::path &dir)
{
    std::map<std::string, bytes> files;
    for (const char *folder : {"bmp", "png"})
        for (const std::string &name : file_names(dir / folder))
            files[std::string(folder) + "/" + name] = read_file(dir / folder / name);
    return files;
}

TEST(pack_layouts, random_layouts_and_edits_come_back_as_edited)
{
    for (unsigned seed = 1; seed <= 40; ++seed) {
        std::mt19937 random(seed);
        scratch_dir game;
        write_random_archives(game.path(), random);
        fs::create_directory(game / "bmp");
        fs::create_directory(game / "png");
        ASSERT_EQ(run_unpacker(game.path()).exit_status, 0);
        const std::map<std::string, bytes> unpacked = unpacked_files(game.path());
        std::map<std::string, bytes> expected = unpacked;
        bool edit = seed % 4 != 0;
        for (int k = edit ? pick(random, 1, 6) : 0; k > 0; --k) {
            bool image = pick(random, 0, 1) == 0;
            char name[32];
            std::snprintf(name, sizeof name, image ? "bmp/%05d.bmp" : "png/%05d.png", pick(random, 0, 40));
            if (pick(random, 0, 3) == 0) { // removed: its entry stays as it was
                fs::remove(game / name);
                if (unpacked.count(name))
                    expected[name] = unpacked.at(name);
                else
                    expected.erase(name);
                continue;
            }
            bytes content;
            if (image) {
                int width = pick(random, 1, 9), height = pick(random, 1, 9);
                words pixels(std::size_t(width * height));
                for (std::uint16_t &w : pixels)
                    w = std::uint16_t(pick(random, 0, 65535));
                content = bmp_of_words(width, height, pixels);
            } else {
                content = patterned(std::size_t(pick(random, 0, 300)));
                content.erase(content.begin(), content.begin() + pick(random, 0, int(content.size())));
            }
            write_file(game / name, content);
            expected[name] = content;
        }

        run_result pack = run_packer(game.path());
        ASSERT_EQ(pack.exit_status, 0) << "seed " << seed << ": " << pack.errors;
        fs::path again = game / "repacked";
        fs::create_directory(again / "bmp");
        fs::create_directory(again / "png");
        ASSERT_EQ(run_unpacker(again).exit_status, 0);

        std::map<std::string, bytes> got = unpacked_files(again);
        for (const auto &[name, content] : expected)
            EXPECT_TRUE(got.count(name) && got[name] == content) << "seed " << seed << ": " << name;
        for (const auto &[name, content] : got)
            EXPECT_TRUE(expected.count(name)) << "seed " << seed << ": " << name << " is not expected";
        for (const char *name : archive_names)
            EXPECT_TRUE(edit || read_file(again / name) == read_file(game / name)) << "seed " << seed << ": " << name;
    }
}

// Images of random sizes at random offsets (some overlapping, some past either end of the
// data, holes with any fields, an incomplete record now and then); PNG slots with holes,
// repeats, decreasing offsets, entries past the data, and now and then trailing bytes.
void write_random_archives(const fs::path &dir, std::mt19937 &random)
{
    bytes data(std::size_t(pick(random, 0, 3000)));
    for (unsigned char &b : data)
        b = static_cast<unsigned char>(pick(random, 0, 255));
    bytes index;
    for (int i = pick(random, 0, 30); i > 0; --i) {
        bool hole = pick(random, 0, 4) == 0;
        index = index + le32s({hole ? pick(random, -3, 0) : pick(random, 1, 20), pick(random, hole ? -3 : 1, 20),
                               pick(random, -10, 3200)});
    }
    index.resize(index.size() + std::size_t(pick(random, 0, 3) == 0 ? pick(random, 1, 11) : 0), 7);
    write_file(dir / "gx00.idx", index);
    write_file(dir / "gx00.dat", data);
    bytes slots;
    for (int i = pick(random, 0, 30); i > 0; --i)
        slots = slots + le32s({pick(random, 0, 3) == 0 ? pick(random, -2, 0) : pick(random, 1, 2100)});
    slots.resize(slots.size() + std::size_t(pick(random, 0, 3) == 0 ? pick(random, 1, 3) : 0), 5);
    write_file(dir / "pnglib.idx", slots);
    write_file(dir / "pnglib.dat", bytes(data.begin(), data.begin() + std::ptrdiff_t(data.size() * 2 / 3)));
}

} // namespace
