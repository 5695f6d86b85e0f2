/*
 * Hashes the four archive files and turns their sizes and hashes into small text records and back.
 * digest_of serves digests_in, whose result goes through record_text to write_text_file;
 * read_record and parse_record bring it back for comparison. All of them rely on the order of
 * archive_file_names: index k means the same file in a digests array and in the lines of a record.
 */
#include "game/records.h"
#include "format/file_io.h"
#include "format/output_names.h"
#include "format/failure.h"
#include "format/input.h"
#include "pack/output.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstring>
#include <memory>
#include <sstream>

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace fs = std::filesystem;

// Has to stay above the three paths built from it: objects at namespace scope in one source file
// are initialized in the order of their definitions.
const fs::path originals_folder = "original";
const fs::path originals_record = originals_folder / "originals.txt";
const fs::path last_install_record = originals_folder / "last-install.txt";
const fs::path mods_record_path = originals_folder / "installed-mods.txt";

fs::path partial_of(const fs::path &path)
{
    return fs::u8path(name_partial(path.u8string()).partial_name);
}

digest digest_of(const fs::path &path, byte_count *progress)
{
    // The empty digest has size -1, which equals that of no real file, so callers can compare
    // digests without asking first whether the file exists.
    if (type_of(path) == fs::file_type::not_found)
        return {};
    input_file file(path);
    XXH3_state_t state;
    XXH3_64bits_reset(&state);
    std::unique_ptr<unsigned char[]> block(new unsigned char[1 << 20]);
    while (std::size_t got = file.read_some(block.get(), 1 << 20)) {
        XXH3_64bits_update(&state, block.get(), got);
        if (progress)
            progress->add(got);
    }
    return {file.size(), XXH3_64bits_digest(&state)};
}

digests digests_in(const fs::path &folder, reporter *report, const std::string &step)
{
    quiet_reporter quiet;
    byte_count hashed{report ? *report : quiet, step, 0};
    for (const char *name : archive_file_names) {
        std::error_code error;
        std::uintmax_t size = fs::file_size(folder / name, error);
        hashed.total += error ? 0 : size;
    }
    digests result;
    for (int k = 0; k < 4; ++k)
        result[k] = digest_of(folder / archive_file_names[k], &hashed);
    return result;
}

// The comment must be a single line, as parse_record would reject a second one that lacks the '#'.
// An absent file is written with size -1, which parse_record refuses as well, so a readable record
// needs four files that are present.
std::string record_text(const std::string &comment, const digests &files)
{
    std::string text = "# " + comment + "\n";
    for (int k = 0; k < 4; ++k) {
        char line[128];
        std::snprintf(line, sizeof line, "%s %" PRId64 " %016" PRIx64 "\n", archive_file_names[k], files[k].size,
                      files[k].hash);
        text += line;
    }
    return text;
}

// The wording matters beyond the reader: rebuilt_record in transaction.cpp makes this text again
// and compares its size and hash with the journal's, so a changed sentence no longer matches a
// journal written with the old one.
std::string last_install_text(const digests &installed)
{
    return record_text("What the last pack_assets --install put into the game: file, size, XXH3-64 hash.", installed);
}

std::optional<digests> parse_record(const std::string &text)
{
    std::istringstream lines(text);
    std::string line;
    digests files;
    int found = 0;
    while (std::getline(lines, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        std::string name, hash, more;
        std::int64_t size = -1;
        // found >= 4 is tested before archive_file_names[found] is read, so a fifth line is
        // refused without an index past the end. Sixteen hex digits always fit 64 bits: "gx00.idx
        // 120 00000000000000ff" as the first line gives size 120 and hash 255.
        if (!(fields >> name >> size >> hash) || fields >> more || found >= 4 || name != archive_file_names[found] ||
            size < 0 || hash.size() != 16 || hash.find_first_not_of("0123456789abcdef") != std::string::npos)
            return std::nullopt;
        files[found++] = {size, std::strtoull(hash.c_str(), nullptr, 16)};
    }
    return found == 4 ? std::optional<digests>(files) : std::nullopt;
}

std::optional<digests> read_record(const fs::path &path)
{
    if (type_of(path) != fs::file_type::regular)
        return std::nullopt;
    input_file file(path);
    std::string text(std::size_t(std::min<std::int64_t>(file.size(), 1 << 16)), '\0');
    file.read_exactly(reinterpret_cast<unsigned char *>(text.data()), text.size());
    return parse_record(text);
}

void write_partial_text(const fs::path &partial, const std::string &text)
{
    remove_if_file(partial); // what a killed run left
    std::FILE *file = open_file(partial, "wb");
    bool written = file && std::fwrite(text.data(), 1, text.size(), file) == text.size() && flush_to_disk(file);
    // Saved at once, since fclose and remove_if_file may change errno. A failing fclose counts as
    // a failed write and brings its own error.
    int error = errno;
    if (file && std::fclose(file) != 0)
        written = false, error = errno;
    if (!written) {
        remove_if_file(partial);
        fail("cannot write " + display_name(partial) + ": " + std::strerror(error));
    }
}

void write_text_file(const fs::path &path, const std::string &text)
{
    fs::path partial = partial_of(path);
    write_partial_text(partial, text);
    if (std::error_code renamed = rename_file(partial, path)) {
        remove_if_file(partial);
        fail("cannot rename " + display_name(partial) + " to " + display_name(path), renamed);
    }
    // A failure here comes after the rename, so the new text already stands under path; a caller
    // that cannot leave it there removes it, as replace_game_files does with the journal.
    if (!sync_folder(path.parent_path()))
        fail("cannot write " + display_name(path) + " to the disk: " + std::strerror(errno));
}

void remove_if_file(const fs::path &path)
{
    fs::file_type type = type_of(path);
    if (type != fs::file_type::directory && type != fs::file_type::not_found)
        remove_file(path);
}

void keep_mode(const fs::path &of, const fs::path &onto)
{
    std::error_code error;
    fs::perms mode = fs::status(of, error).permissions();
    if (!error)
        fs::permissions(onto, mode, error);
}
