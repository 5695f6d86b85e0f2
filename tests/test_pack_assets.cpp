// pack_assets: the way back. Unpacking, packing and unpacking again must give the same
// files byte for byte; edited pictures pack to the nearest 5-6-5 words.
#include "fixture.h"
#include "game_folder.h"
#include "format/colour.h"
#include "format_cases.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string_view>

namespace {

// The expansion here is the format's, written out in the fixture (widen), not the program's.
TEST(nearest_rgb565, gives_back_every_word_from_its_expansion)
{
    for (int word = 0; word < 65536; ++word) {
        int red = widen(word >> 11, 5), green = widen((word >> 5) & 0x3f, 6), blue = widen(word & 0x1f, 5);
        ASSERT_EQ(nearest_rgb565(red, green, blue), word);
    }
}

// No other word expands to a colour nearer to the one asked for, in any component nor as a
// whole; of two equally near components the lower is taken.
TEST(nearest_rgb565, no_other_word_expands_nearer)
{
    auto expanded = [](int word, int shift, int bits) { return widen(word >> shift & ((1 << bits) - 1), bits); };
    const int fields[3][2] = {{11, 5}, {5, 6}, {0, 5}};
    for (int value = 0; value < 256; ++value)
        for (const auto &[shift, bits] : fields) {
            int colour[3] = {value, value, value};
            int chosen = nearest_rgb565(colour[0], colour[1], colour[2]) >> shift & ((1 << bits) - 1);
            for (int other = 0; other < (1 << bits); ++other) {
                int mine = std::abs(widen(chosen, bits) - value), theirs = std::abs(widen(other, bits) - value);
                ASSERT_TRUE(theirs > mine || (theirs == mine && other >= chosen))
                    << value << " in the field at bit " << shift << ": " << other << " is nearer than " << chosen;
            }
        }
    std::mt19937 random(7);
    for (int k = 0; k < 300; ++k) {
        int colour[3];
        for (int &c : colour)
            c = std::uniform_int_distribution<int>(0, 255)(random);
        auto distance = [&](int word) {
            int d = 0;
            for (int f = 0; f < 3; ++f) {
                int e = expanded(word, fields[f][0], fields[f][1]) - colour[f];
                d += e * e;
            }
            return d;
        };
        int best = distance(nearest_rgb565(colour[0], colour[1], colour[2]));
        for (int word = 0; word < 65536; ++word)
            ASSERT_GE(distance(word), best) << colour[0] << " " << colour[1] << " " << colour[2] << ": " << word;
    }
    EXPECT_EQ(nearest_rgb565(100, 100, 100), word_of(12, 25, 12)); // 96, 103, 96
    EXPECT_EQ(nearest_rgb565(7, 3, 8), word_of(0, 0, 1));
}

// A random archive set: images of random sizes at random offsets (some overlapping, some
// past the data, holes), PNG slots with holes, repeats, decreasing offsets and entries
// running past the data.
void write_random_archives(const fs::path &dir, unsigned seed)
{
    std::mt19937 random(seed);
    auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    bytes data(std::size_t(pick(0, 3000)));
    for (unsigned char &b : data)
        b = static_cast<unsigned char>(pick(0, 255));
    bytes index;
    for (int i = pick(0, 30); i > 0; --i) {
        bool hole = pick(0, 4) == 0;
        index = index + le32s({hole ? 0 : pick(1, 20), hole ? pick(-3, 5) : pick(1, 20), pick(-10, 3200)});
    }
    write_file(dir / "gx00.idx", index);
    write_file(dir / "gx00.dat", data);
    bytes slots;
    for (int i = pick(0, 30); i > 0; --i)
        slots = slots + le32s({pick(0, 3) == 0 ? pick(-2, 0) : pick(1, 2100)});
    write_file(dir / "pnglib.idx", slots);
    write_file(dir / "pnglib.dat", bytes(data.begin(), data.begin() + std::ptrdiff_t(data.size() * 2 / 3)));
}

std::vector<std::pair<std::string, bytes>> folder_contents(const fs::path &folder)
{
    std::vector<std::pair<std::string, bytes>> contents;
    for (const std::string &name : file_names(folder))
        contents.emplace_back(name, read_file(folder / name));
    return contents;
}

void make_output_folders(const fs::path &dir)
{
    fs::create_directories(dir / "bmp");
    fs::create_directories(dir / "png");
}

// A fresh layout holds the same pictures: unpacking it gives the same files.
TEST(pack_assets, a_fresh_layout_unpacks_to_the_same_files)
{
    for (unsigned seed = 1; seed <= 12; ++seed) {
        scratch_dir game;
        write_random_archives(game.path(), seed);
        make_output_folders(game.path());
        ASSERT_EQ(run_unpacker(game.path()).exit_status, 0);

        run_result pack = run_packer(game.path(), {"--fresh"});
        ASSERT_EQ(pack.exit_status, 0) << pack.errors;

        fs::path again = game / "repacked";
        make_output_folders(again);
        ASSERT_EQ(run_unpacker(again).exit_status, 0);
        EXPECT_EQ(folder_contents(again / "bmp"), folder_contents(game / "bmp")) << "seed " << seed;
        EXPECT_EQ(folder_contents(again / "png"), folder_contents(game / "png")) << "seed " << seed;
    }
}

// Every picture the unpacker writes packs back unedited: one row or one column longer
// than 2^24 pixels, and a file past 2 GiB (42 x 2^24 pixels, 42 * 3 bytes a row padded to
// 128), all black as a record past the end of gx00.dat unpacks; that one is written here
// from the format, sparse, rather than by the unpacker.
TEST(pack_assets, the_largest_pictures_the_unpacker_writes_pack_back)
{
    struct shape {
        std::int32_t width, height;
        bool written_here;
    };
    for (shape s : {shape{16777217, 1, false}, shape{1, 16777217, false}, shape{42, 16777216, true}}) {
        scratch_dir game;
        make_output_folders(game.path());
        bytes index = le32s({s.width, s.height, 0});
        write_file(game / "gx00.idx", index);
        write_file(game / "gx00.dat", {});
        std::int64_t row_size = (3 * std::int64_t(s.width) + 3) / 4 * 4, file_size = 54 + row_size * s.height;
        if (s.written_here) {
            write_file(game / "bmp" / "00000.bmp",
                       bytes{'B', 'M'} + le32s({file_size, 0, 54, 40, s.width, s.height}) + le16s({1, 24}) +
                           le32s({0, file_size - 54, 2834, 2834, 0, 0}));
            fs::resize_file(game / "bmp" / "00000.bmp", std::uintmax_t(file_size));
        } else {
            ASSERT_EQ(run_unpacker(game.path()).exit_status, 0);
        }
        ASSERT_EQ(std::int64_t(fs::file_size(game / "bmp" / "00000.bmp")), file_size);

        run_result pack = run_packer(game.path());

        EXPECT_EQ(pack.exit_status, 0) << s.width << " x " << s.height << ": " << pack.errors;
        EXPECT_NE(pack.output.find("\n  images: 1 (1 kept, 0 changed, 0 added)\n"), std::string::npos) << pack.output;
        EXPECT_EQ(read_file(game / "repacked" / "gx00.idx"), index);
        EXPECT_EQ(fs::file_size(game / "repacked" / "gx00.dat"), 0u);
    }
}

// The sample is laid out the way a fresh layout is, so both layouts give its archives back.
TEST(pack_assets, both_layouts_of_the_sample_give_its_archives_back)
{
    scratch_dir game;
    ASSERT_EQ(std::system(("'" MAKE_SAMPLE_PATH "' '" + game.path().string() + "' >/dev/null").c_str()), 0);
    make_output_folders(game.path());
    ASSERT_EQ(run_unpacker(game.path()).exit_status, 0);

    run_result kept = run_packer(game.path(), {"kept"});
    run_result fresh = run_packer(game.path(), {"--fresh", "fresh"});

    EXPECT_EQ(kept.exit_status, 0) << kept.errors;
    EXPECT_EQ(fresh.exit_status, 0) << fresh.errors;
    EXPECT_NE(kept.output.find("\n  images: 4 (4 kept, 0 changed, 0 added)\n"), std::string::npos) << kept.output;
    EXPECT_NE(fresh.output.find("\n  images: 4\n"), std::string::npos) << fresh.output;
    for (const char *name : {"gx00.idx", "gx00.dat", "pnglib.idx", "pnglib.dat"}) {
        EXPECT_EQ(read_file(game / "kept" / name), read_file(game / name)) << name;
        EXPECT_EQ(read_file(game / "fresh" / name), read_file(game / name)) << name;
    }
}

class packing : public ::testing::Test {
protected:
    scratch_dir game;
    void SetUp() override { make_output_folders(game.path()); }
    bytes repacked(const char *name) { return read_file(game / "repacked" / name); }
};

TEST_F(packing, edited_pictures_pack_to_the_nearest_words)
{
    // 2 x 2, top row first: on the grid, off it, and the extremes.
    write_file(game / "bmp" / "00000.bmp",
               bmp_file(2, 2, 24, {{100, 100, 100}, {255, 0, 15}, {7, 3, 8}, {0, 255, 255}}));

    run_result pack = run_packer(game.path());

    ASSERT_EQ(pack.exit_status, 0) << pack.errors;
    EXPECT_EQ(repacked("gx00.idx"), le32s({2, 2, 0}));
    EXPECT_EQ(repacked("gx00.dat"),
              le16s({word_of(12, 25, 12), word_of(31, 0, 1), word_of(0, 0, 1), word_of(0, 63, 31)}));
}

// The bits that pad a row of a palette picture are no pixels, whatever colour they would name.
TEST_F(packing, the_padding_of_palette_rows_is_not_read_as_pixels)
{
    // 3 x 1 at 8 bits, black and white, its pixels 1 0 1 and its padding byte 255.
    bytes file = bytes{'B', 'M'} + le32s({66, 0, 62, 40, 3, 1}) + le16s({1, 8}) + le32s({0, 4, 2834, 2834, 2, 2}) +
                 bytes{0, 0, 0, 0, 255, 255, 255, 0} + bytes{1, 0, 1, 255};
    write_file(game / "bmp" / "00000.bmp", file);

    run_result pack = run_packer(game.path());

    ASSERT_EQ(pack.exit_status, 0) << pack.errors;
    EXPECT_EQ(repacked("gx00.dat"), le16s({0xFFFF, 0x0000, 0xFFFF}));
}

TEST_F(packing, gaps_in_numbering_become_holes_and_identical_images_share_words)
{
    bytes image = bmp_file(1, 2, 24, {{255, 255, 255}, {0, 0, 0}});
    write_file(game / "bmp" / "00001.bmp", image);
    write_file(game / "bmp" / "00004.bmp", image);
    write_file(game / "bmp" / "00005.bmp", bmp_file(1, 1, 24, {{255, 0, 0}}));
    write_file(game / "bmp" / "00006.partial.bmp", image); // not an entry
    write_file(game / "bmp" / "notes.txt", {'x'});

    ASSERT_EQ(run_packer(game.path()).exit_status, 0);

    EXPECT_EQ(repacked("gx00.idx"), le32s({0, 0, 0, 1, 2, 0, 0, 0, 0, 0, 0, 0, 1, 2, 0, 1, 1, 4}));
    EXPECT_EQ(repacked("gx00.dat"), le16s({0xFFFF, 0x0000, 0xF800}));
}

// A repeat takes the words of its first copy wherever they lie, not only at offset 0:
// pictures 4 and 5 repeat 1 and 3, after a hole, and 6 repeats 0. Unpacked, each repeat
// is its picture again.
TEST_F(packing, identical_images_share_the_words_of_their_first_copy_wherever_it_lies)
{
    const bytes first = bmp_of_words(1, 1, {0xF800}), second = bmp_of_words(2, 1, {0x07E0, 0x001F}),
                third = bmp_of_words(1, 3, {1, 2, 3});
    const std::pair<const char *, bytes> pictures[] = {{"00000.bmp", first}, {"00001.bmp", second},
                                                       {"00003.bmp", third}, {"00004.bmp", second},
                                                       {"00005.bmp", third}, {"00006.bmp", first}};
    for (const auto &[name, content] : pictures)
        write_file(game / "bmp" / name, content);

    run_result pack = run_packer(game.path());

    ASSERT_EQ(pack.exit_status, 0) << pack.errors;
    EXPECT_EQ(repacked("gx00.idx"), le32s({1, 1, 0, 2, 1, 2, 0, 0, 0, 1, 3, 6, 2, 1, 2, 1, 3, 6, 1, 1, 0}));
    EXPECT_EQ(repacked("gx00.dat"), le16s({0xF800, 0x07E0, 0x001F, 1, 2, 3}));
    fs::path again = game / "repacked";
    make_output_folders(again);
    ASSERT_EQ(run_unpacker(again).exit_status, 0);
    EXPECT_EQ(folder_contents(again / "bmp"), folder_contents(game / "bmp"));
}

// Identical pictures are found by a hash of their words. These two differ, yet their hashes
// are equal: their 8-byte blocks, as the hash mixes them, differ only in the top bit, in
// both blocks, and the two differences cancel. Each keeps words of its own.
TEST_F(packing, pictures_whose_hashes_are_equal_keep_their_own_words)
{
    const std::vector<std::uint16_t> first = {0xCDEF, 0x89AB, 0x4567, 0x0123, 0x4321, 0x8765, 0xCBA9, 0x0FED},
                                     second = {0xCDEF, 0xA368, 0x2B02, 0x8FCB, 0x4321, 0xA122, 0xB144, 0x9E95};
    auto bytes_of = [](const std::vector<std::uint16_t> &words) {
        bytes b;
        for (std::uint16_t word : words)
            b.insert(b.end(), {std::uint8_t(word), std::uint8_t(word >> 8)});
        return b;
    };
    auto hash_of = [&](const std::vector<std::uint16_t> &words) {
        bytes b = bytes_of(words);
        return std::hash<std::string_view>()(std::string_view(reinterpret_cast<const char *>(b.data()), b.size()));
    };
    ASSERT_EQ(hash_of(first), hash_of(second)) << "the two pictures no longer test what they should";
    write_file(game / "bmp" / "00000.bmp", bmp_of_words(8, 1, first));
    write_file(game / "bmp" / "00001.bmp", bmp_of_words(8, 1, second));

    ASSERT_EQ(run_packer(game.path()).exit_status, 0);

    EXPECT_EQ(repacked("gx00.idx"), le32s({8, 1, 0, 8, 1, 16}));
    EXPECT_EQ(repacked("gx00.dat"), bytes_of(first) + bytes_of(second));
}

TEST_F(packing, bmp_files_of_other_depths_are_taken)
{
    write_file(game / "bmp" / "00000.bmp", bmp_file(3, 1, 32, {{255, 0, 0}, {0, 255, 0}, {16, 8, 16}}));
    // 8 bits with a palette: 2 x 1, indices 1 and 0.
    bytes paletted = bytes{'B', 'M'} + le32s({54 + 8 + 4, 0, 54 + 8}) + le32s({40, 2, 1}) +
                     le16s({1, 8}) + le32s({0, 4, 2834, 2834, 2, 2}) +
                     bytes{0, 0, 0, 0, 255, 128, 0, 0} + bytes{1, 0, 0, 0};
    write_file(game / "bmp" / "00001.bmp", paletted);

    run_result pack = run_packer(game.path());

    ASSERT_EQ(pack.exit_status, 0) << pack.errors;
    EXPECT_EQ(repacked("gx00.dat"), le16s({0xF800, 0x07E0, word_of(2, 2, 2),
                                           word_of(0, nearest_by_search(128, 6), 31), 0x0000}));
}

// OS/2 files name every colour of their palette, the last ones too: 3 bytes a colour, as
// many as lie between the headers and the pixel data. 2 x 1 each: at 1 bit colours 1 and 0
// of two; at 8 bits colours 255 and 252 of 256, as a full palette has them.
TEST_F(packing, os2_palettes_are_read_to_their_last_colour)
{
    bytes two = bytes{'B', 'M'} + le32s({36, 0, 32, 12}) + le16s({2, 1, 1, 1}) + bytes{30, 20, 10, 50, 100, 200} +
                bytes{0x80, 0, 0, 0};
    bytes full = bytes{'B', 'M'} + le32s({26 + 768 + 4, 0, 26 + 768, 12}) + le16s({2, 1, 1, 8});
    for (int n = 0; n < 256; ++n)
        full = full + bytes{std::uint8_t(n / 2), std::uint8_t(255 - n), std::uint8_t(n)};
    full = full + bytes{255, 252, 0, 0};
    write_file(game / "bmp" / "00000.bmp", two);
    write_file(game / "bmp" / "00001.bmp", full);

    run_result pack = run_packer(game.path());

    ASSERT_EQ(pack.exit_status, 0) << pack.errors;
    auto word = [](int red, int green, int blue) {
        return word_of(nearest_by_search(red, 5), nearest_by_search(green, 6), nearest_by_search(blue, 5));
    };
    EXPECT_EQ(repacked("gx00.dat"), le16s({word(200, 100, 50), word(10, 20, 30), word(255, 0, 127),
                                           word(252, 3, 126)}));
}

// Without bit fields a V5 header's masks mean nothing: pixels are blue, green, red whatever
// masks it holds (here red and blue the other way round).
TEST_F(packing, masks_of_a_v5_header_without_bit_fields_are_not_used)
{
    bytes file = bmp_file(2, 1, 32, {{255, 0, 0}, {0, 8, 200}});
    bytes v5 = le32s({124}) + bytes(file.begin() + 18, file.begin() + 54) + le32s({0xFF, 0xFF00, 0xFF0000, 0}) +
               bytes(124 - 56, 0);
    file = bytes(file.begin(), file.begin() + 10) + le32s({14 + 124}) + v5 + bytes(file.begin() + 54, file.end());
    write_file(game / "bmp" / "00000.bmp", file);

    run_result pack = run_packer(game.path());

    ASSERT_EQ(pack.exit_status, 0) << pack.errors;
    EXPECT_EQ(repacked("gx00.dat"), le16s({0xF800, word_of(0, 2, 25)}));
}

TEST_F(packing, png_files_are_stored_byte_for_byte_with_holes_and_empty_entries)
{
    bytes first = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 1, 2, 3};
    bytes third = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 9};
    // Larger than one read of a file, so that only its start can say it is a PNG file.
    bytes large = bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'} + patterned(100000);
    write_file(game / "png" / "00000.png", first);
    write_file(game / "png" / "00001.png", {});
    write_file(game / "png" / "00003.png", third);
    write_file(game / "png" / "00004.png", {});
    write_file(game / "png" / "00005.png", large);

    run_result pack = run_packer(game.path());

    ASSERT_EQ(pack.exit_status, 0) << pack.errors;
    EXPECT_EQ(pack.errors, "");
    EXPECT_EQ(repacked("pnglib.idx"), le32s({1, 12, 0, 12, 21, 21}));
    EXPECT_EQ(repacked("pnglib.dat"), bytes{0} + first + third + large);
    fs::path again = game / "repacked";
    make_output_folders(again);
    run_unpacker(again);
    EXPECT_EQ(folder_contents(again / "png"), folder_contents(game / "png"));
}

TEST_F(packing, a_file_that_is_not_a_png_is_stored_with_a_warning)
{
    bytes gif = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0};
    write_file(game / "png" / "00000.png", {'G', 'I', 'F', '8'}); // shorter than a PNG signature
    write_file(game / "png" / "00001.png", gif);

    run_result pack = run_packer(game.path());

    EXPECT_EQ(pack.exit_status, 0);
    EXPECT_EQ(pack.errors, "pack_assets: warning: png/00000.png is not a PNG file; stored as it is\n"
                           "pack_assets: warning: png/00001.png is not a PNG file; stored as it is\n");
    EXPECT_EQ(repacked("pnglib.dat"), (bytes{0, 'G', 'I', 'F', '8'} + gif));
}

TEST(pack_assets, missing_folders_pack_what_is_there)
{
    scratch_dir game;
    fs::create_directory(game / "png");
    write_file(game / "png" / "00000.png", {'x'});

    run_result pack = run_packer(game.path());

    EXPECT_EQ(pack.exit_status, 0) << pack.errors;
    EXPECT_EQ(read_file(game / "repacked" / "gx00.idx"), bytes{});
    EXPECT_EQ(read_file(game / "repacked" / "gx00.dat"), bytes{});
    EXPECT_EQ(read_file(game / "repacked" / "pnglib.idx"), le32s({1}));
}

const char *const archive_names[] = {"gx00.idx", "gx00.dat", "pnglib.idx", "pnglib.dat"};

TEST(pack_assets, nothing_to_pack_is_refused_and_nothing_is_made)
{
    const std::vector<std::string> cases[] = {
        {},                                       // neither folder
        {"bmp/", "png/"},                         // empty folders
        {"bmp/notes.txt", "bmp/7.bmp", "png/image.png", "png/00001.partial.png"},
    };
    for (const std::vector<std::string> &present : cases) {
        scratch_dir game;
        for (const std::string &name : present)
            if (name.back() == '/')
                fs::create_directory(game / name);
            else
                fs::create_directories((game / name).parent_path()), write_file(game / name, {'x'});
        std::vector<std::string> before = all_files(game.path());

        run_result pack = run_packer(game.path());

        EXPECT_EQ(pack.exit_status, 1);
        // The last line says why; files with other names are listed in one line before it.
        std::size_t last_line = pack.errors.rfind('\n', pack.errors.size() - 2) + 1;
        EXPECT_EQ(pack.errors.compare(last_line, 28, "pack_assets: nothing to pack"), 0) << pack.errors;
        EXPECT_EQ(std::count(pack.errors.begin(), pack.errors.end(), '\n'), present.size() > 2 ? 2 : 1);
        EXPECT_EQ(all_files(game.path()), before);
    }
}

// A game folder that was unpacked: its own archives (one red picture, one PNG entry), bmp/
// and png/.
const bytes game_archives[] = {le32s({1, 1, 0}), le16s({0xF800}), le32s({1}), {0, 'p'}};

struct unpacked_game {
    scratch_dir top;
    fs::path game = top / "game";
    unpacked_game()
    {
        fs::create_directories(game / "bmp");
        fs::create_directories(game / "png");
        for (int k = 0; k < 4; ++k)
            write_file(game / archive_names[k], game_archives[k]);
        write_file(game / "bmp" / "00000.bmp", bmp_file(1, 1, 24, {{255, 0, 0}}));
    }
};

TEST(pack_assets, refuses_to_write_where_the_games_archives_are)
{
    struct folder_case {
        const char *where; // "game" or "top": the working directory
        std::string folder;
        std::string why; // after "will not write into "
    };
    unpacked_game setup;
    fs::create_directory_symlink(".", setup.game / "here");
    // Either of the two folders alone marks a folder that was unpacked.
    fs::create_directories(setup.top / "with_png" / "png");
    fs::create_directories(setup.top / "with_bmp" / "bmp");
    // Pictures beside the game folder too, so that packing from there has something to pack.
    fs::create_directories(setup.top / "bmp");
    fs::copy_file(setup.game / "bmp" / "00000.bmp", setup.top / "bmp" / "00000.bmp");
    const std::string itself = "the working directory, which holds the game's own archives; name another folder";
    const std::string unpacked = ": it holds a bmp/ or png/ folder, so it looks like an unpacked game folder";
    const folder_case cases[] = {{"game", ".", itself},
                                 {"game", "./", itself},
                                 {"game", setup.game.string(), itself},
                                 {"game", "here", itself},
                                 {"game", "../game", itself},
                                 {"top", "game", "game" + unpacked},
                                 {"game", "../with_png", "../with_png" + unpacked},
                                 {"game", "../with_bmp", "../with_bmp" + unpacked}};
    for (const folder_case &c : cases) {
        std::vector<std::string> before = all_files(setup.top.path());

        run_result pack = run_packer(c.where == std::string("game") ? setup.game : setup.top.path(), {c.folder});

        EXPECT_EQ(pack.exit_status, 1) << c.folder;
        EXPECT_EQ(pack.errors, "pack_assets: will not write into " + c.why + "\n") << c.folder;
        EXPECT_EQ(all_files(setup.top.path()), before) << c.folder;
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(read_file(setup.game / archive_names[k]), game_archives[k]) << c.folder;
    }
}

TEST(pack_assets, a_replaced_archive_is_kept_once_as_bak)
{
    unpacked_game setup;
    fs::path out = setup.game / "repacked";
    auto pack_picture = [&](rgb colour) {
        write_file(setup.game / "bmp" / "00000.bmp", bmp_file(1, 1, 24, {colour}));
        return run_packer(setup.game);
    };
    run_result first = pack_picture({255, 0, 0});
    auto first_files = folder_contents(out);
    run_result second = pack_picture({0, 255, 0});
    run_result third = pack_picture({0, 0, 255});

    ASSERT_EQ(first.exit_status, 0) << first.errors;
    EXPECT_EQ(first.output.find(".bak"), std::string::npos) << first.output;
    EXPECT_EQ(second.exit_status, 0) << second.errors;
    EXPECT_NE(second.output.find("\n  The files replaced are kept as gx00.idx.bak, gx00.dat.bak, pnglib.idx.bak,\n"
                                "    pnglib.dat.bak.\n"),
              std::string::npos) << second.output;
    EXPECT_EQ(third.exit_status, 0) << third.errors;
    EXPECT_EQ(third.output.find(".bak"), std::string::npos) << third.output;
    for (const auto &[name, content] : first_files)
        EXPECT_EQ(read_file(out / (name + ".bak")), content) << "the first backup stays: " << name;
    EXPECT_EQ(read_file(out / "gx00.dat"), le16s({0x001F}));
    EXPECT_EQ(file_names(out).size(), 8u);
}

// A run killed while it replaced the files left one moved aside (NAME.partial.old) and
// its name empty: the next run puts it back first, so that it is the one kept as
// NAME.bak, and leaves no partial name.
TEST(pack_assets, a_file_a_killed_run_moved_aside_is_put_back_and_kept)
{
    unpacked_game setup;
    fs::path out = setup.game / "repacked";
    ASSERT_EQ(run_packer(setup.game).exit_status, 0);
    auto first_files = folder_contents(out);
    fs::rename(out / "gx00.idx", out / "gx00.idx.partial.old");
    write_file(setup.game / "bmp" / "00000.bmp", bmp_file(1, 1, 24, {{0, 255, 0}}));

    run_result second = run_packer(setup.game);

    ASSERT_EQ(second.exit_status, 0) << second.errors;
    for (const auto &[name, content] : first_files)
        EXPECT_EQ(read_file(out / (name + ".bak")), content) << name;
    EXPECT_EQ(partial_names(snapshot(out)), std::vector<std::string>{});
}

// A run killed after its new files took their names left only a stale NAME.partial.old:
// the next run removes it and keeps the file that has the name, even where another file
// is missing (the user removed it).
TEST(pack_assets, a_stale_file_moved_aside_is_removed_not_put_back)
{
    unpacked_game setup;
    fs::path out = setup.game / "repacked";
    ASSERT_EQ(run_packer(setup.game).exit_status, 0);
    bytes first_index = read_file(out / "gx00.idx");
    fs::remove(out / "pnglib.dat");
    write_file(out / "gx00.idx.partial.old", {'o', 'l', 'd'});
    write_file(setup.game / "bmp" / "00000.bmp", bmp_file(1, 1, 24, {{0, 255, 0}}));

    run_result second = run_packer(setup.game);

    ASSERT_EQ(second.exit_status, 0) << second.errors;
    EXPECT_EQ(read_file(out / "gx00.idx.bak"), first_index);
    EXPECT_EQ(partial_names(snapshot(out)), std::vector<std::string>{});
}

// What a killed run left aside is set right first, even when the pack then fails: the
// stale file goes, though nothing is replaced.
TEST(pack_assets, a_stale_file_moved_aside_is_removed_though_the_pack_then_fails)
{
    unpacked_game setup;
    fs::path out = setup.game / "repacked";
    ASSERT_EQ(run_packer(setup.game).exit_status, 0);
    fs::create_directory(out / "gx00.dat.bak");
    write_file(setup.game / "bmp" / "00000.bmp", bmp_file(1, 1, 24, {{0, 255, 0}}));
    tree before = snapshot(setup.top.path());
    write_file(out / "gx00.idx.partial.old", {'o', 'l', 'd'});

    run_result pack = run_packer(setup.game);

    EXPECT_EQ(pack.exit_status, 1);
    EXPECT_EQ(pack.errors, "pack_assets: cannot keep repacked/gx00.dat as gx00.dat.bak (repacked/gx00.dat.bak is "
                           "not a file); nothing in repacked was replaced\n");
    EXPECT_EQ(snapshot(setup.top.path()), before);
}

// A folder at the name a file is moved aside to is the user's: it stays, and the pack is
// refused with nothing replaced.
TEST(pack_assets, a_folder_where_a_file_is_moved_aside_stays)
{
    unpacked_game setup;
    fs::path out = setup.game / "repacked";
    ASSERT_EQ(run_packer(setup.game).exit_status, 0);
    fs::create_directory(out / "gx00.idx.partial.old");
    write_file(setup.game / "bmp" / "00000.bmp", bmp_file(1, 1, 24, {{0, 255, 0}}));
    tree before = snapshot(setup.top.path());

    run_result pack = run_packer(setup.game);

    EXPECT_EQ(pack.exit_status, 1);
    EXPECT_EQ(pack.errors, "pack_assets: cannot replace repacked/gx00.idx: Is a directory; nothing in repacked was "
                           "replaced\n");
    EXPECT_EQ(snapshot(setup.top.path()), before);
}

// A backup name that holds something other than a file (a folder, a link to a file) is
// the user's: the pack is refused before anything is replaced, and it is left as it was.
TEST(pack_assets, a_backup_name_that_is_no_file_is_refused)
{
    for (const char *kind : {"folder", "link"}) {
        unpacked_game setup;
        fs::path out = setup.game / "repacked";
        ASSERT_EQ(run_packer(setup.game).exit_status, 0);
        if (kind == std::string("folder"))
            fs::create_directory(out / "gx00.dat.bak");
        else
            fs::create_symlink("../bmp/00000.bmp", out / "gx00.dat.bak");
        write_file(setup.game / "bmp" / "00000.bmp", bmp_file(1, 1, 24, {{0, 255, 0}}));
        tree before = snapshot(setup.top.path());

        run_result pack = run_packer(setup.game);

        EXPECT_EQ(pack.exit_status, 1) << kind;
        EXPECT_EQ(pack.errors, "pack_assets: cannot keep repacked/gx00.dat as gx00.dat.bak (repacked/gx00.dat.bak is "
                               "not a file); nothing in repacked was replaced\n")
            << kind;
        EXPECT_EQ(snapshot(setup.top.path()), before) << kind;
        EXPECT_TRUE(fs::is_symlink(out / "gx00.dat.bak") || kind == std::string("folder"));
    }
}

// What a killed run left at a partial name goes first: a link there is not written
// through, so the file it points to stays as it was.
TEST(pack_assets, a_link_left_at_a_partial_name_is_not_written_through)
{
    unpacked_game setup;
    fs::path out = setup.game / "repacked";
    fs::create_directory(out);
    write_file(setup.top / "mine", {'m', 'i', 'n', 'e'});
    fs::create_symlink(setup.top / "mine", out / "gx00.partial.dat");

    run_result pack = run_packer(setup.game);

    EXPECT_EQ(pack.exit_status, 0) << pack.errors;
    EXPECT_EQ(read_file(setup.top / "mine"), (bytes{'m', 'i', 'n', 'e'}));
    EXPECT_EQ(fs::symlink_status(out / "gx00.dat").type(), fs::file_type::regular);
    EXPECT_EQ(file_names(out), (std::vector<std::string>{"gx00.dat", "gx00.idx", "pnglib.dat", "pnglib.idx"}));
}

// Where a file may not be linked (a FAT drive; here, the kernel's protected hard links
// for another user's file), its backup is a copy.
TEST(pack_assets, a_replaced_archive_is_copied_where_it_may_not_be_linked)
{
    std::ifstream protection("/proc/sys/fs/protected_hardlinks");
    int protected_links = 0;
    if (getuid() != 0 || !(protection >> protected_links) || protected_links != 1)
        GTEST_SKIP() << "needs root, to pack as another user, and protected hard links";
    unpacked_game setup;
    fs::path out = setup.game / "repacked";
    ASSERT_EQ(run_packer(setup.game).exit_status, 0);
    auto first_files = folder_contents(out);
    for (const auto &entry : fs::recursive_directory_iterator(setup.top.path()))
        fs::permissions(entry.path(), fs::perms::all);
    fs::permissions(setup.top.path(), fs::perms::all);
    for (const auto &[name, content] : first_files)
        fs::permissions(out / name, fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
    write_file(setup.game / "bmp" / "00000.bmp", bmp_file(1, 1, 24, {{0, 255, 0}}));

    run_result second = run_packer_unprivileged(setup.game);

    ASSERT_EQ(second.exit_status, 0) << second.errors;
    EXPECT_NE(second.output.find("\n  The files replaced are kept as gx00.idx.bak, gx00.dat.bak, pnglib.idx.bak,\n"
                                "    pnglib.dat.bak.\n"),
              std::string::npos) << second.output;
    for (const auto &[name, content] : first_files)
        EXPECT_EQ(read_file(out / (name + ".bak")), content) << name;
    EXPECT_EQ(read_file(out / "gx00.dat"), le16s({0x07E0}));
}

TEST(pack_assets, a_failed_write_replaces_nothing)
{
    unpacked_game setup;
    fs::path out = setup.game / "repacked";
    ASSERT_EQ(run_packer(setup.game).exit_status, 0);
    auto before = folder_contents(out);
    // One of the four cannot be written: a folder stands at its partial name.
    fs::create_directory(out / "pnglib.partial.dat");
    write_file(setup.game / "bmp" / "00000.bmp", bmp_file(1, 1, 24, {{0, 0, 255}}));

    run_result pack = run_packer(setup.game);

    EXPECT_EQ(pack.exit_status, 1);
    EXPECT_NE(pack.errors.find("nothing in repacked was replaced"), std::string::npos) << pack.errors;
    EXPECT_EQ(all_files(out), (std::vector<std::string>{"gx00.dat", "gx00.idx", "pnglib.dat",
                                                        "pnglib.idx", "pnglib.partial.dat"}));
    for (const auto &[name, content] : before)
        EXPECT_EQ(read_file(out / name), content) << name;
}

// An output folder that was there before, empty, stays when packing fails.
TEST(pack_assets, a_failed_pack_leaves_a_folder_it_did_not_make)
{
    unpacked_game setup;
    fs::create_directory(setup.game / "out");
    write_file(setup.game / "bmp" / "00000.bmp", {'B', 'M', 0});

    run_result pack = run_packer(setup.game, {"out"});

    EXPECT_EQ(pack.exit_status, 1);
    EXPECT_TRUE(fs::is_directory(setup.game / "out"));
    EXPECT_TRUE(fs::is_empty(setup.game / "out"));
}

// A folder named with a trailing slash is that folder: made with the missing one above
// it, and packed into.
TEST(pack_assets, a_folder_named_with_a_trailing_slash_is_made_and_packed_into)
{
    unpacked_game setup;

    run_result pack = run_packer(setup.game, {"new/out/"});

    ASSERT_EQ(pack.exit_status, 0) << pack.errors;
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(read_file(setup.game / "new" / "out" / archive_names[k]), game_archives[k]) << archive_names[k];
}

struct refusal_case {
    const char *name;
    const char *file;   // made of content, then cut or extended (sparse) to size
    std::int64_t size;
    const char *reason; // the end of the one line on standard error
    bytes content = {};
};

void PrintTo(const refusal_case &c, std::ostream *out) { *out << c.name; }

class refused : public ::testing::TestWithParam<refusal_case> {};

TEST_P(refused, sets_that_cannot_be_packed_write_nothing)
{
    const refusal_case &c = GetParam();
    scratch_dir game;
    make_output_folders(game.path());
    write_file(game / "png" / "00000.png", {'p'});
    write_file(game / c.file, c.content);
    ASSERT_EQ(truncate((game / c.file).c_str(), c.size), 0);

    run_result pack = run_packer(game.path());

    EXPECT_EQ(pack.exit_status, 1);
    std::string line = std::string("pack_assets: ") + c.reason + "\n";
    EXPECT_EQ(pack.errors.substr(pack.errors.size() - std::min(pack.errors.size(), line.size())), line)
        << pack.errors;
    EXPECT_EQ(std::count(pack.errors.begin(), pack.errors.end(), '\n'), 1);
    EXPECT_FALSE(fs::exists(game / "repacked"));
}

// A 40 x 60 picture: 54 bytes of headers and 60 rows of 120 bytes, 7254 bytes in all.
const bytes whole_bmp = bmp_file(40, 60, 24, std::vector<rgb>(2400, rgb{10, 200, 30}));
// Its headers saying run-length compression (8 bits a pixel), as ImageMagick writes
// palette pictures unless told not to.
bytes run_length_bmp()
{
    bytes file = bmp_file(4, 1, 24, std::vector<rgb>(4, rgb{1, 2, 3}));
    file[28] = 8;
    file[30] = 1;
    return file;
}

// A BMP file of the given header fields, its bytes after the headers 0xDD, size bytes in all.
bytes crafted_bmp(std::int64_t width, std::int64_t height, int bits, std::int64_t compression, std::int64_t pixels_at,
                  std::size_t size, std::int64_t info_size = 40)
{
    bytes file = bytes{'B', 'M'} + le32s({std::int64_t(size), 0, pixels_at, info_size, width, height}) +
                 le16s({1, std::uint16_t(bits)}) + le32s({compression});
    file.resize(std::max<std::size_t>(size, 14 + std::size_t(info_size)), 0);
    std::fill(file.begin() + 14 + info_size, file.end(), 0xDD);
    file.resize(size);
    return file;
}

// An OS/2 BMP file, 2 x 1 at 8 bits with a palette of 8 colours of 3 bytes, its first
// pixel using the colour given.
bytes os2_last_colours_bmp(unsigned char colour = 5)
{
    return bytes{'B', 'M'} + le32s({54, 0, 50, 12}) + le16s({2, 1, 1, 8}) + bytes(24, 0x40) + bytes{colour, 0, 0, 0};
}

// 1 x 1 at 16 bits with bit fields of the masks given, in a 40-byte header: 78 bytes.
bytes bit_fields_bmp(std::uint32_t red, std::uint32_t green, std::uint32_t blue)
{
    bytes file = crafted_bmp(1, 1, 16, 3, 66, 78);
    bytes masks = le32s({red, green, blue});
    std::copy(masks.begin(), masks.end(), file.begin() + 54);
    return file;
}

// 1 x 1 at 8 bits, its pixel colour 5, with room for 256 colours and a count of 2.
bytes counted_palette_bmp()
{
    bytes file = crafted_bmp(1, 1, 8, 0, 54 + 1024, 54 + 1024 + 4);
    bytes count = le32s({2});
    std::copy(count.begin(), count.end(), file.begin() + 46);
    file[54 + 1024] = 5;
    return file;
}

// 3 x 2 at 8 bits with a palette of two colours, its pixels using the colour given.
bytes short_palette_bmp(unsigned char colour = 5)
{
    bytes file = crafted_bmp(3, 2, 8, 0, 62, 70);
    std::fill(file.begin() + 54, file.begin() + 62, 0);
    std::fill(file.begin() + 62, file.end(), 1);
    file[63] = colour;
    return file;
}

INSTANTIATE_TEST_SUITE_P(
    cases, refused,
    ::testing::Values(
        refusal_case{"png_data_over_2_gib", "png/00001.png", 2147483647,
                     "the PNG files need more than 2147483647 bytes of data"},
        refusal_case{"slot_number_too_large", "png/1000000000.png", 0, "entry numbers in png are too large for an index"},
        refusal_case{"record_number_too_large", "bmp/0200000000.bmp", 0, "entry numbers in bmp are too large for an index"},
        // The first numbers whose index would pass 2,147,483,647 bytes.
        refusal_case{"slot_number_at_the_limit", "png/536870911.png", 0, "entry numbers in png are too large for an index"},
        refusal_case{"record_number_at_the_limit", "bmp/178956970.bmp", 0,
                     "entry numbers in bmp are too large for an index"},
        refusal_case{"bmp_too_short_for_headers", "bmp/00000.bmp", 10,
                     "cannot read bmp/00000.bmp: truncated: 10 bytes, too short for a BMP file's headers"},
        refusal_case{"empty_bmp", "bmp/00000.bmp", 0,
                     "cannot read bmp/00000.bmp: truncated: 0 bytes, too short for a BMP file's headers"},
        // 18 bytes: just enough to hold the size of the information header.
        refusal_case{"bmp_as_short_as_its_header_size", "bmp/00000.bmp", 18,
                     "cannot read bmp/00000.bmp: an information header of 99 bytes, of no kind it knows",
                     bytes{'B', 'M'} + le32s({18, 0, 54, 99})},
        refusal_case{"bmp_cut_inside_its_information_header", "bmp/00000.bmp", 30,
                     "cannot read bmp/00000.bmp: truncated: 30 bytes, too short for a BMP file's headers", whole_bmp},
        refusal_case{"truncated_bmp", "bmp/00000.bmp", 1000, "cannot read bmp/00000.bmp: truncated: 1000 of 7254 bytes",
                     whole_bmp},
        refusal_case{"truncated_bmp_upper_case", "bmp/00003.BMP", 7253,
                     "cannot read bmp/00003.BMP: truncated: 7253 of 7254 bytes", whole_bmp},
        refusal_case{"damaged_bmp", "bmp/00000.bmp", 7254,
                     "cannot read bmp/00000.bmp: not a BMP file: it does not start with \"BM\"",
                     bytes{'B', 'X'} + bytes(whole_bmp.begin() + 2, whole_bmp.end())},
        refusal_case{"unknown_header_size", "bmp/00000.bmp", 7254,
                     "cannot read bmp/00000.bmp: an information header of 99 bytes, of no kind it knows",
                     bytes(whole_bmp.begin(), whole_bmp.begin() + 14) + le32s({99}) +
                         bytes(whole_bmp.begin() + 18, whole_bmp.end())},
        refusal_case{"run_length_bmp", "bmp/00000.bmp", 70,
                     "cannot read bmp/00000.bmp: run-length compressed, which is not read: save it uncompressed",
                     run_length_bmp()},
        // 69 bytes whose headers claim 225 x 2,555,909 at 1 bit, compressed in no known way.
        refusal_case{"unknown_compression_1_bit", "bmp/00000.bmp", 69,
                     "cannot read bmp/00000.bmp: compressed in a way of no kind it knows (3722304989): save it "
                     "uncompressed", crafted_bmp(225, 2555909, 1, 0xDDDDDDDD, 54, 69)},
        refusal_case{"unknown_compression_24_bit", "bmp/00000.bmp", 57,
                     "cannot read bmp/00000.bmp: compressed in a way of no kind it knows (2054847098): save it "
                     "uncompressed", crafted_bmp(262153, 1040, 24, 0x7A7A7A7A, 54, 57)},
        refusal_case{"rows_the_file_cannot_hold", "bmp/00000.bmp", 69,
                     "cannot read bmp/00000.bmp: truncated: 69 of 81789150 bytes",
                     crafted_bmp(225, 2555909, 1, 0, 62, 69)},
        refusal_case{"sides_whose_product_the_archive_cannot_hold", "bmp/00000.bmp", 70,
                     "cannot read bmp/00000.bmp: 100000 x 100000 pixels, more than the 715827882 an image of the "
                     "archive may have", crafted_bmp(100000, -100000, 24, 0, 54, 70)},
        refusal_case{"largest_sides", "bmp/00000.bmp", 70,
                     "cannot read bmp/00000.bmp: 2147483647 x 2147483648 pixels, more than the 715827882 an image "
                     "of the archive may have", crafted_bmp(0x7FFFFFFF, -0x80000000LL, 32, 3, 54, 70)},
        // Exactly as many pixels as an image may have: past that check, the file is too short.
        refusal_case{"pixels_at_the_limit", "bmp/00000.bmp", 70, "cannot read bmp/00000.bmp: truncated: 70 of 89478550 bytes",
                     crafted_bmp(715827882, 1, 1, 0, 62, 70)},
        refusal_case{"no_pixels", "bmp/00000.bmp", 70, "cannot read bmp/00000.bmp: no pixels: 0 x 7",
                     crafted_bmp(0, 7, 24, 0, 54, 70)},
        refusal_case{"a_depth_of_no_kind", "bmp/00000.bmp", 70,
                     "cannot read bmp/00000.bmp: 2 bits a pixel, of no kind it knows", crafted_bmp(3, 2, 2, 0, 62, 70)},
        // A 52-byte header whose masks are zeros; and a 40-byte one whose green mask is two runs.
        refusal_case{"bit_fields_with_an_empty_mask", "bmp/00000.bmp", 100,
                     "cannot read bmp/00000.bmp: damaged: its bit fields have a colour mask of no use (0x0)",
                     crafted_bmp(3, 2, 24, 3, 66, 100, 52)},
        refusal_case{"bit_fields_with_a_mask_of_two_runs", "bmp/00000.bmp", 78,
                     "cannot read bmp/00000.bmp: damaged: its bit fields have a colour mask of no use (0x7c1)",
                     bit_fields_bmp(0xF800, 0x07C1, 0x001F)},
        refusal_case{"bit_fields_past_the_pixel", "bmp/00000.bmp", 78,
                     "cannot read bmp/00000.bmp: damaged: its bit fields have a colour mask of no use (0x1f000)",
                     bit_fields_bmp(0xF800, 0x07E0, 0x1F000)},
        refusal_case{"bit_fields_at_8_bits", "bmp/00000.bmp", 70,
                     "cannot read bmp/00000.bmp: damaged: bit fields at 8 bits a pixel", crafted_bmp(3, 2, 8, 3, 62, 70)},
        refusal_case{"a_jpeg_inside", "bmp/00000.bmp", 70,
                     "cannot read bmp/00000.bmp: a JPEG picture inside a BMP file, which is not read: save it "
                     "uncompressed", crafted_bmp(3, 2, 24, 4, 54, 70)},
        refusal_case{"a_png_inside", "bmp/00000.bmp", 70,
                     "cannot read bmp/00000.bmp: a PNG picture inside a BMP file, which is not read: save it "
                     "uncompressed", crafted_bmp(3, 2, 24, 5, 54, 70)},
        refusal_case{"bit_fields_cut_short", "bmp/00000.bmp", 60,
                     "cannot read bmp/00000.bmp: truncated: 60 bytes, too short for a BMP file's headers",
                     bit_fields_bmp(0xF800, 0x07E0, 0x001F)},
        refusal_case{"pixel_data_inside_the_headers", "bmp/00000.bmp", 70,
                     "cannot read bmp/00000.bmp: damaged: its pixel data starts at byte 20, which leaves no room for "
                     "its headers and palette", crafted_bmp(1, 1, 24, 0, 20, 70)},
        // Pixel data past 2 GiB is looked for like any other, up to the last offset the field holds.
        refusal_case{"pixel_data_at_the_last_offset_of_an_int", "bmp/00000.bmp", 70,
                     "cannot read bmp/00000.bmp: truncated: 70 of 2147483651 bytes",
                     crafted_bmp(1, 1, 24, 0, 2147483647, 70)},
        refusal_case{"pixel_data_past_2_gib", "bmp/00000.bmp", 70,
                     "cannot read bmp/00000.bmp: truncated: 70 of 2147483652 bytes",
                     crafted_bmp(1, 1, 24, 0, 2147483648, 70)},
        refusal_case{"pixel_data_at_the_last_offset", "bmp/00000.bmp", 70,
                     "cannot read bmp/00000.bmp: truncated: 70 of 4294967299 bytes",
                     crafted_bmp(1, 1, 24, 0, 4294967295, 70)},
        refusal_case{"a_palette_without_room", "bmp/00000.bmp", 70,
                     "cannot read bmp/00000.bmp: damaged: its pixel data starts at byte 54, which leaves no room for "
                     "its headers and palette", crafted_bmp(1, 1, 8, 0, 54, 70)},
        refusal_case{"colours_past_the_palette", "bmp/00000.bmp", 70,
                     "cannot read bmp/00000.bmp: damaged: its pixels use colour 5 of a palette of 2",
                     short_palette_bmp()},
        // Room for 256 colours, but the header gives 2.
        refusal_case{"a_colour_past_the_count_of_the_header", "bmp/00000.bmp", 1086,
                     "cannot read bmp/00000.bmp: damaged: its pixels use colour 5 of a palette of 2",
                     counted_palette_bmp()},
        refusal_case{"the_first_colour_past_the_palette", "bmp/00000.bmp", 70,
                     "cannot read bmp/00000.bmp: damaged: its pixels use colour 2 of a palette of 2",
                     short_palette_bmp(2)},
        // Colour 8 lies past the 8 colours such a palette has room for.
        refusal_case{"os2_colours_past_the_palette", "bmp/00000.bmp", 54,
                     "cannot read bmp/00000.bmp: damaged: its pixels use colour 8 of a palette of 8",
                     os2_last_colours_bmp(8)},
        // 1 x 1 at 8 bits, its pixel colour 64, with room for 4 colours; 2 x 1 at 1 bit with room
        // for one, its second pixel colour 1.
        refusal_case{"os2_colour_past_a_short_palette", "bmp/00000.bmp", 42,
                     "cannot read bmp/00000.bmp: damaged: its pixels use colour 64 of a palette of 4",
                     bytes{'B', 'M'} + le32s({42, 0, 38, 12}) + le16s({1, 1, 1, 8}) + bytes(12, 0x40) + bytes(4, 0x40)},
        refusal_case{"os2_second_colour_of_one", "bmp/00000.bmp", 33,
                     "cannot read bmp/00000.bmp: damaged: its pixels use colour 1 of a palette of 1",
                     bytes{'B', 'M'} + le32s({33, 0, 29, 12}) + le16s({2, 1, 1, 1}) + bytes(3, 0x40) + bytes{0x40, 0, 0, 0}},
        refusal_case{"half_of_an_archive", "gx00.idx", 12,
                     "gx00.dat is missing beside gx00.idx: an archive's layout is kept from both of its files; pack "
                     "with --fresh to lay the archives out anew", le32s({1, 1, 0})}),
    [](const auto &info) { return std::string(info.param.name); });

// Bit fields of any width are widened over the full range: 10-10-10 at 32 bits (wider than
// a byte), 2-3-3 at 16 bits, and the usual 8-8-8 at 24 bits. One pixel each, 1 x 1.
TEST_F(packing, bit_fields_of_any_width_are_widened_over_the_full_range)
{
    struct fields_case {
        int bits;
        std::uint32_t red, green, blue, pixel;
        rgb colour; // each field's value times 255 over its largest, rounded
    };
    const fields_case cases[] = {
        {32, 0x3FF00000, 0x000FFC00, 0x000003FF, 700u << 20 | 5u << 10 | 1023u, {174, 1, 255}},
        {16, 0x00C0, 0x0038, 0x0007, 1u << 6 | 5u << 3 | 6u, {85, 182, 219}},
        {24, 0xFF0000, 0x00FF00, 0x0000FF, 0x10C0F0, {16, 192, 240}},
    };
    std::vector<std::uint16_t> words;
    for (std::size_t n = 0; n < std::size(cases); ++n) {
        const fields_case &c = cases[n];
        bytes file = crafted_bmp(1, 1, c.bits, 3, 66, 70);
        bytes masks = le32s({c.red, c.green, c.blue}) + le32s({c.pixel});
        std::copy(masks.begin(), masks.end(), file.begin() + 54);
        write_file(game / "bmp" / ("0000" + std::to_string(n) + ".bmp"), file);
        words.push_back(word_of(nearest_by_search(c.colour.red, 5), nearest_by_search(c.colour.green, 6),
                                nearest_by_search(c.colour.blue, 5)));
    }

    run_result pack = run_packer(game.path());

    ASSERT_EQ(pack.exit_status, 0) << pack.errors;
    EXPECT_EQ(repacked("gx00.dat"), le16s({words[0], words[1], words[2]}));
}

// What the folders hold that cannot be packed at all.
TEST_F(packing, two_files_for_one_number_and_a_folder_for_an_archive_file_are_refused)
{
    struct found_case {
        std::vector<const char *> files, folders;
        const char *reason;
    };
    const found_case cases[] = {
        {{"bmp/00001.bmp", "bmp/00002.bmp", "bmp/00002.BMP"}, {}, "two files for entry 2 in bmp: bmp/00002.BMP and "
                                                                   "bmp/00002.bmp"},
        {{"bmp/00000.bmp", "gx00.dat"}, {"gx00.idx"}, "cannot read gx00.idx: it is not a file"},
    };
    for (const found_case &c : cases) {
        scratch_dir game;
        make_output_folders(game.path());
        for (const char *name : c.files)
            write_file(game / name, bmp_file(1, 1, 24, {{1, 2, 3}}));
        for (const char *name : c.folders)
            fs::create_directory(game / name);

        run_result pack = run_packer(game.path());

        EXPECT_EQ(pack.exit_status, 1) << c.reason;
        EXPECT_EQ(pack.errors, std::string("pack_assets: ") + c.reason + "\n");
        EXPECT_FALSE(fs::exists(game / "repacked")) << c.reason;
    }
}

TEST(pack_assets, help_version_and_wrong_arguments)
{
    scratch_dir game;
    run_result help = run_packer(game.path(), {"--help"});
    run_result version = run_packer(game.path(), {"--version"});
    run_result two = run_packer(game.path(), {"a", "--fresh", "b"});
    run_result option = run_packer(game.path(), {"--frobnicate"});
    run_result dash = run_packer(game.path(), {"-"}); // a folder of that name, not an option

    EXPECT_EQ(help.exit_status, 0);
    EXPECT_EQ(help.output.rfind("usage: pack_assets [--fresh] [FOLDER]\n", 0), 0u);
    EXPECT_NE(help.output.find("2 for wrong arguments"), std::string::npos) << help.output;
    // The help fits a console of 80 columns (a line of all 80 would break in two in a
    // Windows console) and about 30 lines.
    std::istringstream lines(help.output);
    int count = 0;
    for (std::string line; std::getline(lines, line); ++count)
        EXPECT_LT(line.size(), 80u) << line;
    EXPECT_LE(count, 32) << help.output;
    EXPECT_EQ(version.exit_status, 0);
    EXPECT_EQ(version.output, "pack_assets " UNPACK_ASSETS_VERSION "\n");
    // What is wrong, then where the usage is: one line each.
    const std::string pointer = "pack_assets --help tells how to call it.\n";
    EXPECT_EQ(two.exit_status, 2);
    EXPECT_EQ(two.errors, "pack_assets: one folder at most, but 2 were given\n" + pointer);
    EXPECT_EQ(option.exit_status, 2);
    EXPECT_EQ(option.errors, "pack_assets: unknown option --frobnicate\n" + pointer);
    EXPECT_EQ(dash.exit_status, 1);
    EXPECT_EQ(dash.errors.rfind("pack_assets: nothing to pack: ", 0), 0u) << dash.errors;
    EXPECT_TRUE(file_names(game.path()).empty());
}

// A command word given without its dashes is no folder to pack into, even where a folder
// of that name is there (mods/ is, in a game with mods): "pack_assets restore" meant
// --restore. "./restore" names the folder.
TEST(pack_assets, a_command_word_is_not_taken_for_a_folder)
{
    game_folder game;
    game.edit();
    const char *const words[] = {"install", "restore", "game-updated", "mods", "make-mod", "help", "version"};
    for (const char *word : words)
        fs::create_directory(game / word);
    tree before = snapshot(game.path());
    for (const char *word : words) {
        run_result run = run_packer(game.path(), {word});
        EXPECT_EQ(run.exit_status, 2) << word;
        EXPECT_EQ(run.errors, "pack_assets: did you mean --" + std::string(word) + "? (for the folder, write ./" +
                                  word + ")\npack_assets --help tells how to call it.\n")
            << word;
        run = run_packer(game.path(), {"--fresh", word});
        EXPECT_EQ(run.exit_status, 2) << word;
    }
    EXPECT_EQ(snapshot(game.path()), before);
    run_result folder = run_packer(game.path(), {"./restore"});
    EXPECT_EQ(folder.exit_status, 0) << folder.errors;
    EXPECT_EQ(folder.output.rfind("Packed into ./restore, ", 0), 0u) << folder.output;
    EXPECT_EQ(archives_in(game / "restore").size(), 4u);
}

TEST_F(packing, names_in_either_case_are_packed_and_other_names_are_reported)
{
    bytes red = bmp_file(1, 1, 24, {{255, 0, 0}}), png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    write_file(game / "bmp" / "00002.BMP", red);       // as Windows editors often save
    write_file(game / "png" / "00001.Png", png);
    for (const char *name : {"bmp/7.bmp", "bmp/image.bmp", "bmp/00007 copy.bmp", "bmp/00007.jpg", "png/notes.txt",
                             "png/00001.bmp", "bmp/0000008.bmp.bak", "bmp/00009.bm"})
        write_file(game / name, red);
    // Numbered names that are no files are named too; other folders are the user's.
    // Five of them, as many as a list shows in full.
    fs::create_directory(game / "bmp" / "00003.bmp");
    fs::create_directory(game / "bmp" / "00006.bmp");
    fs::create_directory(game / "png" / "00008.png");
    fs::create_directory(game / "bmp" / "old");
    fs::create_symlink("gone.bmp", game / "bmp" / "00005.bmp");
    ASSERT_EQ(mkfifo((game / "png" / "00004.png").c_str(), 0644), 0);

    run_result pack = run_packer(game.path());

    ASSERT_EQ(pack.exit_status, 0) << pack.errors;
    EXPECT_EQ(repacked("gx00.idx"), le32s({0, 0, 0, 0, 0, 0, 1, 1, 0}));
    EXPECT_EQ(repacked("pnglib.idx"), le32s({0, 1}));
    EXPECT_EQ(pack.errors, "pack_assets: warning: 8 files were not packed, not being named NNNNN.bmp in bmp/ or "
                           "NNNNN.png in png/: bmp/0000008.bmp.bak, bmp/00007 copy.bmp, bmp/00007.jpg, bmp/00009.bm, "
                           "bmp/7.bmp and 3 more; 5 names were not packed, not being a file: bmp/00003.bmp (a folder), "
                           "bmp/00005.bmp (a link to nothing), bmp/00006.bmp (a folder), png/00004.png (a pipe), "
                           "png/00008.png (a folder)\n");
}

TEST_F(packing, the_summary_counts_each_kind_in_plain_words)
{
    write_file(game / "bmp" / "00000.bmp", bmp_file(1, 1, 24, {{0, 0, 0}}));
    write_file(game / "png" / "00000.png", {});
    bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

    run_result one = run_packer(game.path(), {"one"});
    write_file(game / "png" / "00001.png", png);
    write_file(game / "png" / "00002.png", png);
    write_file(game / "png" / "00003.png", {'G', 'I', 'F'});
    write_file(game / "bmp" / "00001.bmp", bmp_file(1, 1, 24, {{9, 9, 9}}));
    run_result more = run_packer(game.path(), {"more"});

    EXPECT_EQ(one.output, "Packed into one, in a fresh layout:\n"
                          "  images: 1\n"
                          "  PNG library entries: 1 (0 PNG files, 1 empty, 0 not PNG)\n"
                          "  files: gx00.idx 12 bytes, gx00.dat 2 bytes, pnglib.idx 4 bytes,\n"
                          "    pnglib.dat 1 byte\n");
    EXPECT_EQ(more.output, "Packed into more, in a fresh layout:\n"
                           "  images: 2\n"
                           "  PNG library entries: 4 (2 PNG files, 1 empty, 1 not PNG)\n"
                           "  files: gx00.idx 24 bytes, gx00.dat 4 bytes, pnglib.idx 16 bytes,\n"
                           "    pnglib.dat 20 bytes\n");
}

// What the packer may not read, and a folder it may not make, is named on one line; exit
// 1, and nothing is written. As nobody when the tests run as root, who passes over
// permissions.
TEST(pack_assets, what_cannot_be_read_or_made_is_named_and_nothing_is_written)
{
    struct locked_case {
        const char *locked; // made unreadable, and unenterable for a folder
        std::vector<std::string> args;
        const char *reason;
        fs::perms left = fs::perms::owner_all; // what others may still do
    };
    const locked_case cases[] = {
        {"bmp", {}, "cannot read the folder bmp: Permission denied"},
        {"bmp/00000.bmp", {}, "cannot read bmp/00000.bmp: Permission denied"},
        {"png/00000.png", {}, "cannot read png/00000.png: Permission denied"},
        {"png/00000.png", {"--fresh"}, "cannot read png/00000.png: Permission denied"},
        {"gx00.idx", {}, "cannot read gx00.idx: Permission denied"},
        {"gx00.dat", {}, "cannot read gx00.dat: Permission denied"},
        {"locked", {"locked/out"}, "cannot create the folder locked/out: Permission denied"},
        // A folder that may be listed but not entered: its files' sizes cannot be had.
        {"png", {"--fresh"}, "cannot read png/00000.png: Permission denied",
         fs::perms::owner_all | fs::perms::others_read},
    };
    for (const locked_case &c : cases) {
        unpacked_game setup;
        write_file(setup.game / "png" / "00000.png", {'p'});
        fs::create_directory(setup.game / "locked");
        fs::permissions(setup.top.path(), fs::perms::all);
        for (const auto &entry : fs::recursive_directory_iterator(setup.top.path()))
            fs::permissions(entry.path(), fs::perms::all);
        fs::permissions(setup.game / c.locked, c.left);
        std::vector<std::string> before = all_files(setup.game);

        run_result pack = run_packer_unprivileged(setup.game, c.args);

        EXPECT_EQ(pack.exit_status, 1) << c.locked;
        EXPECT_EQ(pack.errors, std::string("pack_assets: ") + c.reason + "\n") << c.locked;
        fs::permissions(setup.game / c.locked, fs::perms::all);
        EXPECT_EQ(all_files(setup.game), before) << c.locked;
    }
}

// Memory that cannot be had for one picture ends the run with its name; nothing is
// written. 123 x 45 pixels: their colours take 16,605 bytes, their words 11,070.
TEST(pack_assets, memory_that_cannot_be_had_is_named_and_nothing_is_written)
{
#ifndef REFUSE_MALLOC_PATH
    GTEST_SKIP() << "the sanitizer's allocator cannot be preloaded over";
#else
    const std::pair<const char *, const char *> cases[] = {
        {"16605", "cannot read bmp/00000.bmp: not enough memory to decode it"},
        {"11070", "not enough memory for bmp/00000.bmp"},
    };
    for (const auto &[size, reason] : cases) {
        unpacked_game setup;
        write_file(setup.game / "bmp" / "00000.bmp", bmp_file(123, 45, 24, std::vector<rgb>(123 * 45, {1, 2, 3})));
        std::vector<std::string> before = all_files(setup.top.path());

        run_result pack = run_packer_with(setup.game, {"LD_PRELOAD=" REFUSE_MALLOC_PATH,
                                                       std::string("REFUSE_MALLOC_SIZE=") + size});

        EXPECT_EQ(pack.exit_status, 1) << size;
        EXPECT_EQ(pack.errors, std::string("pack_assets: ") + reason + "\n");
        EXPECT_EQ(all_files(setup.top.path()), before) << size;
    }
#endif
}

// A file whose reading fails midway is named with the system's reason; nothing is written.
// /proc/self/mem is a file of the reading process that fails with an input/output error.
// Memory short for the block that copies kept bytes, which no file is to blame for: the
// run still ends with a reason, and nothing is written.
TEST(pack_assets, memory_short_for_a_copy_block_is_said_and_nothing_is_written)
{
#ifndef REFUSE_MALLOC_PATH
    GTEST_SKIP() << "the sanitizer's allocator cannot be preloaded over";
#else
    unpacked_game setup;
    std::vector<std::string> before = all_files(setup.top.path());

    run_result pack = run_packer_with(setup.game, {"LD_PRELOAD=" REFUSE_MALLOC_PATH, "REFUSE_MALLOC_SIZE=1048576"});

    EXPECT_EQ(pack.exit_status, 1);
    EXPECT_EQ(pack.errors, "pack_assets: not enough memory\n");
    EXPECT_EQ(all_files(setup.top.path()), before);
#endif
}

// A PNG index of 200 MB of holes with an entry added after it: its slots are held once,
// so the packer fits in 320 MB of address space (holding them twice took 400 MB); with
// no memory for them at all it names what it was reading.
TEST(pack_assets, the_slots_of_a_large_png_index_are_held_once)
{
#ifdef UNPACK_ASSETS_SANITIZED
    GTEST_SKIP() << "a sanitizer reserves more address space than any limit here";
#else
    const std::uintmax_t index_size = 200000000;
    scratch_dir game;
    make_output_folders(game.path());
    write_file(game / "pnglib.idx", {});
    fs::resize_file(game / "pnglib.idx", index_size);
    write_file(game / "pnglib.dat", {0});
    const bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 'x'};
    write_file(game / "png" / "50000000.png", png);

    run_result pack = run_program("/bin/sh", game.path(), {"-c", "ulimit -v 320000 && exec \"$0\"", PACK_ASSETS_PATH});

    ASSERT_EQ(pack.exit_status, 0) << pack.errors;
    EXPECT_EQ(fs::file_size(game / "repacked" / "pnglib.idx"), index_size + 4);
    std::ifstream index(game / "repacked" / "pnglib.idx", std::ios::binary);
    bytes last(4);
    index.seekg(std::streamoff(index_size));
    index.read(reinterpret_cast<char *>(last.data()), 4);
    EXPECT_EQ(last, le32s({1}));
    EXPECT_EQ(read_file(game / "repacked" / "pnglib.dat"), bytes{0} + png);
#endif
#ifdef REFUSE_MALLOC_PATH
    fs::remove_all(game / "repacked");
    std::vector<std::string> before = all_files(game.path());
    run_result refused = run_packer_with(game.path(), {"LD_PRELOAD=" REFUSE_MALLOC_PATH, "REFUSE_MALLOC_SIZE=200000000"});
    EXPECT_EQ(refused.exit_status, 1);
    EXPECT_EQ(refused.errors, "pack_assets: not enough memory to read the slots of pnglib.idx (200000000 bytes)\n");
    EXPECT_EQ(all_files(game.path()), before);
#endif
}

// Forty records share one word (as identical images do); the first, redrawn larger, gets
// new words after the data and the others keep theirs.
TEST(pack_assets, a_picture_sharing_its_words_with_many_gets_new_ones)
{
    scratch_dir game;
    bytes index;
    for (int k = 0; k < 40; ++k)
        index = index + le32s({1, 1, 0});
    write_file(game / "gx00.idx", index);
    write_file(game / "gx00.dat", le16s({0xF800}));
    fs::create_directory(game / "bmp");
    write_file(game / "bmp" / "00000.bmp", bmp_file(2, 1, 24, {{0, 255, 0}, {0, 0, 255}}));

    run_result pack = run_packer(game.path());

    ASSERT_EQ(pack.exit_status, 0) << pack.errors;
    bytes expected_index = le32s({2, 1, 2});
    expected_index.insert(expected_index.end(), index.begin() + 12, index.end());
    EXPECT_EQ(read_file(game / "repacked" / "gx00.idx"), expected_index);
    EXPECT_EQ(read_file(game / "repacked" / "gx00.dat"), le16s({0xF800, 0x07E0, 0x001F}));
}

// An empty gx00.idx with a picture added: its words go at the end of gx00.dat, the bytes
// there kept.
TEST(pack_assets, a_picture_added_to_an_empty_image_index_goes_after_the_data)
{
    scratch_dir game;
    write_file(game / "gx00.idx", {});
    write_file(game / "gx00.dat", {1, 2, 3, 4});
    fs::create_directory(game / "bmp");
    write_file(game / "bmp" / "00000.bmp", bmp_file(1, 1, 24, {{255, 0, 0}}));

    run_result pack = run_packer(game.path());

    ASSERT_EQ(pack.exit_status, 0) << pack.errors;
    EXPECT_EQ(read_file(game / "repacked" / "gx00.idx"), le32s({1, 1, 4}));
    EXPECT_EQ(read_file(game / "repacked" / "gx00.dat"), (bytes{1, 2, 3, 4, 0x00, 0xF8}));
}

// A PNG index is read in blocks: an entry in a later block keeps its bytes and gets its
// new offset when an entry before it changes. 20,000 slots, entries 0 and 19,999; the
// picture of 19,999 is not there, so its entry is kept from the archive.
TEST(pack_assets, entries_past_the_first_block_of_the_png_index_are_kept)
{
    unpacked_game setup;
    bytes index = le32s({1});
    index.resize(19999 * 4);
    index = index + le32s({6});
    write_file(setup.game / "pnglib.idx", index);
    write_file(setup.game / "pnglib.dat", bytes{0} + bytes(5, 'A') + bytes(5, 'B'));
    const bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 'x'};
    write_file(setup.game / "png" / "00000.png", png);

    run_result pack = run_packer(setup.game);

    ASSERT_EQ(pack.exit_status, 0) << pack.errors;
    bytes expected_index = le32s({1});
    expected_index.resize(19999 * 4);
    expected_index = expected_index + le32s({10});
    EXPECT_EQ(read_file(setup.game / "repacked" / "pnglib.idx"), expected_index);
    EXPECT_EQ(read_file(setup.game / "repacked" / "pnglib.dat"), bytes{0} + png + bytes(5, 'B'));
}

// A damaged BMP file is refused by its header, before it is read whole: a file of 1 GiB
// that is no BMP is named as such within 320 MB of address space.
TEST(pack_assets, a_large_file_that_is_no_bmp_is_refused_by_its_header)
{
#ifdef UNPACK_ASSETS_SANITIZED
    GTEST_SKIP() << "a sanitizer reserves more address space than any limit here";
#else
    unpacked_game setup;
    fs::path picture = setup.game / "bmp" / "00000.bmp";
    write_file(picture, bytes(54, 'x'));
    fs::resize_file(picture, std::uintmax_t(1) << 30);
    std::vector<std::string> before = all_files(setup.top.path());

    run_result pack =
        run_program("/bin/sh", setup.game, {"-c", "ulimit -v 320000 && exec \"$0\"", PACK_ASSETS_PATH});

    EXPECT_EQ(pack.exit_status, 1);
    EXPECT_EQ(pack.errors, "pack_assets: cannot read bmp/00000.bmp: not a BMP file: it does not start with \"BM\"\n");
    EXPECT_EQ(all_files(setup.top.path()), before);
#endif
}

TEST(pack_assets, a_picture_whose_reading_fails_is_named_and_nothing_is_written)
{
    for (const char *layout : {"--fresh", "repacked"}) {
        unpacked_game setup;
        fs::remove(setup.game / "png" / "00000.png");
        fs::create_symlink("/proc/self/mem", setup.game / "png" / "00002.png");
        std::vector<std::string> before = all_files(setup.top.path());

        run_result pack = run_packer(setup.game, {layout});

        EXPECT_EQ(pack.exit_status, 1) << layout;
        EXPECT_EQ(pack.errors, "pack_assets: cannot read png/00002.png: Input/output error\n") << layout;
        EXPECT_EQ(all_files(setup.top.path()), before) << layout;
    }
}

// Offsets past what the formats hold are refused before anything is written, even where
// the layout kept would have them copy the game's archives first.
TEST(pack_assets, offsets_past_the_formats_are_refused_before_anything_is_written)
{
    struct room_case {
        const char *name;
        std::vector<std::pair<const char *, bytes>> files;
        std::int64_t png_data_size; // pnglib.dat, sparse
        const char *reason;
    };
    const room_case cases[] = {
        // Records 1 and 2 read from the end of the data to past 2^31, where new words would
        // have to go.
        {"images_past_far_records",
         {{"gx00.idx", le32s({1, 1, 0, 1, 715827882, 2, 1, 715827882, 1431655766})}, {"gx00.dat", le16s({0xF800})},
          {"bmp/00000.bmp", bmp_of_words(2, 1, {1, 2})}},
         -1, "the images need more than 2147483647 bytes of pixel data"},
        // Entry 0 runs to the end of a data file of 2^31 - 10 bytes; the added entries come after.
        {"entries_past_a_large_library",
         {{"pnglib.idx", le32s({1})}, {"png/00001.png", bytes(20, 'a')}, {"png/00002.png", {'b'}}},
         0x7FFFFFF6, "the PNG library needs more than 2147483647 bytes of data"},
    };
    for (const room_case &c : cases) {
        scratch_dir game;
        make_output_folders(game.path());
        for (const auto &[name, content] : c.files)
            write_file(game / name, content);
        if (c.png_data_size >= 0) {
            write_file(game / "pnglib.dat", {});
            fs::resize_file(game / "pnglib.dat", std::uintmax_t(c.png_data_size));
        }
        std::vector<std::string> before = all_files(game.path());

        run_result pack = run_packer(game.path());

        EXPECT_EQ(pack.exit_status, 1) << c.name;
        EXPECT_EQ(pack.errors, std::string("pack_assets: ") + c.reason + "\n") << c.name;
        EXPECT_EQ(all_files(game.path()), before) << c.name;
    }
}

} // namespace
