/*
 * Tells the player's edits from other pictures by comparing hashes: the entry a file makes is set
 * against the game's entry of its number, then those mods put there, then those of earlier
 * versions of the game. is_own_edit holds that rule; the searches run it over bmp/ and then png/
 * with one shared progress count. unpack_pictures uses it to find what an unpack would replace,
 * asks, copies those files aside, and only then runs the unpacker. The caller hands one
 * earlier_versions through all the calls of a search, so that its archives are opened once at
 * most.
 */
#include "game/edits.h"
#include "format/failure.h"
#include "format/file_io.h"
#include "format/output_names.h"
#include "format/process.h"
#include "format/replace.h"
#include "game/mods.h"
#include "game/originals.h"
#include "game/records.h"
#include "pack/bmp_writer.h"

#include <cerrno>
#include <cstring>

namespace fs = std::filesystem;

namespace {

const char nothing_changed[] = "nothing was changed";

// The base the other functions compare with; it is empty where the game has no entry of this
// number.
std::optional<std::uint64_t> entry_of(game_entries &game, mod_archive archive, std::uint64_t number)
{
    return archive == mod_archive::gx00 ? game.image_hash(number) : game.png_hash(number);
}

// The files of one folder that are edits of the player's against these entries; with
// only_entries, only those of numbers the game has an entry of.
std::vector<numbered_file> edits_among(const std::vector<numbered_file> &files, mod_archive archive,
                                       game_entries &game, const mods_record &history, earlier_versions &earlier,
                                       bool only_entries, byte_count &progress)
{
    std::vector<numbered_file> edits;
    for (const numbered_file &file : files) {
        std::optional<std::uint64_t> base = entry_of(game, archive, file.number);
        // The test for a base comes first, so with only_entries a file without one is not even
        // read. A file that cannot be read is not caught here: its failure ends the whole search,
        // unlike in leave_out_in.
        if ((!only_entries || base) &&
            is_own_edit(entry_hash_of_file(file, archive), base, archive, file, history, earlier))
            edits.push_back(file);
        progress.add(1);
    }
    return edits;
}

players_edits edits_against(const picture_files &pictures, game_entries &game, const mods_record &history,
                            earlier_versions &earlier, bool only_entries, reporter &report)
{
    byte_count progress{report, "Looking for your edits", pictures.bmp.size() + pictures.png.size()};
    // Both calls add to the same count, and a braced list is evaluated left to right: with 3 files
    // in bmp/ and 2 in png/, the first call reports 1 to 3 of 5 and the second 4 and 5.
    return {edits_among(pictures.bmp, mod_archive::gx00, game, history, earlier, only_entries, progress),
            edits_among(pictures.png, mod_archive::pnglib, game, history, earlier, only_entries, progress)};
}

// The entry a file makes, or none where it cannot be read.
std::optional<std::uint64_t> entry_if_read(const numbered_file &file, mod_archive archive)
{
    try {
        return entry_hash_of_file(file, archive);
    } catch (const pack_failure &) {
        return std::nullopt;
    }
}

// Takes the pictures of the game before its update out of the files of one folder.
void leave_out_in(std::vector<numbered_file> &files, mod_archive archive, game_entries &game,
                  earlier_versions &earlier, std::vector<std::string> &left_out, byte_count &progress)
{
    // Files that stay are moved into kept, and the list is replaced only at the end. A failure on
    // the way leaves moved-out elements in files, so the caller must then give the list up.
    std::vector<numbered_file> kept;
    for (numbered_file &file : files) {
        std::optional<std::uint64_t> entry = entry_if_read(file, archive);
        if (entry && is_of_earlier_version(*entry, entry_of(game, archive, file.number), archive, file.number, earlier))
            left_out.push_back(display_name(file.path()));
        else
            kept.push_back(std::move(file));
        progress.add(1);
    }
    files = std::move(kept);
}

// A folder for the edits an unpack would replace, of a name that is free.
fs::path free_folder(const std::string &name)
{
    fs::path folder = fs::u8path(name);
    // Anything under the name counts as taken, a file as well as a folder: the second try is "name
    // (2)", the third "name (3)".
    for (int n = 2; type_of(folder) != fs::file_type::not_found; ++n)
        folder = fs::u8path(name + " (" + std::to_string(n) + ")");
    return folder;
}

void make_folder(const fs::path &folder)
{
    std::error_code error;
    // create_directories can return false without setting an error; that fails too, and the
    // message then carries no reason from the system.
    if (type_of(folder) != fs::file_type::directory && !fs::create_directories(folder, error))
        fail("cannot create the folder " + display_name(folder) + (error ? ": " + error.message() : ""));
}

// Copies the edits into a folder of their own, each checked, and names it.
fs::path keep_edits(const players_edits &edits)
{
    fs::path kept = free_folder("edits before unpacking");
    for (const auto *files : {&edits.bmp, &edits.png})
        for (const numbered_file &file : *files) {
            // The folder of each file is kept below the new one, so bmp/00007.bmp and
            // png/00007.png cannot collide.
            make_folder(kept / file.folder);
            copy_checked(file.path(), kept / file.path());
        }
    // The new folder's own name is an entry of the working folder, so that is the one synced,
    // before the unpacker may replace the edits.
    if (!sync_folder(""))
        fail(std::string("cannot write ") + display_name(kept) + " to the disk: " + std::strerror(errno));
    return kept;
}

// Counts every entry directly in the folder. A missing folder gives 0 and an error ends the count
// early, which is enough for showing progress.
std::size_t files_in(const char *folder)
{
    std::size_t count = 0;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        ++count;
    return count;
}

} // namespace

earlier_versions::earlier_versions() : folders_(earlier_originals()) {}

bool earlier_versions::had(mod_archive archive, std::uint64_t number, std::uint64_t entry)
{
    // The first call opens the archives of all the folders; later calls find them in opened_.
    if (opened_.empty())
        for (const fs::path &folder : folders_)
            opened_.emplace_back(folder);
    for (game_entries &version : opened_)
        if (entry_of(version, archive, number) == entry)
            return true;
    return false;
}

// An empty base differs from any entry, so a picture whose number the game no longer has can still
// be an earlier version's. Where base equals entry the answer is false without opening the earlier
// archives.
bool is_of_earlier_version(std::uint64_t entry, std::optional<std::uint64_t> base, mod_archive archive,
                           std::uint64_t number, earlier_versions &earlier)
{
    return base != entry && earlier.had(archive, number, entry);
}

bool is_own_edit(std::uint64_t entry, std::optional<std::uint64_t> base, mod_archive archive,
                 const numbered_file &file, const mods_record &history, earlier_versions &earlier)
{
    if (base && *base == entry)
        return false;
    // The bound comes before the narrowing to int: without it, number 4294967303 (2^32 + 7) would
    // typically become 7 and be looked up as picture 7.
    auto put = file.number <= std::uint64_t(mod_limits::last_number)
                   ? history.put.find({archive, int(file.number)})
                   : history.put.end();
    // The record holds a set of entries for each picture, so a match with any of them rules the
    // file out as an edit.
    if (put != history.put.end() && put->second.count(entry))
        return false;
    return !is_of_earlier_version(entry, base, archive, file.number, earlier);
}

void leave_out_earlier_versions(picture_files &pictures, game_entries &game, earlier_versions &earlier,
                                std::vector<std::string> &left_out, reporter &report)
{
    // Without earlier versions there is nothing to match, so no file is hashed and no progress is
    // shown.
    if (!earlier.any())
        return;
    byte_count progress{report, "Looking for pictures of the game before its update",
                        pictures.bmp.size() + pictures.png.size()};
    leave_out_in(pictures.bmp, mod_archive::gx00, game, earlier, left_out, progress);
    leave_out_in(pictures.png, mod_archive::pnglib, game, earlier, left_out, progress);
}

players_edits find_players_edits(const picture_files &pictures, game_entries &game, const mods_record &history,
                                 earlier_versions &earlier, reporter &report)
{
    return edits_against(pictures, game, history, earlier, false, report);
}

fs::path picture_to_edit(mod_archive archive, std::uint64_t number, game_entries &game)
{
    const char *folder = archive == mod_archive::gx00 ? "bmp" : "png";
    fs::path file = fs::u8path(name_output(folder, number, folder).final_name);
    // Whatever already has the name is returned untouched, so an edit begun earlier is never
    // overwritten.
    if (type_of(file) != fs::file_type::not_found)
        return file;
    std::vector<unsigned char> bytes;
    if (archive == mod_archive::gx00) {
        std::optional<picture> p = game.image_of(number);
        if (!p)
            fail("the game has no picture " + display_name(file.parent_path() / file.stem()));
        bytes = bmp_file_of(*p);
    } else {
        std::optional<std::vector<unsigned char>> png = game.png_of(number);
        if (!png)
            fail("the game has no picture " + display_name(file.parent_path() / file.stem()));
        bytes = std::move(*png);
    }
    // Made only once the picture is found, so a number the game lacks leaves no new folder behind.
    make_folder(folder);
    write_text_file(file, std::string(bytes.begin(), bytes.end()));
    return file;
}

void unpack_pictures(const fs::path &unpacker, reporter &report)
{
    // What unpacking writes is the pictures of the game's files as they are now: files of
    // bmp/ and png/ that differ from those, and that no mod put there nor are the game's of
    // before its update, are lost to it.
    mods_record history = read_mods_record("unpack");
    picture_files pictures = scan_picture_folders();
    std::optional<players_edits> at_risk;
    std::uint64_t total;
    {
        // The block ends the game's and the earlier versions' archive objects before the question
        // and the unpacker; at_risk and total outlive it.
        game_entries game("");
        earlier_versions earlier;
        // Passes true for only_entries: unpacking does not write to numbers the game has no entry
        // of, so files there are not at risk.
        at_risk = edits_against(pictures, game, history, earlier, true, report);
        total = game.image_count() + game.png_count();
    }
    std::size_t count = at_risk->bmp.size() + at_risk->png.size();
    std::optional<fs::path> kept;
    if (count > 0) {
        std::string these = std::to_string(count) + (count == 1 ? " picture of yours" : " pictures of yours");
        // A reporter that answers no, as quiet_reporter does, stops the unpack here whenever there
        // are edits at risk.
        if (!report.ask({"Unpacking writes every picture of the game into bmp/ and png/ again: " + these +
                         " there would be replaced.", "They are kept first, copied into a folder of their own."},
                        "Keep them and unpack?"))
            fail("nothing was unpacked: " + these + " would have been replaced; " + nothing_changed);
        // A copy that fails throws from here, before the unpacker has started, so the edits still
        // lie in their folders.
        kept = keep_edits(*at_risk);
    }
    make_folder("bmp");
    make_folder("png");
    int status = run_and_wait(unpacker, {}, [&] {
        // Files there from before count too, so unpacking again over full folders starts near the
        // total instead of at 0.
        report.progress("Unpacking the game's pictures", files_in("bmp") + files_in("png"), total);
    });
    // A negative status means the program did not run, with the reason in errno; a positive one is
    // reported as its own failure. Copies kept before stay in either case.
    if (status != 0)
        fail("cannot unpack: " + display_name(unpacker) +
             (status < 0 ? " did not run (" + std::string(std::strerror(errno)) + ")" : " failed"));
    report.say("Unpacked the game's pictures into bmp/ and png/.");
    if (kept)
        report.say("Your edited pictures are kept in " + display_name(*kept) + "/.");
}
