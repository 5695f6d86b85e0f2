// libFuzzer target: one input becomes the four archive files of a scratch working
// directory (archive_input.h), both conversions run there, and the outputs are checked
// against what the indexes say: exactly the files they name, of the sizes they give,
// PNG entries byte for byte, nothing else. Where all four files are there, pack_assets
// then packs what was unpacked, with no edit, and must give the four files back byte for
// byte, whatever their layout.
#include "archive_input.h"
#include "fuzz_scratch.h"
#include "pack_quietly.h"
#include "unpack/image_archive.h"
#include "unpack/png_library.h"

#include <allegro.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

// Inputs that would make outputs larger than this are passed over, to keep runs quick.
const std::int64_t max_output_bytes = 1 << 20;

fs::path scratch;

std::map<std::string, std::uintmax_t> list_outputs()
{
    std::map<std::string, std::uintmax_t> found;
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

std::string read_whole(const fs::path &path)
{
    std::string content;
    if (std::FILE *file = std::fopen(path.c_str(), "rb")) {
        char block[4096];
        for (std::size_t got; (got = std::fread(block, 1, sizeof block, file)) > 0;)
            content.append(block, got);
        std::fclose(file);
    }
    return content;
}

// Packing the unpacked files with no edit gives the game's four files back; with nothing
// unpacked there is nothing to pack, which is refused.
void check_packing_back(const archive_input &input, bool unpacked_any)
{
    fs::path previous = fs::current_path();
    fs::current_path(scratch);
    int status = pack_quietly();
    fs::current_path(previous);
    if (!unpacked_any) {
        if (status != 1 || fs::exists(scratch / "repacked"))
            fail("nothing to pack was not refused");
        return;
    }
    if (status != 0)
        fail("packing with no edit failed");
    for (int k = 0; k < 4; ++k)
        if (read_whole(scratch / "repacked" / archive_names[k]) != input.files[k])
            fail("packing with no edit changed an archive file");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    if (install_allegro(SYSTEM_NONE, &errno, std::atexit) != 0)
        fail("cannot start Allegro");
    set_color_depth(24);
    std::freopen("/dev/null", "w", stdout); // the messages
    if (!make_fuzz_scratch("fuzz-archives"))
        fail("cannot make a scratch folder");
    scratch = fuzz_scratch();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    archive_input input;
    expected_outputs expected;
    if (!split_archive_input(data, size, input) || !expect_outputs(input, max_output_bytes, expected))
        return 0;

    empty_fuzz_scratch();
    fs::create_directory(scratch / "bmp");
    fs::create_directory(scratch / "png");
    for (int k = 0; k < 4; ++k)
        if (input.present[k]) {
            std::FILE *file = std::fopen((scratch / archive_names[k]).c_str(), "wb");
            std::fwrite(input.files[k].data(), 1, input.files[k].size(), file);
            std::fclose(file);
            expected.sizes[archive_names[k]] = input.files[k].size();
        }

    fs::path previous = fs::current_path();
    fs::current_path(scratch);
    convert_image_archive();
    split_png_library();
    fs::current_path(previous);

    if (list_outputs() != expected.sizes)
        fail("the outputs differ from what the indexes say");
    for (const auto &[name, content] : expected.png_contents) {
        std::FILE *file = std::fopen((scratch / name).c_str(), "rb");
        std::string got(content.size(), '\0');
        std::size_t read = std::fread(got.data(), 1, got.size(), file);
        std::fclose(file);
        if (read != content.size() || got != content)
            fail("a PNG file differs from its entry");
    }
    if (input.present[0] && input.present[1] && input.present[2] && input.present[3])
        check_packing_back(input, expected.sizes.size() > 4); // the four and a picture
    return 0;
}
