// libFuzzer target: one input is a BMP file, as an editor might have saved it (or mangled
// it). It goes through pack_assets as bmp/00000.bmp of a scratch game folder, on the
// layout of a small image archive there, or fresh, as the input's length is even or odd.
// The packer must refuse the file, exit 1 and write nothing, or pack it: then its record
// gives the picture's size and gx00.dat holds, at its offset, the nearest 5-6-5 word of
// every pixel that the decoder gives, while the archive's other record keeps
// its 12 bytes and its words.
#include "format/colour.h"
#include "fuzz_scratch.h"
#include "pack/bmp_reader.h"
#include "pack_quietly.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using bytes = std::vector<unsigned char>;

fs::path scratch;

// The game's archive: record 0 (the picture's) 2 x 1 at offset 2, record 1 1 x 1 at 0.
const bytes original_index = {2, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0};
const bytes original_data = {0x1F, 0x00, 0xE0, 0x07, 0x00, 0xF8};

void fail(const char *what)
{
    std::fprintf(stderr, "fuzz_pack: %s\n", what);
    std::abort();
}

void write_file(const fs::path &path, const std::uint8_t *data, std::size_t size)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(data), std::streamsize(size));
}

bytes read_file(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::int32_t le32(const bytes &b, std::size_t at)
{
    return std::int32_t(std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
                        std::uint32_t(b[at + 3]) << 24);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    std::freopen("/dev/null", "w", stdout); // the summary
    if (!make_fuzz_scratch("fuzz-pack"))
        fail("cannot make a scratch folder");
    scratch = fuzz_scratch();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    bool on_template = size % 2 == 0;
    empty_fuzz_scratch();
    fs::create_directory(scratch / "bmp");
    write_file(scratch / "bmp" / "00000.bmp", data, size);
    if (on_template) {
        write_file(scratch / "gx00.idx", original_index.data(), original_index.size());
        write_file(scratch / "gx00.dat", original_data.data(), original_data.size());
    }

    rgb_image image;
    std::string problem;
    bool decodes = decode_bmp(data, size, image, problem);
    fs::path previous = fs::current_path();
    fs::current_path(scratch);
    int status = pack_quietly();
    fs::current_path(previous);

    if (!decodes) {
        if (status != 1 || fs::exists(scratch / "repacked"))
            fail("a file that does not decode was packed, or left something behind");
        return 0;
    }
    if (status != 0)
        fail("a file that decodes was not packed");
    if (image.width < 1 || image.height < 1 || std::int64_t(image.width) * image.height > 2147483647 / 3 || !image.rgb)
        fail("a decoded picture of a size the archive cannot hold");
    bytes index = read_file(scratch / "repacked" / "gx00.idx"), words = read_file(scratch / "repacked" / "gx00.dat");
    if (index.size() != (on_template ? 24u : 12u) || le32(index, 0) != image.width || le32(index, 4) != image.height)
        fail("the record does not give the picture's size");
    if (on_template && !std::equal(original_index.begin() + 12, original_index.end(), index.begin() + 12))
        fail("the other record changed");
    if (on_template && !std::equal(original_data.begin(), original_data.begin() + 2, words.begin()))
        fail("the other record's words changed");
    std::size_t offset = std::size_t(le32(index, 8));
    if (offset + 2 * image.pixel_count() > words.size())
        fail("the words lie outside gx00.dat");
    for (std::size_t n = 0; n < image.pixel_count(); ++n) {
        std::uint16_t word = nearest_rgb565(image.rgb[3 * n], image.rgb[3 * n + 1], image.rgb[3 * n + 2]);
        if (words[offset + 2 * n] != (word & 0xFF) || words[offset + 2 * n + 1] != word >> 8)
            fail("a word is not the pixel's nearest");
    }
    return 0;
}
