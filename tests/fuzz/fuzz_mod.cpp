// libFuzzer target: one input is a mod's zip, in memory, as a stranger may send it, and is
// also read as the text of a mod.json. The reader must refuse it with a reason on one line
// or read it, never crash nor read past its limits; a mod that reads holds only pictures
// whose bytes have the hash its mod.json lists, each within the limits, each once.
#include "mod/entries.h"
#include "mod/manifest.h"
#include "mod/mod.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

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
    if (read.name.empty() || read.pictures.empty())
        fail("a mod reads with no name or no picture");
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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    check_zip(data, size);
    check_manifest(data, size);
    return 0;
}
