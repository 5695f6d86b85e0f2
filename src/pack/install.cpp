#include "pack/install.h"
#include "format/file_io.h"
#include "format/output_names.h"
#include "pack/console.h"
#include "pack/failure.h"
#include "pack/input.h"
#include "pack/packing.h"
#include "pack/replace.h"
#include "pack/summary.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cinttypes>
#include <cstring>
#include <memory>
#include <optional>
#include <sstream>

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace fs = std::filesystem;

namespace {

const fs::path originals_folder = "original";
const fs::path record_path = originals_folder / "last-install.txt";
const char nothing_changed[] = "nothing was changed";

fs::path partial_of(const fs::path &path)
{
    return fs::u8path(name_partial(path.u8string()).partial_name);
}

fs::file_type type_of(const fs::path &path)
{
    std::error_code error;
    return fs::symlink_status(path, error).type();
}

// A file's size and a hash of its bytes: enough to tell that it changed, which is all
// this is for; nothing here guards against anyone.
struct digest {
    std::int64_t size = -1; // -1: there is no such file
    std::uint64_t hash = 0;
    bool operator==(const digest &other) const { return size == other.size && hash == other.hash; }
    bool operator!=(const digest &other) const { return !(*this == other); }
};
using digests = std::array<digest, 4>; // of gx00.idx, gx00.dat, pnglib.idx, pnglib.dat

digest digest_of(const fs::path &path)
{
    if (type_of(path) == fs::file_type::not_found)
        return {};
    input_file file(path);
    XXH3_state_t state;
    XXH3_64bits_reset(&state);
    std::unique_ptr<unsigned char[]> block(new unsigned char[1 << 20]);
    while (std::size_t got = file.read_some(block.get(), 1 << 20))
        XXH3_64bits_update(&state, block.get(), got);
    return {file.size(), XXH3_64bits_digest(&state)};
}

// The four archive files in a folder ("" for the game's own).
digests digests_in(const fs::path &folder)
{
    digests result;
    for (int k = 0; k < 4; ++k)
        result[k] = digest_of(folder / archive_file_names[k]);
    return result;
}

// The record of the last install: a line a file, "gx00.idx SIZE HASH", the hash in hex.
std::string record_text(const digests &installed)
{
    std::string text = "# What the last pack_assets --install put into the game: file, size, XXH3-64 hash.\n";
    for (int k = 0; k < 4; ++k) {
        char line[128];
        std::snprintf(line, sizeof line, "%s %" PRId64 " %016" PRIx64 "\n", archive_file_names[k], installed[k].size,
                      installed[k].hash);
        text += line;
    }
    return text;
}

// The record, or nothing where there is none or it does not read as one. A record that
// cannot be read is a failure: it is not taken for none.
std::optional<digests> read_record()
{
    if (type_of(record_path) != fs::file_type::regular)
        return std::nullopt;
    input_file file(record_path);
    std::string text(std::size_t(std::min<std::int64_t>(file.size(), 1 << 16)), '\0');
    file.read_exactly(reinterpret_cast<unsigned char *>(text.data()), text.size());
    std::istringstream lines(text);
    std::string line;
    digests installed;
    int found = 0;
    while (std::getline(lines, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        std::string name, hash;
        std::int64_t size = -1;
        if (!(fields >> name >> size >> hash) || found >= 4 || name != archive_file_names[found] || size < 0)
            return std::nullopt;
        installed[found++] = {size, std::strtoull(hash.c_str(), nullptr, 16)};
    }
    return found == 4 ? std::optional<digests>(installed) : std::nullopt;
}

void write_record(const fs::path &partial, const digests &installed)
{
    std::string text = record_text(installed);
    std::FILE *file = open_file(partial, "wb");
    bool written = file && std::fwrite(text.data(), 1, text.size(), file) == text.size() && flush_to_disk(file);
    int error = errno;
    if (file && std::fclose(file) != 0)
        written = false, error = errno;
    if (!written) {
        remove_partial(partial);
        fail("cannot write " + display_name(partial) + ": " + std::strerror(error) + "; " + nothing_changed);
    }
}

// Whether original/ holds the game's four archive files. Some of them alone are no copy
// to go back to, and are the user's to sort out.
bool have_originals()
{
    std::vector<std::string> present, missing;
    for (const char *name : archive_file_names)
        (type_of(originals_folder / name) == fs::file_type::regular ? present : missing).push_back(name);
    if (present.empty())
        return false;
    if (!missing.empty())
        fail("original/ holds " + present.front() + " but not " + missing.front() +
             ": it is no whole copy of the game's four archive files; " + nothing_changed +
             ". Complete it, or move it away to take the game's files as they are now as the originals");
    return true;
}

// What the game's files are: its own (the originals), or what the last install put there.
struct game_files {
    digests now;
    bool own;
};

// What tells that the game's files are neither its own nor the last install's: the first
// file that is neither; else, where each is one or the other but not all the same one,
// the first that is its own again.
std::string what_changed(const digests &now, const digests &originals, const std::optional<digests> &record)
{
    for (int k = 0; k < 4; ++k) {
        std::string name = archive_file_names[k];
        if (now[k] != originals[k] && !(record && now[k] == (*record)[k]))
            return name + (now[k].size < 0 ? " is missing"
                                           : " is neither the game's own (original/" + name +
                                                 ") nor what the last install put there");
    }
    int k = 0;
    while (k < 3 && now[k] == (*record)[k])
        ++k;
    std::string name = archive_file_names[k];
    return name + " is the game's own (original/" + name + ") but other files are what the last install put there";
}

game_files check_game(const char *doing)
{
    game_files game{digests_in(""), true};
    digests originals = digests_in(originals_folder);
    if (game.now == originals)
        return game;
    std::optional<digests> record = read_record();
    if (record && game.now == *record)
        return game.own = false, game;
    fail("cannot " + std::string(doing) + ": " + what_changed(game.now, originals, record) + "; " + nothing_changed +
         ". If the game was updated, move original/ away and run again to take its files as the originals; if you "
         "copied files into the game yourself, put the four files of original/ back first");
}

void require_game_archives()
{
    for (const char *name : archive_file_names)
        if (type_of(name) != fs::file_type::regular)
            fail(std::string("cannot install: ") + name + " is not here; run pack_assets --install in the game's "
                 "folder, where gx00.idx, gx00.dat, pnglib.idx and pnglib.dat lie");
}

// Copies the game's four files into original/, all four or none, each checked.
void keep_originals()
{
    std::error_code error;
    bool made_folder = fs::create_directory(originals_folder, error);
    std::vector<replacement> files;
    try {
        if (error)
            fail("cannot create the folder original: " + error.message());
        for (const char *name : archive_file_names) {
            files.push_back({partial_of(originals_folder / name), originals_folder / name});
            copy_into_partial(name, files.back().partial);
        }
        replace_all(files, "");
    } catch (const pack_failure &failure) {
        for (const replacement &file : files)
            remove_partial(file.partial);
        if (made_folder)
            fs::remove(originals_folder, error);
        fail("cannot keep the game's own files in original/ first (" + failure.reason + "); " + nothing_changed);
    }
}

// What an install or restore replaces: the game's four files, and the record.
std::vector<fs::path> installed_names()
{
    std::vector<fs::path> names(std::begin(archive_file_names), std::end(archive_file_names));
    names.push_back(record_path);
    return names;
}

void print_unchanged(const game_files &game)
{
    print_line(stdout, game.own ? "Nothing to install: no picture differs from the game's own; nothing was changed."
                                : "Nothing to install: the game has these pictures already; nothing was changed.");
}

} // namespace

void install()
{
    recover_replaced(installed_names());
    require_game_archives();
    picture_files pictures = find_pictures();
    bool had_originals = have_originals();
    game_files game = had_originals ? check_game("install") : game_files{digests_in(""), true};
    archive_output output(archive_output::beside_the_game{});
    packed_archives packed;
    {
        // The layout comes from the originals; the files are closed again before any
        // is replaced, which Windows would refuse for a file held open.
        fs::path from = had_originals ? originals_folder : fs::path();
        original_archive image_archive, png_library;
        open_original(from / "gx00.idx", from / "gx00.dat", image_archive);
        open_original(from / "pnglib.idx", from / "pnglib.dat", png_library);
        packed = pack_pictures(pictures, &image_archive, &png_library, output);
    }
    output.close_files();
    digests made;
    for (int k = 0; k < 4; ++k)
        made[k] = digest_of(output.partial_names()[std::size_t(k)]);
    if (made == game.now)
        return print_unchanged(game);
    if (!had_originals)
        keep_originals();
    fs::path record_partial = partial_of(record_path);
    write_record(record_partial, made);
    try {
        output.commit_into_the_game({{record_partial, record_path}});
    } catch (const pack_failure &) {
        remove_partial(record_partial);
        throw;
    }

    pack_summary summary = summary_of(packed, output);
    summary.heading = "Installed into the game, on the layout of its own archives:";
    if (!had_originals)
        summary.notes.push_back("The game's own files were copied to original/ first.");
    summary.next_step = "The game uses the new files now; pack_assets --restore puts its own back.";
    print_summary(summary);
}

void restore()
{
    recover_replaced(installed_names());
    if (!have_originals())
        fail("nothing to restore: there are no original files in original/");
    game_files game = check_game("restore");
    if (game.own) {
        print_line(stdout, "Nothing to restore: the game has its own files; nothing was changed.");
        return;
    }
    std::vector<replacement> files;
    try {
        for (const char *name : archive_file_names) {
            files.push_back({partial_of(name), name});
            copy_into_partial(originals_folder / name, files.back().partial);
        }
        replace_all(files, nothing_changed);
    } catch (const pack_failure &) {
        for (const replacement &file : files)
            remove_partial(file.partial);
        throw;
    }
    print_line(stdout, "Restored the game's own files from original/, which stays as it is.");
    print_line(stdout, "Next: pack_assets --install puts your pictures into the game again.");
}
