// End-to-end runs of unpack_assets on small PNG libraries.
#include "fixture.h"
#include "format_cases.h"

#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <numeric>

namespace {

bytes slice(const bytes &data, std::size_t from, std::size_t to)
{
    return bytes(data.begin() + std::ptrdiff_t(from), data.begin() + std::ptrdiff_t(to));
}

class png_library : public ::testing::Test {
protected:
    scratch_dir dir;
    // An empty image archive, so that the run reports nothing about it.
    void SetUp() override
    {
        fs::create_directory(dir / "png");
        write_file(dir / "gx00.idx", {});
        write_file(dir / "gx00.dat", {});
    }
    void library(const bytes &index, const bytes &data)
    {
        write_file(dir / "pnglib.idx", index);
        write_file(dir / "pnglib.dat", data);
    }
    bytes png(const std::string &name) { return read_file(dir / "png" / name); }
    std::vector<std::string> png_files() { return file_names(dir / "png"); }
};

class png_split : public png_library, public ::testing::WithParamInterface<split_case> {};

TEST_P(png_split, writes_each_entry_up_to_the_next)
{
    const split_case &c = GetParam();
    bytes data = patterned(c.data_size);
    library(c.index, data);

    run_result run = run_unpacker(dir.path());

    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.output, "");
    std::vector<std::string> expected_names;
    for (const auto &[name, from, to] : c.files) {
        expected_names.push_back(name);
        EXPECT_EQ(png(name), slice(data, from, to)) << name;
    }
    EXPECT_EQ(png_files(), expected_names);
}

INSTANTIATE_TEST_SUITE_P(cases, png_split, ::testing::ValuesIn(split_cases),
                         [](const auto &info) { return std::string(info.param.name); });

// The data file beside the output, where the kernel copies, or on another file system
// (/dev/shm), where it refuses to and every byte goes through the block copy, as on
// Windows.
class png_past_the_end : public png_library, public ::testing::WithParamInterface<bool> {
protected:
    fs::path elsewhere;
    void TearDown() override
    {
        if (!elsewhere.empty())
            fs::remove(elsewhere);
    }
    // Puts the data file on another file system, behind a link; false where there is none.
    bool data_elsewhere(const bytes &data)
    {
        struct stat here{}, shm{};
        if (stat(dir.path().c_str(), &here) != 0 || stat("/dev/shm", &shm) != 0 || here.st_dev == shm.st_dev)
            return false;
        char name[] = "/dev/shm/pnglib-test-XXXXXX";
        int fd = mkstemp(name);
        if (fd < 0)
            return false;
        close(fd);
        elsewhere = name;
        write_file(elsewhere, data);
        fs::remove(dir / "pnglib.dat");
        fs::create_symlink(elsewhere, dir / "pnglib.dat");
        return true;
    }
};

TEST_P(png_past_the_end, bytes_past_the_end_of_the_data_file_are_zeros)
{
    bytes data = patterned(30);
    library(le32s({10, 40, 20, 50, 5, 30, 36, 44}), data);
    if (GetParam() && !data_elsewhere(data))
        GTEST_SKIP() << "no other file system at /dev/shm";

    run_unpacker(dir.path());

    // 10..40: twenty bytes from the file, then ten zeros.
    EXPECT_EQ(png("00000.png"), slice(data, 10, 30) + bytes(10, 0));
    EXPECT_EQ(png("00001.png"), bytes{});       // 40 to 20: empty
    // 20..50, after a copy that left file bytes in the block.
    EXPECT_EQ(png("00002.png"), slice(data, 20, 30) + bytes(20, 0));
    EXPECT_EQ(png("00003.png"), bytes{});       // 50 to 5: empty
    EXPECT_EQ(png("00004.png"), slice(data, 5, 30));
    // Right after it, entries that start at the end and past it: nothing of theirs lies in
    // the file, so the block's bytes must not reach them.
    EXPECT_EQ(png("00005.png"), bytes(6, 0));   // 30 to 36
    EXPECT_EQ(png("00006.png"), bytes(8, 0));   // 36 to 44
    EXPECT_EQ(png("00007.png"), bytes{});       // 44 to the end (30): empty
}

INSTANTIATE_TEST_SUITE_P(data_file, png_past_the_end, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "on_another_file_system" : "beside"; });

// Real PNG files in, the same bytes out, and they still decode to the same pixels.
bytes encode_png(unsigned width, unsigned height, png_uint_32 format, const bytes &pixels)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = format;
    png_alloc_size_t size = 0;
    png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr);
    bytes out(size);
    EXPECT_TRUE(png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, nullptr));
    out.resize(size);
    return out;
}

bytes decode_png(const fs::path &path, png_uint_32 format)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return {};
    image.format = format;
    bytes pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr))
        return {};
    return pixels;
}

TEST_F(png_library, real_png_files_come_out_identical_and_decodable)
{
    bytes rgb(40 * 30 * 3), grey(17 * 5);
    std::iota(rgb.begin(), rgb.end(), 0);
    std::iota(grey.begin(), grey.end(), 100);
    bytes first = encode_png(40, 30, PNG_FORMAT_RGB, rgb);
    bytes second = encode_png(17, 5, PNG_FORMAT_GRAY, grey);
    // Slot 1 is a hole; one spare byte first, since offset 0 marks a hole.
    bytes data = bytes{0} + first + second;
    library(le32s({1, 0, std::int64_t(1 + first.size())}), data);

    run_unpacker(dir.path());

    EXPECT_EQ(png_files(), (std::vector<std::string>{"00000.png", "00002.png"}));
    EXPECT_EQ(png("00000.png"), first);
    EXPECT_EQ(png("00002.png"), second);
    EXPECT_EQ(decode_png(dir / "png" / "00000.png", PNG_FORMAT_RGB), rgb);
    EXPECT_EQ(decode_png(dir / "png" / "00002.png", PNG_FORMAT_GRAY), grey);
    if (std::system("command -v pngcheck >/dev/null") == 0) {
        std::string check = "pngcheck -q " + (dir / "png" / "00000.png").string() + " " +
                            (dir / "png" / "00002.png").string();
        EXPECT_EQ(std::system(check.c_str()), 0);
    }
}

} // namespace
