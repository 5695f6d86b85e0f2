// pack_assets: the way back. Unpacking, packing and unpacking again must give the same
// files byte for byte; edited pictures pack to the nearest 5-6-5 words.
#include "fixture.h"
#include "repack.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <random>

namespace {

std::uint16_t word_of(int red5, int green6, int blue5)
{
    return static_cast<std::uint16_t>(red5 << 11 | green6 << 5 | blue5);
}

// The n-bit value whose widening is nearest, the lower one on a tie, found by trying all.
int nearest_by_search(int value, int bits)
{
    int best = 0;
    for (int candidate = 1; candidate < (1 << bits); ++candidate)
        if (std::abs(widen(candidate, bits) - value) < std::abs(widen(best, bits) - value))
            best = candidate;
    return best;
}

TEST(nearest_rgb565, gives_back_every_word_from_its_expansion)
{
    for (int word = 0; word < 65536; ++word) {
        int red = widen(word >> 11, 5), green = widen((word >> 5) & 0x3f, 6),
            blue = widen(word & 0x1f, 5);
        ASSERT_EQ(nearest_rgb565(red, green, blue), word);
    }
}

TEST(nearest_rgb565, picks_the_nearest_expansion_for_colours_off_the_grid)
{
    for (int value = 0; value < 256; ++value) {
        std::uint16_t expected = word_of(nearest_by_search(value, 5), nearest_by_search(value, 6),
                                         nearest_by_search(value, 5));
        ASSERT_EQ(nearest_rgb565(value, value, value), expected) << value;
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

TEST(pack_assets, round_trip_gives_the_same_files)
{
    for (unsigned seed = 1; seed <= 12; ++seed) {
        scratch_dir game;
        write_random_archives(game.path(), seed);
        make_output_folders(game.path());
        ASSERT_EQ(run_unpacker(game.path()).exit_status, 0);

        run_result pack = run_packer(game.path());
        ASSERT_EQ(pack.exit_status, 0) << pack.errors;

        fs::path again = game / "repacked";
        make_output_folders(again);
        ASSERT_EQ(run_unpacker(again).exit_status, 0);
        EXPECT_EQ(folder_contents(again / "bmp"), folder_contents(game / "bmp")) << "seed " << seed;
        EXPECT_EQ(folder_contents(again / "png"), folder_contents(game / "png")) << "seed " << seed;
    }
}

TEST(pack_assets, round_trip_of_the_sample_gives_the_same_archives)
{
    scratch_dir game;
    ASSERT_EQ(std::system(("'" MAKE_SAMPLE_PATH "' '" + game.path().string() + "'").c_str()), 0);
    make_output_folders(game.path());
    ASSERT_EQ(run_unpacker(game.path()).exit_status, 0);

    run_result pack = run_packer(game.path(), {"out"});

    EXPECT_EQ(pack.exit_status, 0) << pack.errors;
    EXPECT_NE(pack.output.find("packed 4 images"), std::string::npos) << pack.output;
    // The sample is laid out the way the packer lays archives out.
    for (const char *name : {"gx00.idx", "gx00.dat", "pnglib.idx", "pnglib.dat"})
        EXPECT_EQ(read_file(game / "out" / name), read_file(game / name)) << name;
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

TEST_F(packing, png_files_are_stored_byte_for_byte_with_holes_and_empty_entries)
{
    bytes first = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 1, 2, 3};
    bytes third = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 9};
    write_file(game / "png" / "00000.png", first);
    write_file(game / "png" / "00001.png", {});
    write_file(game / "png" / "00003.png", third);
    write_file(game / "png" / "00004.png", {});

    run_result pack = run_packer(game.path());

    ASSERT_EQ(pack.exit_status, 0) << pack.errors;
    EXPECT_EQ(pack.errors, "");
    EXPECT_EQ(repacked("pnglib.idx"), le32s({1, 12, 0, 12, 21}));
    EXPECT_EQ(repacked("pnglib.dat"), bytes{0} + first + third);
    fs::path again = game / "repacked";
    make_output_folders(again);
    run_unpacker(again);
    EXPECT_EQ(folder_contents(again / "png"), folder_contents(game / "png"));
}

TEST_F(packing, a_file_that_is_not_a_png_is_stored_with_a_warning)
{
    write_file(game / "png" / "00000.png", {'G', 'I', 'F', '8'});

    run_result pack = run_packer(game.path());

    EXPECT_EQ(pack.exit_status, 0);
    EXPECT_NE(pack.errors.find("warning: png/00000.png is not a PNG file"), std::string::npos) << pack.errors;
    EXPECT_EQ(repacked("pnglib.dat"), (bytes{0, 'G', 'I', 'F', '8'}));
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
        EXPECT_EQ(pack.errors.rfind("pack_assets: nothing to pack", 0), 0u) << pack.errors;
        EXPECT_EQ(std::count(pack.errors.begin(), pack.errors.end(), '\n'), 1);
        EXPECT_EQ(all_files(game.path()), before);
    }
}

// A game folder that was unpacked: its own archives, bmp/ and png/.
struct unpacked_game {
    scratch_dir top;
    fs::path game = top / "game";
    unpacked_game()
    {
        fs::create_directories(game / "bmp");
        fs::create_directories(game / "png");
        for (const char *name : archive_names)
            write_file(game / name, bytes{'o', 'r', 'i', 'g'});
        write_file(game / "bmp" / "00000.bmp", bmp_file(1, 1, 24, {{255, 0, 0}}));
    }
};

TEST(pack_assets, refuses_to_write_where_the_games_archives_are)
{
    struct folder_case {
        const char *where; // "game" or "top": the working directory
        std::string folder;
    };
    unpacked_game setup;
    fs::create_directory_symlink(".", setup.game / "here");
    fs::create_directories(setup.top / "other" / "png");
    // Pictures beside the game folder too, so that packing from there has something to pack.
    fs::create_directories(setup.top / "bmp");
    fs::copy_file(setup.game / "bmp" / "00000.bmp", setup.top / "bmp" / "00000.bmp");
    const folder_case cases[] = {
        {"game", "."}, {"game", "./"}, {"game", setup.game.string()}, {"game", "here"},
        {"game", "../game"}, {"top", "game"}, {"game", "../other"}};
    for (const folder_case &c : cases) {
        std::vector<std::string> before = all_files(setup.top.path());

        run_result pack = run_packer(c.where == std::string("game") ? setup.game : setup.top.path(), {c.folder});

        EXPECT_EQ(pack.exit_status, 1) << c.folder;
        EXPECT_EQ(pack.errors.rfind("pack_assets: will not write into", 0), 0u) << pack.errors;
        EXPECT_EQ(std::count(pack.errors.begin(), pack.errors.end(), '\n'), 1) << pack.errors;
        EXPECT_EQ(all_files(setup.top.path()), before) << c.folder;
        for (const char *name : archive_names)
            EXPECT_EQ(read_file(setup.game / name), (bytes{'o', 'r', 'i', 'g'})) << c.folder;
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
    EXPECT_NE(second.output.find("kept as gx00.idx.bak, gx00.dat.bak, pnglib.idx.bak, pnglib.dat.bak"),
              std::string::npos) << second.output;
    EXPECT_EQ(third.exit_status, 0) << third.errors;
    EXPECT_EQ(third.output.find(".bak"), std::string::npos) << third.output;
    for (const auto &[name, content] : first_files)
        EXPECT_EQ(read_file(out / (name + ".bak")), content) << "the first backup stays: " << name;
    EXPECT_EQ(read_file(out / "gx00.dat"), le16s({0x001F}));
    EXPECT_EQ(file_names(out).size(), 8u);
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

struct refusal_case {
    const char *name;
    const char *file; // made sparse, of the given size
    std::int64_t size;
    const char *reason;
};

void PrintTo(const refusal_case &c, std::ostream *out) { *out << c.name; }

class refused : public ::testing::TestWithParam<refusal_case> {};

TEST_P(refused, sets_that_do_not_fit_32_bits_write_nothing)
{
    const refusal_case &c = GetParam();
    scratch_dir game;
    make_output_folders(game.path());
    write_file(game / "png" / "00000.png", {'p'});
    write_file(game / c.file, {});
    ASSERT_EQ(truncate((game / c.file).c_str(), c.size), 0);

    run_result pack = run_packer(game.path());

    EXPECT_EQ(pack.exit_status, 1);
    EXPECT_NE(pack.errors.find(c.reason), std::string::npos) << pack.errors;
    EXPECT_EQ(std::count(pack.errors.begin(), pack.errors.end(), '\n'), 1);
    EXPECT_FALSE(fs::exists(game / "repacked"));
}

INSTANTIATE_TEST_SUITE_P(
    cases, refused,
    ::testing::Values(
        refusal_case{"png_data_over_2_gib", "png/00001.png", 2147483647,
                     "more than 2147483647 bytes"},
        refusal_case{"slot_number_too_large", "png/1000000000.png", 0, "too large for an index"},
        refusal_case{"record_number_too_large", "bmp/0200000000.bmp", 0, "too large for an index"},
        refusal_case{"unreadable_bmp", "bmp/00000.bmp", 10, "cannot read bmp/00000.bmp"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(pack_assets, help_and_wrong_arguments)
{
    scratch_dir game;
    run_result help = run_packer(game.path(), {"--help"});
    run_result wrong = run_packer(game.path(), {"a", "b"});
    run_result version = run_packer(game.path(), {"--version"});

    EXPECT_EQ(help.exit_status, 0);
    EXPECT_NE(help.output.find("usage: pack_assets [FOLDER]"), std::string::npos);
    EXPECT_EQ(wrong.exit_status, 2);
    EXPECT_EQ(version.exit_status, 0);
    EXPECT_EQ(version.output, "pack_assets " UNPACK_ASSETS_VERSION "\n");
    EXPECT_TRUE(file_names(game.path()).empty());
}

} // namespace
