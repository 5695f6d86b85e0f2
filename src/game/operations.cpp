/*
 * Runs the program's operations in the working directory, most of them through in_the_game_folder,
 * which takes the lock, finishes an interrupted run and only then calls the work. Results come
 * back to the caller unchanged, and a failure is reworded only if that recovery changed files. The
 * plain questions at the end, and the check of a mod's options, take no lock and recover nothing.
 */
#include "game/operations.h"
#include "format/failure.h"
#include "format/folder_lock.h"
#include "format/file_io.h"
#include "game/install.h"
#include "game/mods.h"
#include "game/records.h"
#include "game/originals.h"
#include "game/transaction.h"
#include "pack/packing.h"
#include "pack/summary.h"

#include <string>

namespace fs = std::filesystem;

namespace {

std::string layout_of(const packed_archives &packed)
{
    return packed.images_on_template && packed.pngs_on_template ? "keeping the layout of the game's archives"
           : packed.images_on_template                          ? "keeping the layout of the game's image archive"
           : packed.pngs_on_template                            ? "keeping the layout of the game's PNG library"
                                                                : "in a fresh layout";
}

// Packs bmp/ and png/ into the output folder. The folder is checked against the kept originals
// before an output is opened on it, and the packed files are put in place only by commit, after
// pack_pictures has succeeded.
packed_archives pack(const pack_options &options, reporter &report)
{
    if (holds_kept_originals(options.output_folder))
        fail("will not write into " + display_name(options.output_folder) +
             ": it holds the game's own files that pack_assets --install keeps; name another folder");
    picture_files pictures = find_pictures(report);
    original_archive image_archive, png_library;
    // Each archive is decided for itself: one may keep the game's layout while the other is laid
    // out anew. With fresh set, the game's archives are not even opened, and pack_pictures gets
    // null for both.
    bool images_on_template = !options.fresh && open_original("gx00.idx", "gx00.dat", image_archive);
    bool pngs_on_template = !options.fresh && open_original("pnglib.idx", "pnglib.dat", png_library);
    archive_output output(options.output_folder);
    packed_archives packed = pack_pictures(pictures, images_on_template ? &image_archive : nullptr,
                                           pngs_on_template ? &png_library : nullptr, output, report);
    std::vector<std::string> backups = output.commit(report);

    pack_summary summary = summary_of(packed, output);
    summary.heading = "Packed into " + display_name(options.output_folder) + ", " + layout_of(packed) + ":";
    summary.backups = backups;
    // The install is suggested only when both archives kept the game's layout.
    if (packed.images_on_template && packed.pngs_on_template)
        summary.next_step = "Next: pack_assets --install puts them into the game, its own files kept first.";
    say_summary(summary, report);
    return packed;
}

// A failure after the recovery of an interrupted run changed files says what is true.
std::string after_recovery(std::string reason)
{
    const std::string nothing = "nothing was changed";
    // The last occurrence is the one replaced, as the phrase closes a message: "...; nothing was
    // changed" becomes "...; nothing else was changed". A reason without it is returned as it is.
    std::size_t at = reason.rfind(nothing);
    return at == std::string::npos ? reason : reason.replace(at, nothing.size(), "nothing else was changed");
}

// Runs work in the game's folder: one run at a time there (a pack only reads it, and
// goes unlocked where no lock can be had), and what a killed run left set right first.
template <typename operation> auto in_the_game_folder(bool only_read, reporter &report, const operation &work)
{
    // Declared outside the try, so the lock lasts until the work has returned or its failure has
    // been reworded.
    folder_lock here;
    bool locked = lock_folder(here, ".", only_read);
    // This comes before the work, which must not read or write files a killed run left half done.
    // It is outside the try, so a failure of the recovery itself keeps its own words.
    bool recovered = finish_interrupted_run(locked, report);
    try {
        return work();
    } catch (pack_failure &failure) {
        // The failure is caught by reference and rethrown with a bare throw, so the changed reason
        // is what the caller sees. Exceptions of other types pass through untouched.
        if (recovered)
            failure.reason = after_recovery(failure.reason);
        throw;
    }
}

} // namespace

packed_archives pack_into_folder(const pack_options &options, reporter &report)
{
    // The one operation that passes true for only_read, and so may run without a lock.
    return in_the_game_folder(true, report, [&] { return pack(options, report); });
}

bool install_into_game(reporter &report, bool ask_first)
{
    return in_the_game_folder(false, report, [&] { return install(report, ask_first); });
}

bool restore_game(reporter &report)
{
    return in_the_game_folder(false, report, [&] { return restore(report); });
}

bool take_updated_game_files(reporter &report)
{
    return in_the_game_folder(false, report, [&] { return take_updated_files(report); });
}

void list_game_mods(reporter &report)
{
    in_the_game_folder(false, report, [&] { show_mods(report); });
}

mods_listing read_game_mods(reporter &report)
{
    return in_the_game_folder(false, report, [&] { return read_mods_listing(report); });
}

fs::path make_mod_zip(const mod_options &options, reporter &report)
{
    return in_the_game_folder(false, report, [&] { return make_mod(options, report); });
}

void add_mods_to_game(const std::vector<fs::path> &zips, bool ask_first, reporter &report)
{
    // Checked before in_the_game_folder, so that a folder that is not the game's is neither locked
    // nor searched for an interrupted run. The error code keeps current_path from throwing while
    // the message is put together.
    std::error_code error;
    if (!in_game_folder())
        fail("cannot add the " + std::string(zips.size() == 1 ? "mod" : "mods") + ": " +
             display_name(fs::current_path(error)) + " is no game's folder (gx00.idx, gx00.dat, pnglib.idx and pnglib.dat are not there); put "
             "pack_assets.exe into the game's folder; nothing was changed");
    in_the_game_folder(false, report, [&] { add_mods(zips, ask_first, report); });
}

players_edits read_players_edits(reporter &report)
{
    return in_the_game_folder(false, report, [&] {
        // The originals are checked first because originals.kept decides where the game's entries
        // are read from. After an install the archives in the game may hold mods' pictures, and
        // comparing with those would misjudge what the player edited. The history serves the same
        // end: it tells pictures that mods put there from the player's own.
        kept_originals originals = check_originals("look for your edits", report);
        mods_record history = read_mods_record("look for your edits");
        game_entries game(originals.kept ? originals_folder : fs::path());
        earlier_versions earlier;
        return find_players_edits(scan_picture_folders(), game, history, earlier, report);
    });
}

fs::path write_picture_to_edit(mod_archive archive, std::uint64_t number, reporter &report)
{
    return in_the_game_folder(false, report, [&] {
        // As for the edits, the picture is taken from the kept originals where there are any, so
        // that the player does not start from a mod's picture.
        kept_originals originals = check_originals("write the picture", report);
        game_entries game(originals.kept ? originals_folder : fs::path());
        return picture_to_edit(archive, number, game);
    });
}

void unpack_game_pictures(const fs::path &unpacker, reporter &report)
{
    in_the_game_folder(false, report, [&] { unpack_pictures(unpacker, report); });
}

void set_mod_order(const std::vector<ordered_mod> &mods, reporter &report)
{
    // The present order is read inside the lambda, so reading and writing it happen under one
    // lock.
    in_the_game_folder(false, report, [&] { write_mod_order(read_mod_order(), mods); });
}

void take_mod_out(const std::string &name, reporter &report)
{
    in_the_game_folder(false, report, [&] { take_out_of_mods(name, report); });
}

std::string check_mod_options(const mod_options &options)
{
    return mod_options_problem(options);
}

bool has_mods_or_an_install()
{
    if (!in_game_folder())
        return false;
    if (has_mods_folder())
        return true;
    // Without mods/, the files must still match the record of the last install; if they have
    // changed since, the answer is false. The digests are worked out only when there is a record
    // to compare them with.
    std::optional<digests> installed = read_record(last_install_record);
    return installed && digests_in("") == *installed;
}

bool in_game_folder()
{
    // With an error code, a file that cannot be examined counts as missing instead of throwing.
    // One missing file is enough for false.
    std::error_code error;
    for (const char *name : archive_file_names)
        if (!fs::is_regular_file(name, error))
            return false;
    return true;
}
