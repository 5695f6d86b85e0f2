// pack_assets: the way back. Unpacking, packing and unpacking again must give the same
// files byte for byte; edited pictures pack to the nearest 5-6-5 words.
#include "fixture.h"
#include "colour.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <random>

namespace {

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
    ASSERT_EQ(std::system(("'" MAKE_SAMPLE_PATH "' '" + game.path().string() + "' >/dev/null").c_str()), 0);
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
        // The last line says why; files with other names are listed in one line before it.
        std::size_t last_line = pack.errors.rfind('\n', pack.errors.size() - 2) + 1;
        EXPECT_EQ(pack.errors.compare(last_line, 28, "pack_assets: nothing to pack"), 0) << pack.errors;
        EXPECT_EQ(std::count(pack.errors.begin(), pack.errors.end(), '\n'), present.size() > 2 ? 2 : 1);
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

INSTANTIATE_TEST_SUITE_P(
    cases, refused,
    ::testing::Values(
        refusal_case{"png_data_over_2_gib", "png/00001.png", 2147483647,
                     "the PNG files need more than 2147483647 bytes of data"},
        refusal_case{"slot_number_too_large", "png/1000000000.png", 0, "entry numbers in png are too large for an index"},
        refusal_case{"record_number_too_large", "bmp/0200000000.bmp", 0, "entry numbers in bmp are too large for an index"},
        refusal_case{"bmp_too_short_for_headers", "bmp/00000.bmp", 10,
                     "cannot read bmp/00000.bmp: truncated: 10 bytes, too short for a BMP file's headers"},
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
                     run_length_bmp()}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(pack_assets, help_version_and_wrong_arguments)
{
    scratch_dir game;
    run_result help = run_packer(game.path(), {"--help"});
    run_result version = run_packer(game.path(), {"--version"});
    run_result two = run_packer(game.path(), {"a", "b"});
    run_result option = run_packer(game.path(), {"--frobnicate"});

    EXPECT_EQ(help.exit_status, 0);
    EXPECT_EQ(help.output.rfind("usage: pack_assets [FOLDER]\n", 0), 0u);
    EXPECT_NE(help.output.find("2 for wrong arguments"), std::string::npos) << help.output;
    EXPECT_EQ(version.exit_status, 0);
    EXPECT_EQ(version.output, "pack_assets " UNPACK_ASSETS_VERSION "\n");
    // What is wrong comes first, then the usage.
    EXPECT_EQ(two.exit_status, 2);
    EXPECT_EQ(two.errors.rfind("pack_assets: one folder at most, but 2 arguments were given\nusage: ", 0), 0u)
        << two.errors;
    EXPECT_EQ(option.exit_status, 2);
    EXPECT_EQ(option.errors.rfind("pack_assets: unknown option --frobnicate\nusage: ", 0), 0u) << option.errors;
    EXPECT_TRUE(file_names(game.path()).empty());
}

TEST_F(packing, names_in_either_case_are_packed_and_other_names_are_reported)
{
    bytes red = bmp_file(1, 1, 24, {{255, 0, 0}}), png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    write_file(game / "bmp" / "00002.BMP", red);       // as Windows editors often save
    write_file(game / "png" / "00001.Png", png);
    for (const char *name : {"bmp/7.bmp", "bmp/image.bmp", "bmp/00007 copy.bmp", "bmp/00007.jpg", "png/notes.txt",
                             "png/00001.bmp", "bmp/0000008.bmp.bak"})
        write_file(game / name, red);

    run_result pack = run_packer(game.path());

    ASSERT_EQ(pack.exit_status, 0) << pack.errors;
    EXPECT_EQ(repacked("gx00.idx"), le32s({0, 0, 0, 0, 0, 0, 1, 1, 0}));
    EXPECT_EQ(repacked("pnglib.idx"), le32s({0, 1}));
    EXPECT_EQ(pack.errors, "pack_assets: warning: 7 files were not packed, not being named NNNNN.bmp in bmp/ or "
                           "NNNNN.png in png/: bmp/0000008.bmp.bak, bmp/00007 copy.bmp, bmp/00007.jpg, bmp/7.bmp, "
                           "bmp/image.bmp and 2 more\n");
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

    EXPECT_EQ(one.output, "packed 1 image and 1 PNG library entry (0 PNG files, 1 empty, 0 not PNG) into one: "
                          "gx00.idx 12 bytes, gx00.dat 2 bytes, pnglib.idx 4 bytes, pnglib.dat 1 byte\n");
    EXPECT_EQ(more.output, "packed 2 images and 4 PNG library entries (2 PNG files, 1 empty, 1 not PNG) into more: "
                           "gx00.idx 24 bytes, gx00.dat 4 bytes, pnglib.idx 16 bytes, pnglib.dat 20 bytes\n");
}

} // namespace
