// libFuzzer target: one input is a mod's zip, in memory, as a stranger may send it, and is
// also read as the text of a mod.json and as a mod's BMP picture. The reader must refuse it
// with a reason on one line or read it, never crash nor read past its limits; a mod that
// reads holds only pictures whose bytes have the hash its mod.json lists (or, pictures
// alone, no name and no base), each within the limits, each once, and lists nothing of
// __MACOSX/. A picture whose header passes the bound on pixels that the BMP decoder
// decodes has no more pixels than the bound, and one that the decoder decodes within it
// passes.
#include "mod/entries.h"
#include "mod/manifest.h"
#include "mod/mod.h"
#include "mod/picture_pixels.h"
#include "pack/bmp_reader.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace {

void fail(const char *what)
{
    std::fprintf(stderr, "fuzz_mod: %s\n", what);
    std::abort();
}

void check_mod(const mod &read)
{
    if (read.pictures.empty())
        fail("a mod reads with no picture");
    if (read.has_manifest ? read.name.empty() : !(read.name + read.version + read.author + read.pack_assets).empty())
        fail("a mod reads with no name, or pictures alone with one");
    for (const std::string &name : read.ignored)
        if (name.compare(0, 9, "__MACOSX/") == 0)
            fail("an entry of __MACOSX/ is listed");
    std::set<std::string> names;
    std::uint64_t total = 0;
    for (const mod_picture &picture : read.pictures) {
        if (XXH3_64bits(picture.bytes.data(), picture.bytes.size()) != picture.hash)
            fail("a picture reads whose bytes do not have its hash");
        if (picture.number < 0 || picture.number > 99999)
            fail("a picture reads with a number out of range");
        if (picture.bytes.size() > mod_limits::entry_bytes)
            fail("a picture reads larger than the limit");
        total += picture.bytes.size();
        if (!names.insert(picture_file_name(picture.archive, picture.number)).second)
            fail("a picture reads twice");
        if (!read.has_manifest && picture.base)
            fail("pictures alone read with a base");
    }
    if (total > mod_limits::total_bytes)
        fail("a mod reads larger than the limit");
}

void check_zip(const std::uint8_t *data, std::size_t size)
{
    mod read;
    std::string refusal;
    if (!read_mod_zip(data, size, read, refusal)) {
        if (refusal.empty() || refusal.find('\n') != std::string::npos)
            fail("a refusal is not one line");
        if (!read.pictures.empty() || !read.name.empty())
            fail("a refused mod leaves something behind");
        return;
    }
    check_mod(read);
}

void check_manifest(const std::uint8_t *data, std::size_t size)
{
    try {
        manifest listed = parse_manifest(std::string(reinterpret_cast<const char *>(data), size));
        if (listed.name.empty() || listed.pictures.empty())
            fail("a manifest reads with no name or no picture");
        for (const manifest_picture &picture : listed.pictures)
            if (picture.file != picture_file_name(picture.archive, picture.number))
                fail("a manifest reads whose file name disagrees with its picture");
    } catch (const mod_refusal &refused) {
        if (refused.reason.empty() || refused.reason.find('\n') != std::string::npos)
            fail("a refusal of a manifest is not one line");
    }
}

// The bound read from the header against what the decoder makes of the whole file.
void check_picture(const std::uint8_t *data, std::size_t size)
{
    std::vector<unsigned char> bytes(data, data + size);
    bool bounded = true;
    try {
        check_picture_pixels("bmp/00001.bmp", mod_archive::gx00, bytes);
    } catch (const mod_refusal &refused) {
        if (refused.reason.find('\n') != std::string::npos)
            fail("a refusal of a picture is not one line");
        bounded = false;
    }
    rgb_image image;
    std::string problem;
    if (decode_bmp(bytes.data(), bytes.size(), image, problem) &&
        bounded != (image.pixel_count() <= mod_limits::picture_pixels))
        fail("the bound on pixels and the BMP decoder disagree on a picture's size");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    check_zip(data, size);
    check_manifest(data, size);
    check_picture(data, size);
    return 0;
}
