// The Windows programs under Wine. The same inputs through the Linux build and the Windows
// build must give the same files, byte for byte, and the same messages: the sample, the
// tables of format edge cases and the fuzz seed corpus. The paths where the Windows code
// differs (64-bit seeks, renaming over a file, the block copy, the partial-file sweep)
// are run on both builds too, and checked against what the formats say.
#include "archive_input.h"
#include "fixture.h"
#include "format_cases.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>

namespace {

// Runs a Windows program under Wine in the prefix the wine fixture started. Wine's errors
// (not its notes on what it does not implement) go to standard error, for a failure's
// message.
run_result run_windows(const std::string &exe, const fs::path &dir, const std::vector<std::string> &args = {})
{
    std::vector<std::string> wine_args{exe};
    wine_args.insert(wine_args.end(), args.begin(), args.end());
    // Wine reads the arguments as UTF-8 text, whatever the locale the tests run in.
    return run_program(WINE_PATH, dir, wine_args, {"WINEPREFIX=" WINE_PREFIX, "WINEDEBUG=fixme-all", "LC_ALL=C.UTF-8"});
}

// Without a display Wine writes a message box's text to standard output, and Windows
// console programs end their lines with "\r\n" and write names with backslashes; the
// texts are compared without the "\r", the separator made a slash.
std::string as_linux_writes(std::string text)
{
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    std::replace(text.begin(), text.end(), '\\', '/');
    return text;
}

// The four archive files of a working directory; a file left out is missing.
struct archive_set {
    std::string name;
    std::array<std::optional<bytes>, 4> files;
};

void write_set(const fs::path &dir, const archive_set &set)
{
    fs::create_directories(dir / "bmp");
    fs::create_directories(dir / "png");
    for (int k = 0; k < 4; ++k)
        if (set.files[std::size_t(k)])
            write_file(dir / archive_names[k], *set.files[std::size_t(k)]);
}

// The output files below a working directory with their bytes, and the names of all else.
std::map<std::string, bytes> outputs_of(const fs::path &dir)
{
    std::map<std::string, bytes> found;
    for (const std::string &name : all_files(dir)) {
        bool output = name.rfind("bmp/", 0) == 0 || name.rfind("png/", 0) == 0;
        found[name] = output && fs::is_regular_file(dir / name) ? read_file(dir / name) : bytes{};
    }
    return found;
}

std::vector<std::string> differing_names(const std::map<std::string, bytes> &a, const std::map<std::string, bytes> &b)
{
    std::vector<std::string> names;
    for (const auto &[name, content] : a)
        if (!b.count(name) || b.at(name) != content)
            names.push_back(name);
    for (const auto &[name, content] : b)
        if (!a.count(name))
            names.push_back(name);
    return names;
}

// What one build does in a working directory: its messages; the files it leaves are
// compared afterwards. Scenarios run several times, or change files between runs.
using runner = std::function<run_result(const fs::path &dir)>;
using scenario = std::function<std::string(const fs::path &dir, const runner &run)>;

const runner linux_build = [](const fs::path &dir) { return run_unpacker(dir); };
const runner windows_build = [](const fs::path &dir) { return run_windows(UNPACK_ASSETS_EXE, dir); };

// Runs a scenario with each build in a folder of its own and expects the same messages,
// exit status 0, and the same files. Returns the Windows build's folder's outputs.
std::map<std::string, bytes> expect_same_results(const std::string &name, const scenario &steps)
{
    scratch_dir scratch;
    fs::path linux_dir = scratch / "linux", windows_dir = scratch / "windows";
    fs::create_directories(linux_dir);
    fs::create_directories(windows_dir);
    std::string linux_messages = steps(linux_dir, linux_build);
    std::string windows_messages = steps(windows_dir, windows_build);
    EXPECT_EQ(as_linux_writes(windows_messages), linux_messages) << name;
    std::map<std::string, bytes> linux_files = outputs_of(linux_dir), windows_files = outputs_of(windows_dir);
    EXPECT_TRUE(linux_files == windows_files)
        << name << ": files that differ: " << ::testing::PrintToString(differing_names(linux_files, windows_files));
    return windows_files;
}

// One run of each build on an archive set.
std::map<std::string, bytes> expect_same_results(const archive_set &set)
{
    return expect_same_results(set.name, [&](const fs::path &dir, const runner &run) {
        write_set(dir, set);
        run_result result = run(dir);
        EXPECT_EQ(result.exit_status, 0) << set.name << ": " << result.errors;
        return result.output;
    });
}

bytes as_bytes(const std::string &text) { return bytes(text.begin(), text.end()); }

TEST(windows_build, converts_the_sample_like_the_linux_build)
{
    scratch_dir sample;
    ASSERT_EQ(std::system(("'" MAKE_SAMPLE_PATH "' '" + sample.path().string() + "' >/dev/null").c_str()), 0);
    archive_set set{"sample", {}};
    for (int k = 0; k < 4; ++k)
        set.files[std::size_t(k)] = read_file(sample / archive_names[k]);
    expect_same_results(set);
}

TEST(windows_build, converts_the_format_edge_cases_like_the_linux_build)
{
    for (const extreme_case &c : extreme_cases)
        expect_same_results({c.name, {c.image_index, plain_image_data, c.png_index, plain_png_data}});
    for (const split_case &c : split_cases)
        expect_same_results({c.name, {bytes{}, bytes{}, c.index, patterned(c.data_size)}});
}

// Each seed input made into its four files as the fuzz target makes them; inputs whose
// outputs would pass 16 MiB are passed over, as the fuzz target passes over large ones.
TEST(windows_build, converts_the_fuzz_seed_corpus_like_the_linux_build)
{
    int compared = 0;
    for (const auto &entry : fs::directory_iterator(FUZZ_CORPUS_DIR)) {
        bytes content = read_file(entry.path());
        archive_input input;
        expected_outputs expected;
        if (!split_archive_input(content.data(), content.size(), input) || !expect_outputs(input, 16 << 20, expected))
            continue;
        archive_set set{entry.path().filename().string(), {}};
        for (int k = 0; k < 4; ++k)
            if (input.present[k])
                set.files[std::size_t(k)] = as_bytes(input.files[k]);
        expect_same_results(set);
        ++compared;
    }
    EXPECT_GT(compared, 200);
}

TEST(windows_build, copies_entries_larger_than_its_copy_block)
{
    // 3 MiB: three blocks and a part, all through the block copy, as every copy on Windows.
    bytes data = patterned(3 << 20);
    std::map<std::string, bytes> files =
        expect_same_results({"large_entry", {bytes{}, bytes{}, le32s({1, 0, 3000000}), data}});
    EXPECT_TRUE(files["png/00000.png"] == bytes(data.begin() + 1, data.begin() + 3000000));
    EXPECT_TRUE(files["png/00002.png"] == bytes(data.begin() + 3000000, data.end()));
}

TEST(windows_build, reads_data_files_larger_than_2_gib)
{
    // Sparse data files just over 2 GiB with their only bytes near the end, where a
    // 32-bit file position could not reach.
    const std::int64_t near_end = 0x7FFFFFF0, max32 = 0x7FFFFFFF;
    const bytes words = le16s({0xF800, 0x07E0, 0x001F, 0xFFFF}), tail = bytes{'e', 'n', 'd'};
    auto sparse = [](const fs::path &path, std::int64_t at, const bytes &content, std::int64_t size) {
        {
            std::ofstream out(path, std::ios::binary);
            out.seekp(at);
            out.write(reinterpret_cast<const char *>(content.data()), std::streamsize(content.size()));
        }
        fs::resize_file(path, std::uintmax_t(size));
    };
    std::map<std::string, bytes> files = expect_same_results("data_over_2_gib", [&](const fs::path &dir, const runner &run) {
        fs::create_directories(dir / "bmp");
        fs::create_directories(dir / "png");
        write_file(dir / "gx00.idx", le32s({2, 2, near_end}));
        sparse(dir / "gx00.dat", near_end, words, max32 + 64);
        write_file(dir / "pnglib.idx", le32s({max32 - 1}));
        sparse(dir / "pnglib.dat", max32, tail, max32 + 100);
        return run(dir).output;
    });
    EXPECT_TRUE(files["bmp/00000.bmp"] == bmp_file(2, 2, 24, {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}}));
    bytes entry = bytes{0} + tail + bytes(97, 0); // from 2^31 - 2 to the end, 2^31 + 99
    EXPECT_TRUE(files["png/00000.png"] == entry);
}

TEST(windows_build, a_second_run_replaces_the_files_of_the_first)
{
    std::map<std::string, bytes> files = expect_same_results("second_run", [](const fs::path &dir, const runner &run) {
        write_set(dir, {"first", {le32s({1, 1, 0, 1, 1, 0}), le16s({0xFFFF}), le32s({1, 2}), bytes{0, 'a', 'b', 'c'}}});
        std::string messages = run(dir).output;
        write_set(dir, {"second", {le32s({2, 1, 0, 1, 1, 2}), le16s({0x001F, 0xF800}), le32s({2, 1}),
                                   bytes{0, 'x', 'y', 'z'}}});
        return messages + run(dir).output;
    });
    EXPECT_TRUE(files["bmp/00000.bmp"] == bmp_file(2, 1, 24, {{0, 0, 255}, {255, 0, 0}}));
    EXPECT_TRUE(files["bmp/00001.bmp"] == bmp_file(1, 1, 24, {{255, 0, 0}}));
    EXPECT_TRUE(files["png/00000.png"] == bytes{});
    EXPECT_TRUE(files["png/00001.png"] == (bytes{'x', 'y', 'z'}));
}

TEST(windows_build, clears_its_own_leftovers_and_nothing_else)
{
    std::map<std::string, bytes> files = expect_same_results("leftovers", [](const fs::path &dir, const runner &run) {
        write_set(dir, {"plain", {le32s({1, 1, 0}), plain_image_data, le32s({1}), plain_png_data}});
        for (const char *name : {"bmp/00005.partial.bmp", "png/00009.partial.png", "bmp/holiday.partial.jpg",
                                 "png/7.partial.png"})
            write_file(dir / name, {'x'});
        fs::create_directory(dir / "bmp" / "00006.partial.bmp");
        return run(dir).output;
    });
    EXPECT_FALSE(files.count("bmp/00005.partial.bmp") || files.count("png/00009.partial.png"));
    EXPECT_TRUE(files.count("bmp/holiday.partial.jpg") && files.count("png/7.partial.png") &&
                files.count("bmp/00006.partial.bmp"));
}

TEST(windows_build, reports_an_archive_name_that_is_a_folder_like_a_missing_file)
{
    for (const char *name : archive_names)
        expect_same_results(std::string("folder_") + name, [&](const fs::path &dir, const runner &run) {
            write_set(dir, {"plain", {le32s({1, 1, 0}), plain_image_data, le32s({1}), plain_png_data}});
            fs::remove(dir / name);
            fs::create_directory(dir / name);
            run_result result = run(dir);
            EXPECT_EQ(as_linux_writes(result.output), std::string("Could not open ") + name + "\n");
            return result.output;
        });
}

TEST(windows_build, packs_what_it_unpacked_back_into_the_same_files)
{
    scratch_dir game;
    ASSERT_EQ(std::system(("'" MAKE_SAMPLE_PATH "' '" + game.path().string() + "' >/dev/null").c_str()), 0);
    fs::create_directories(game / "bmp");
    fs::create_directories(game / "png");
    ASSERT_EQ(run_windows(UNPACK_ASSETS_EXE, game.path()).exit_status, 0);
    // A picture edited in colours that 5-6-5 words give, so that it comes back as it is.
    write_file(game / "bmp" / "00000.bmp", bmp_file(3, 1, 24, {{255, 0, 0}, {0, 255, 0}, {16, 8, 16}}));

    run_result pack = run_windows(PACK_ASSETS_EXE, game.path(), {"again"});
    run_result linux_pack = run_packer(game.path(), {"linux"});

    ASSERT_EQ(pack.exit_status, 0) << pack.errors;
    EXPECT_EQ(as_linux_writes(pack.output), std::string(linux_pack.output).replace(
                                                         linux_pack.output.find("into linux"), 10, "into again"));
    for (const char *name : archive_names)
        EXPECT_TRUE(read_file(game / "again" / name) == read_file(game / "linux" / name)) << name;
    fs::create_directories(game / "again" / "bmp");
    fs::create_directories(game / "again" / "png");
    ASSERT_EQ(run_windows(UNPACK_ASSETS_EXE, game / "again").exit_status, 0);
    for (const char *folder : {"bmp", "png"})
        for (const std::string &name : all_files(game / folder))
            EXPECT_TRUE(read_file(game / "again" / folder / name) == read_file(game / folder / name)) << name;
    EXPECT_EQ(all_files(game / "again" / "bmp"), all_files(game / "bmp"));
    EXPECT_EQ(all_files(game / "again" / "png"), all_files(game / "png"));
}

// The value of a string of a program's version resource: its key in UTF-16, NULs (the
// key's end and the padding to 32 bits), then the value up to its own NUL.
std::string version_string(const bytes &program, const std::string &key)
{
    bytes pattern;
    for (char c : key)
        pattern.insert(pattern.end(), {std::uint8_t(c), 0});
    pattern.insert(pattern.end(), {0, 0});
    auto at = std::search(program.begin(), program.end(), pattern.begin(), pattern.end());
    if (at == program.end())
        return "";
    at += std::ptrdiff_t(pattern.size());
    while (program.end() - at >= 2 && at[0] == 0 && at[1] == 0)
        at += 2;
    std::string value;
    for (; program.end() - at >= 2 && (at[0] || at[1]); at += 2)
        value += char(at[0]);
    return value;
}

TEST(windows_build, carries_its_name_and_version_for_explorer)
{
    const std::pair<const char *, const char *> programs[] = {
        {UNPACK_ASSETS_EXE, "Converts a game's asset archives to BMP and PNG files"},
        {PACK_ASSETS_EXE, "Packs edited pictures back into a game's asset archives"}};
    for (const auto &[path, description] : programs) {
        bytes program = read_file(path);
        EXPECT_EQ(version_string(program, "FileVersion"), UNPACK_ASSETS_VERSION) << path;
        EXPECT_EQ(version_string(program, "ProductVersion"), UNPACK_ASSETS_VERSION) << path;
        EXPECT_EQ(version_string(program, "ProductName"), "unpack_assets") << path;
        EXPECT_EQ(version_string(program, "FileDescription"), description) << path;
    }
}

// The read-only attribute, set with Wine's attrib, is reported like a missing file. Wine
// run as root opens such a file for update all the same, so this runs as nobody, in a
// prefix of its own, when the tests run as root.
TEST(windows_build, a_read_only_archive_file_is_reported_like_a_missing_one)
{
    scratch_dir scratch;
    fs::permissions(scratch.path(), fs::perms::all);
    fs::path home = scratch / "home", prefix = home / "prefix", game = scratch / "game";
    fs::create_directories(home);
    write_set(game, {"plain", {le32s({1, 1, 0}), plain_image_data, le32s({1}), plain_png_data}});
    fs::copy_file(UNPACK_ASSETS_EXE, scratch / "unpack_assets.exe");
    if (getuid() == 0) {
        std::vector<fs::path> paths{scratch.path()};
        for (const auto &entry : fs::recursive_directory_iterator(scratch.path()))
            paths.push_back(entry.path());
        for (const fs::path &path : paths)
            ASSERT_EQ(lchown(path.c_str(), 65534, 65534), 0) << path;
    }
    const std::vector<std::string> settings = {"HOME=" + home.string(), "WINEPREFIX=" + prefix.string(),
                                               "WINEDEBUG=-all"};
    auto as_user = [&](const fs::path &dir, const std::string &command) {
        return run_program("/bin/sh", dir, {"-c", command}, settings, true);
    };
    // The prefix's services first, their output away from the runs that are read.
    ASSERT_EQ(as_user(home, "mkdir -p \"$WINEPREFIX\" && wineserver -p >/dev/null 2>&1 && wineboot -i >/dev/null 2>&1 && "
                            "wine cmd /c exit >/dev/null 2>&1").exit_status, 0);
    for (const char *name : archive_names) {
        ASSERT_EQ(as_user(game, std::string("wine cmd /c attrib +r ") + name + " >/dev/null 2>&1").exit_status, 0);

        run_result run = as_user(game, "wine ../unpack_assets.exe");

        EXPECT_EQ(run.exit_status, 0);
        EXPECT_EQ(as_linux_writes(run.output), std::string("Could not open ") + name + "\n");
        ASSERT_EQ(as_user(game, std::string("wine cmd /c attrib -r ") + name + " >/dev/null 2>&1").exit_status, 0);
    }
    as_user(home, "wineserver -k");
}

// Folder names in scripts outside any one code page, as users on Windows name them.
const char *const names_in_every_script[] = {"Пакет", "パック", "mod 😀"};

TEST(windows_build, packs_into_folders_named_in_any_script)
{
    scratch_dir scratch;
    fs::path game = scratch / "game";
    fs::create_directories(game);
    ASSERT_EQ(std::system(("'" MAKE_SAMPLE_PATH "' '" + game.string() + "' >/dev/null").c_str()), 0);
    fs::create_directories(game / "bmp");
    fs::create_directories(game / "png");
    ASSERT_EQ(run_unpacker(game).exit_status, 0);

    for (const char *name : names_in_every_script) {
        run_result pack = run_windows(PACK_ASSETS_EXE, game, {std::string("../") + name});

        EXPECT_EQ(pack.exit_status, 0) << name << ": " << pack.errors;
        EXPECT_NE(as_linux_writes(pack.output).find(std::string("into ../") + name + ", keeping"), std::string::npos)
            << pack.output;
        EXPECT_EQ(all_files(scratch / name), (std::vector<std::string>{"gx00.dat", "gx00.idx", "pnglib.dat", "pnglib.idx"}))
            << name;
        for (const char *archive : archive_names)
            EXPECT_TRUE(read_file(scratch / name / archive) == read_file(game / archive)) << name << ": " << archive;
    }
}

// A game folder whose own path is in such scripts: both programs work there as anywhere.
TEST(windows_build, works_in_a_game_folder_named_in_any_script)
{
    scratch_dir scratch;
    fs::path linux_game = scratch / "linux", game = scratch / "Игры" / "ゲーム 😀";
    for (const fs::path &dir : {linux_game, game}) {
        fs::create_directories(dir);
        ASSERT_EQ(std::system(("'" MAKE_SAMPLE_PATH "' '" + dir.string() + "' >/dev/null").c_str()), 0);
        fs::create_directories(dir / "bmp");
        fs::create_directories(dir / "png");
    }
    ASSERT_EQ(run_unpacker(linux_game).exit_status, 0);

    run_result unpack = run_windows(UNPACK_ASSETS_EXE, game);
    write_file(game / "bmp" / "00000.bmp", bmp_file(3, 1, 24, {{255, 0, 0}, {0, 255, 0}, {16, 8, 16}}));
    run_result pack = run_windows(PACK_ASSETS_EXE, game, {"Пакет"});

    EXPECT_EQ(unpack.exit_status, 0) << unpack.errors;
    EXPECT_EQ(unpack.output, "");
    for (const char *folder : {"bmp", "png"})
        for (const std::string &name : all_files(linux_game / folder))
            EXPECT_TRUE(name == "00000.bmp" || read_file(game / folder / name) == read_file(linux_game / folder / name))
                << name;
    EXPECT_EQ(pack.exit_status, 0) << pack.errors;
    EXPECT_NE(as_linux_writes(pack.output).find("\n  images: 4 (3 kept, 1 changed, 0 added)\n"),
              std::string::npos) << pack.output;
    EXPECT_EQ(all_files(game / "Пакет"), (std::vector<std::string>{"gx00.dat", "gx00.idx", "pnglib.dat", "pnglib.idx"}));
}

// The resources of a Windows program, by type: the data of every resource of each type.
// The PE format: the resource table's place in the optional header's data directories,
// sections mapping it to file offsets, then a tree of type, name and language.
std::map<std::uint32_t, std::vector<bytes>> resources_of(const bytes &program)
{
    auto u16 = [&](std::size_t at) { return std::uint32_t(program.at(at) | program.at(at + 1) << 8); };
    auto u32 = [&](std::size_t at) { return std::uint32_t(le32_of(program, at)); };
    std::size_t pe = u32(0x3C), optional = pe + 24, sections = optional + u16(pe + 20);
    std::uint32_t table = u32(optional + 112 + 8 * 2); // PE32+: the data directories from 112; resources are the third
    auto file_offset = [&](std::uint32_t rva) {
        for (std::size_t k = 0, at = sections; k < u16(pe + 6); ++k, at += 40)
            if (rva >= u32(at + 12) && rva < u32(at + 12) + u32(at + 16))
                return std::size_t(rva - u32(at + 12) + u32(at + 20));
        throw std::runtime_error("no section holds the resources");
    };
    std::size_t root = file_offset(table);
    std::map<std::uint32_t, std::vector<bytes>> found;
    std::function<void(std::size_t, std::uint32_t, int)> walk = [&](std::size_t dir, std::uint32_t type, int level) {
        std::size_t entries = u16(dir + 12) + u16(dir + 14);
        for (std::size_t k = 0; k < entries; ++k) {
            std::size_t entry = dir + 16 + 8 * k;
            std::uint32_t id = u32(entry), target = u32(entry + 4);
            if (target & 0x80000000u) {
                walk(root + (target & 0x7FFFFFFFu), level == 0 ? id : type, level + 1);
            } else {
                std::size_t data = file_offset(u32(root + target)), size = u32(root + target + 4);
                found[type].emplace_back(program.begin() + std::ptrdiff_t(data), program.begin() + std::ptrdiff_t(data + size));
            }
        }
    };
    walk(root, 0, 0);
    return found;
}

// The images of an .ico file, as its directory lists them.
std::vector<bytes> icon_images(const bytes &icon)
{
    std::vector<bytes> images;
    for (std::size_t k = 0; k < std::size_t(icon.at(4) | icon.at(5) << 8); ++k) {
        std::size_t size = std::size_t(le32_of(icon, 6 + 16 * k + 8)), at = std::size_t(le32_of(icon, 6 + 16 * k + 12));
        images.emplace_back(icon.begin() + std::ptrdiff_t(at), icon.begin() + std::ptrdiff_t(at + size));
    }
    std::sort(images.begin(), images.end());
    return images;
}

TEST(windows_build, carries_its_icon_and_a_manifest_that_asks_for_no_elevation)
{
    const std::pair<const char *, const char *> programs[] = {{UNPACK_ASSETS_EXE, UNPACK_ASSETS_ICON},
                                                              {PACK_ASSETS_EXE, PACK_ASSETS_ICON}};
    const std::uint32_t icon = 3, icon_group = 14, manifest = 24;
    for (const auto &[path, icon_file] : programs) {
        std::map<std::uint32_t, std::vector<bytes>> resources = resources_of(read_file(path));

        std::vector<bytes> icons = resources[icon];
        std::sort(icons.begin(), icons.end());
        EXPECT_EQ(icons.size(), 6u) << path; // 16, 24, 32, 48, 64 and 256 pixels
        EXPECT_TRUE(icons == icon_images(read_file(icon_file))) << path << ": not the images of " << icon_file;
        EXPECT_EQ(resources[icon_group].size(), 1u) << path;
        ASSERT_EQ(resources[manifest].size(), 1u) << path;
        std::string text(resources[manifest][0].begin(), resources[manifest][0].end());
        EXPECT_NE(text.find("<requestedExecutionLevel level=\"asInvoker\""), std::string::npos) << text;
        EXPECT_NE(text.find("<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>"), std::string::npos)
            << path << ": Windows 10 and 11 are not named";
    }
}

// A running game holds its archive files open, and Windows will not replace a file held
// so: the install says so and changes nothing. Once the game is closed the install goes
// through, and the restore puts the originals back, with the same files as on Linux.
TEST(windows_build, an_install_leaves_files_the_game_holds_open_alone)
{
    scratch_dir game, on_linux;
    for (const fs::path &dir : {game.path(), on_linux.path()}) {
        ASSERT_EQ(std::system(("'" MAKE_SAMPLE_PATH "' '" + dir.string() + "' >/dev/null").c_str()), 0);
        fs::create_directories(dir / "bmp");
        fs::create_directories(dir / "png");
        ASSERT_EQ(run_unpacker(dir).exit_status, 0);
        write_file(dir / "bmp" / "00001.bmp", bmp_of_words(2, 1, {0xF800, 0x001F}));
    }
    std::map<std::string, bytes> originals;
    for (const char *name : archive_names)
        originals[name] = read_file(game / name);
    std::string hold = "cd '" + game.path().string() + "' && WINEPREFIX='" WINE_PREFIX "' WINEDEBUG=-all '" WINE_PATH
                       "' '" HOLD_OPEN_EXE "' gx00.dat held.txt release.txt >/dev/null 2>&1 &";
    ASSERT_EQ(std::system(hold.c_str()), 0);
    for (int tenth = 0; tenth < 600 && !fs::exists(game / "held.txt"); ++tenth)
        usleep(100000);
    ASSERT_TRUE(fs::exists(game / "held.txt")) << "the file was not held in 60 s";

    run_result held = run_windows(PACK_ASSETS_EXE, game.path(), {"--install"});

    write_file(game / "release.txt", {});
    for (int tenth = 0; tenth < 600 && fs::exists(game / "held.txt"); ++tenth)
        usleep(100000);
    EXPECT_EQ(held.exit_status, 1);
    // Wine's launcher may put a hint of its own first.
    std::string errors = as_linux_writes(held.errors);
    EXPECT_EQ(errors.substr(std::min(errors.find("pack_assets: "), errors.size())),
              "pack_assets: cannot replace gx00.dat: it is in use; close the game and run again; nothing was changed\n");
    for (const char *name : archive_names)
        EXPECT_TRUE(read_file(game / name) == originals[name]) << name;
    // Nothing was changed: the copy of the originals made for the install went with it.
    EXPECT_FALSE(fs::exists(game / "original"));
    fs::remove(game / "release.txt");

    run_result install = run_windows(PACK_ASSETS_EXE, game.path(), {"--install"});
    run_result linux_install = run_packer(on_linux.path(), {"--install"});

    ASSERT_EQ(install.exit_status, 0) << install.errors;
    EXPECT_EQ(as_linux_writes(install.output), linux_install.output);
    for (const char *name : archive_names)
        EXPECT_TRUE(read_file(game / name) == read_file(on_linux / name)) << name;
    EXPECT_TRUE(read_file(game / "original" / "last-install.txt") == read_file(on_linux / "original" / "last-install.txt"));

    run_result restore = run_windows(PACK_ASSETS_EXE, game.path(), {"--restore"});

    ASSERT_EQ(restore.exit_status, 0) << restore.errors;
    for (const char *name : archive_names)
        EXPECT_TRUE(read_file(game / name) == originals[name]) << name;
}

} // namespace

namespace {

// Waits up to a minute for a path to be there, or not to be.
bool wait_for(const fs::path &path, bool there = true)
{
    std::error_code error;
    for (int millisecond = 0; millisecond < 60000; ++millisecond) {
        if (fs::exists(fs::symlink_status(path, error)) == there)
            return true;
        usleep(1000);
    }
    return false;
}

// The sample game, unpacked, with one picture edited and a gigabyte that no record reads
// at the end of gx00.dat, so that an install takes seconds.
void make_large_game(const fs::path &dir)
{
    ASSERT_EQ(std::system(("'" MAKE_SAMPLE_PATH "' '" + dir.string() + "' >/dev/null").c_str()), 0);
    fs::create_directories(dir / "bmp");
    fs::create_directories(dir / "png");
    ASSERT_EQ(run_unpacker(dir).exit_status, 0);
    write_file(dir / "bmp" / "00001.bmp", bmp_of_words(2, 1, {0xF800, 0x001F}));
    fs::resize_file(dir / "gx00.dat", fs::file_size(dir / "gx00.dat") + (std::uintmax_t(1) << 30));
}

} // namespace

// One pack_assets.exe at a time in a folder: a second is refused while the first works,
// whether the folder is held by a running install or by any program that holds its lock
// file; and an install killed half-way is finished or undone by the next run, as on
// Linux, leaving the game all old or all new.
TEST(windows_build, one_run_at_a_time_and_a_killed_install_is_set_right_by_the_next)
{
    const std::string busy = "pack_assets: another pack_assets is working in this folder; nothing was changed\n";
    auto errors_of = [](const run_result &run) {
        std::string errors = as_linux_writes(run.errors);
        return errors.substr(std::min(errors.find("pack_assets: "), errors.size()));
    };
    scratch_dir game, on_linux;
    make_large_game(game.path());
    make_large_game(on_linux.path());
    std::map<std::string, bytes> originals;
    for (const char *name : archive_names)
        originals[name] = read_file(game / name);

    // Any program holding the lock file.
    write_file(game / "pack_assets.lock", {});
    std::string hold = "cd '" + game.path().string() + "' && WINEPREFIX='" WINE_PREFIX "' WINEDEBUG=-all '" WINE_PATH
                       "' '" HOLD_OPEN_EXE "' pack_assets.lock held.txt release.txt >/dev/null 2>&1 &";
    ASSERT_EQ(std::system(hold.c_str()), 0);
    ASSERT_TRUE(wait_for(game / "held.txt")) << "the lock file was not held in 60 s";
    run_result held = run_windows(PACK_ASSETS_EXE, game.path(), {"--install"});
    write_file(game / "release.txt", {});
    ASSERT_TRUE(wait_for(game / "held.txt", false));
    fs::remove(game / "release.txt");
    EXPECT_EQ(held.exit_status, 1);
    EXPECT_EQ(errors_of(held), busy);
    EXPECT_FALSE(fs::exists(game / "original"));

    // A running install, then killed once its journal is there.
    started_program install = start_program(WINE_PATH, game.path(), {PACK_ASSETS_EXE, "--install"},
                                            {"WINEPREFIX=" WINE_PREFIX, "WINEDEBUG=-all", "LC_ALL=C.UTF-8"});
    ASSERT_TRUE(wait_for(game / "original.partial.copy")) << "the install did not start in 60 s";
    run_result second = run_windows(PACK_ASSETS_EXE, game.path(), {"--restore"});
    EXPECT_EQ(second.exit_status, 1);
    EXPECT_EQ(errors_of(second), busy);
    ASSERT_TRUE(wait_for(game / "pack_assets.journal")) << "no journal in 60 s";
    std::system("pkill -KILL -f 'pack_assets[.]exe --install'");
    finish_program(install);
    ASSERT_TRUE(fs::exists(game / "pack_assets.journal")) << "the install ended before it was killed";

    run_result restore = run_windows(PACK_ASSETS_EXE, game.path(), {"--restore"});

    ASSERT_EQ(restore.exit_status, 0) << restore.errors;
    std::string output = as_linux_writes(restore.output);
    EXPECT_EQ(output.rfind("An interrupted pack_assets --install was ", 0), 0u) << output;
    for (const char *name : archive_names) {
        EXPECT_TRUE(read_file(game / name) == originals[name]) << name;
        EXPECT_TRUE(read_file(game / "original" / name) == originals[name]) << name;
    }
    EXPECT_EQ(partial_names(snapshot(game.path())), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(game / "pack_assets.journal"));
    EXPECT_FALSE(fs::exists(game / "pack_assets.lock"));

    run_result again = run_windows(PACK_ASSETS_EXE, game.path(), {"--install"});
    ASSERT_EQ(again.exit_status, 0) << again.errors;
    ASSERT_EQ(run_packer(on_linux.path(), {"--install"}).exit_status, 0);
    for (const char *name : archive_names)
        EXPECT_TRUE(read_file(game / name) == read_file(on_linux / name)) << name;
}

// A read-only game file stays read-only through an install and a restore.
TEST(windows_build, a_read_only_game_file_stays_read_only)
{
    scratch_dir game;
    ASSERT_EQ(std::system(("'" MAKE_SAMPLE_PATH "' '" + game.path().string() + "' >/dev/null").c_str()), 0);
    fs::create_directories(game / "bmp");
    fs::create_directories(game / "png");
    ASSERT_EQ(run_unpacker(game.path()).exit_status, 0);
    write_file(game / "bmp" / "00001.bmp", bmp_of_words(2, 1, {0xF800, 0x001F}));
    const bytes original = read_file(game / "gx00.dat");
    const fs::perms read_only = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
    fs::permissions(game / "gx00.dat", read_only);
    auto writable = [](const fs::path &path) {
        return (fs::status(path).permissions() & fs::perms::owner_write) != fs::perms::none;
    };

    run_result install = run_windows(PACK_ASSETS_EXE, game.path(), {"--install"});
    ASSERT_EQ(install.exit_status, 0) << install.errors;
    EXPECT_FALSE(read_file(game / "gx00.dat") == original);
    EXPECT_FALSE(writable(game / "gx00.dat"));
    EXPECT_TRUE(writable(game / "gx00.idx"));

    run_result restore = run_windows(PACK_ASSETS_EXE, game.path(), {"--restore"});
    ASSERT_EQ(restore.exit_status, 0) << restore.errors;
    EXPECT_TRUE(read_file(game / "gx00.dat") == original);
    EXPECT_FALSE(writable(game / "gx00.dat"));
    EXPECT_EQ(partial_names(snapshot(game.path())), std::vector<std::string>{});
}
