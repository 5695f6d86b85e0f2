// libFuzzer target: one input becomes the four archive files of a scratch working
// directory, both conversions run there, and the outputs are checked against what the
// indexes say: exactly the files they name, of the sizes they give, nothing else.
//
// Input: a flags byte (bit k set: leave out archive file k), three little-endian 16-bit
// lengths for gx00.idx, gx00.dat and pnglib.idx, then their bytes; pnglib.dat is the rest.
#include "archive_file.h"
#include "image_archive.h"
#include "png_library.h"

#include <allegro.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const char *const archive_names[] = {"gx00.idx", "gx00.dat", "pnglib.idx", "pnglib.dat"};

// Inputs that would make outputs larger than this are passed over, to keep runs quick.
const std::int64_t max_output_bytes = 1 << 20;

fs::path scratch;

using listing = std::map<std::string, std::uintmax_t>;

// PNG entries are checked byte for byte as well.
std::map<std::string, std::string> png_contents;

std::string name_of(const char *folder, std::size_t position)
{
    char name[64];
    std::snprintf(name, sizeof name, "%s/%05zu.%s", folder, position, folder);
    return name;
}

std::int32_t le32_at(const std::string &bytes, std::size_t at)
{
    return read_le32(reinterpret_cast<const unsigned char *>(bytes.data() + at));
}

// What the image archive must give, from the format: a file per record with positive
// sides and at most 2^31-1 bytes of 24-bit pixels, of 54 bytes plus padded rows.
bool expect_images(const std::string &index, listing &files)
{
    std::int64_t total = 0;
    for (std::size_t i = 0; i + 12 <= index.size(); i += 12) {
        std::int64_t width = le32_at(index, i), height = le32_at(index, i + 4);
        if (width <= 0 || height <= 0 || width * height > 0x7FFFFFFF / 3)
            continue;
        std::int64_t size = 54 + (3 * width + 3) / 4 * 4 * height;
        if ((total += size) > max_output_bytes)
            return false;
        files[name_of("bmp", i / 12)] = std::uintmax_t(size);
    }
    return true;
}

// What the PNG library must give: a file per positive slot, running to the next positive
// slot or to the end of the data file, empty when that is not beyond its start.
bool expect_pngs(const std::string &index, const std::string &data, listing &files)
{
    std::int64_t data_size = std::int64_t(data.size());
    std::int64_t total = 0;
    std::size_t count = index.size() / 4;
    for (std::size_t i = 0; i < count; ++i) {
        std::int64_t start = le32_at(index, 4 * i);
        if (start <= 0)
            continue;
        std::int64_t end = data_size;
        for (std::size_t j = i + 1; j < count; ++j)
            if (le32_at(index, 4 * j) > 0) {
                end = le32_at(index, 4 * j);
                break;
            }
        std::int64_t size = end > start ? end - start : 0;
        if ((total += size) > max_output_bytes)
            return false;
        std::string content(std::size_t(size), '\0');
        if (size > 0 && start < data_size)
            content.replace(0, std::size_t(std::min(end, data_size) - start), data, std::size_t(start),
                            std::size_t(std::min(end, data_size) - start));
        files[name_of("png", i)] = std::uintmax_t(size);
        png_contents[name_of("png", i)] = content;
    }
    return true;
}

listing list_outputs()
{
    listing found;
    for (const auto &entry : fs::recursive_directory_iterator(scratch))
        if (!entry.is_directory())
            found[fs::relative(entry.path(), scratch).generic_string()] = entry.file_size();
    return found;
}

void fail(const char *what)
{
    std::fprintf(stderr, "fuzz_archives: %s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    if (install_allegro(SYSTEM_NONE, &errno, std::atexit) != 0)
        fail("cannot start Allegro");
    set_color_depth(24);
    std::freopen("/dev/null", "w", stdout); // the messages
    std::string pattern = (fs::temp_directory_path() / "fuzz-archives-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        fail("cannot make a scratch folder");
    scratch = pattern;
    std::atexit([] { fs::remove_all(scratch); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 7)
        return 0;
    std::string parts[4];
    std::size_t at = 7;
    for (int k = 0; k < 3; ++k) {
        std::size_t length = std::min<std::size_t>(data[1 + 2 * k] | data[2 + 2 * k] << 8, size - at);
        parts[k].assign(reinterpret_cast<const char *>(data + at), length);
        at += length;
    }
    parts[3].assign(reinterpret_cast<const char *>(data + at), size - at);
    auto present = [&](int k) { return !(data[0] & (1 << k)); };

    listing expected;
    png_contents.clear();
    if (present(0) && present(1) && !expect_images(parts[0], expected))
        return 0;
    if (present(2) && present(3) && !expect_pngs(parts[2], parts[3], expected))
        return 0;

    for (const auto &entry : fs::directory_iterator(scratch))
        fs::remove_all(entry.path());
    fs::create_directory(scratch / "bmp");
    fs::create_directory(scratch / "png");
    for (int k = 0; k < 4; ++k)
        if (present(k)) {
            std::FILE *file = std::fopen((scratch / archive_names[k]).c_str(), "wb");
            std::fwrite(parts[k].data(), 1, parts[k].size(), file);
            std::fclose(file);
            expected[archive_names[k]] = parts[k].size();
        }

    fs::path previous = fs::current_path();
    fs::current_path(scratch);
    convert_image_archive();
    split_png_library();
    fs::current_path(previous);

    if (list_outputs() != expected)
        fail("the outputs differ from what the indexes say");
    for (const auto &[name, content] : png_contents) {
        std::FILE *file = std::fopen((scratch / name).c_str(), "rb");
        std::string got(content.size(), '\0');
        std::size_t read = std::fread(got.data(), 1, got.size(), file);
        std::fclose(file);
        if (read != content.size() || got != content)
            fail("a PNG file differs from its entry");
    }
    return 0;
}
