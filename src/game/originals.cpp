/*
 * Copies the four archive files of the working folder into original/, checks what is there before
 * it is relied on, and sets such copies aside or takes them back. A copy is built in a folder with
 * a partial name, checked there, and then given its final name by one rename. Taking a copy back
 * goes the other way: the folder returns to its partial name and clear_partial_originals empties
 * it. What is kept is told by the disk alone, through folder names, the four files and the records
 * beside them. Failures travel as pack_failure, caught where a half-made copy has to go.
 */
#include "game/originals.h"
#include "format/file_io.h"
#include "format/failure.h"
#include "pack/output.h"
#include "format/replace.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace fs = std::filesystem;

namespace {

const fs::path partial_copy = "original.partial.copy";
const fs::path partial_old_copy = "original.partial.before-update";
// Serves twice: keep_old_originals adds "-2", "-3" and so on to find a free name, and
// earlier_originals looks for it as a prefix. Neither partial name begins with it, so an
// unfinished copy is not listed there.
const std::string old_copy = "original.before-update";
const char nothing_changed[] = "nothing was changed";

std::string originals_comment()
{
    return "The game's own files, kept here by pack_assets --install: file, size, XXH3-64 hash.";
}

// The message ends by saying that nothing was changed, so this may be called only before a first
// write; check_originals, which calls it, just reads.
[[noreturn]] void refuse(const std::string &doing, const std::string &why)
{
    fail("cannot " + doing + ": " + why + "; " + nothing_changed);
}

// Those of the four files that original/ holds as files: a link is none.
std::vector<std::string> kept_files()
{
    std::vector<std::string> present;
    for (const char *name : archive_file_names)
        if (type_of(originals_folder / name) == fs::file_type::regular)
            present.push_back(name);
    return present;
}

// The digest is taken from the copy and compared with the one checked earlier, so a file altered
// between that check and the copying fails here even when the copy matches its source.
void copy_original(const char *name, const digest &checked, byte_count &copied)
{
    fs::path copy = partial_copy / name;
    copy_into_partial(name, copy, &copied);
    keep_mode(name, copy);
    if (digest_of(copy, &copied) != checked)
        fail(std::string(name) + " changed while it was copied");
}

} // namespace

kept_originals check_originals(const std::string &doing, reporter &report)
{
    kept_originals originals;
    if (type_of(originals_folder) != fs::file_type::directory)
        return originals;
    std::vector<std::string> present = kept_files();
    bool install_recorded = type_of(last_install_record) != fs::file_type::not_found;
    bool originals_recorded = type_of(originals_record) != fs::file_type::not_found;
    // A folder that holds other things, but none of the four files and neither record, also counts
    // as nothing kept; it is keep_originals that refuses to replace it.
    if (present.empty() && !install_recorded && !originals_recorded)
        return originals;
    if (present.empty())
        refuse(doing, "original/ holds the record of an install but none of the game's own files, so they cannot be "
                      "told from an install's. Put the game's own four archive files back into original/");
    for (const char *name : archive_file_names)
        if (std::find(present.begin(), present.end(), name) == present.end())
            refuse(doing, "original/ holds " + present.front() + " but not " + name + " as a file, so the game's own "
                          "files are not all kept. Put the game's own " + name + " back into original/");
    originals.kept = true;
    originals.files = digests_in(originals_folder, &report, "Checking the game's own files in original/");
    // Kept but not recorded: the digests go back to the caller, which can hand them to
    // record_originals.
    if (!originals_recorded)
        return originals;
    // originals_recorded is true for whatever bears the record's name, while read_record accepts a
    // regular file alone, so a folder in its place is refused here and not passed over as
    // unrecorded.
    std::optional<digests> record = read_record(originals_record);
    if (!record)
        refuse(doing, display_name(originals_record) + " does not read as a record of the game's own files, so "
                      "they cannot be checked");
    for (int k = 0; k < 4; ++k)
        if (originals.files[k] != (*record)[k])
            refuse(doing, "original/" + std::string(archive_file_names[k]) + " is not the file that was kept there: it "
                          "changed since (" + display_name(originals_record) + " has its size and hash). Put the "
                          "game's own " + archive_file_names[k] + " back into original/");
    originals.recorded = true;
    return originals;
}

void keep_originals(const digests &game, reporter &report)
{
    // Each copy is written, read back and hashed: three times its size.
    byte_count copied{report, "Copying the game's own files into original/", 0};
    for (const digest &file : game)
        copied.total += 3 * std::uint64_t(file.size);
    fs::file_type there = type_of(originals_folder);
    std::error_code error;
    // is_empty gives false when the folder cannot be read, so such a folder is treated as one that
    // holds files and is left alone.
    bool empty_folder = there == fs::file_type::directory && fs::is_empty(originals_folder, error);
    bool in_place = false;
    try {
        if (there != fs::file_type::not_found && !empty_folder)
            fail(there == fs::file_type::directory ? "original/ holds other files" : "original is not a folder");
        clear_partial_originals();
        // create_directory returns false with no error set when the folder is already there. After
        // the clearing above, that means something in it was not removed, and the copy must not be
        // mixed with it.
        if (!fs::create_directory(partial_copy, error))
            fail("cannot create the folder " + display_name(partial_copy) +
                 (error ? ": " + error.message() : ": something is in its way"));
        for (int k = 0; k < 4; ++k)
            copy_original(archive_file_names[k], game[k], copied);
        // Comes after the four files because write_text_file ends by writing the folder itself to
        // the disk: the names of the copies are written through with it before the folder is
        // renamed.
        write_text_file(partial_copy / originals_record.filename(), record_text(originals_comment(), game));
        // Windows renames no folder onto another, even an empty one.
        if (empty_folder && !fs::remove(originals_folder, error))
            fail("cannot replace the empty folder original", error);
        // The name is free on the disk before it is taken.
        if (empty_folder && !sync_folder(""))
            fail(std::string("cannot write the folders to the disk: ") + std::strerror(errno));
        if (std::error_code renamed = rename_to_free_name(partial_copy, originals_folder))
            fail("cannot rename " + display_name(partial_copy) + " to original", renamed);
        // Set as soon as the rename has succeeded: from here on a failure has to move original/
        // back to its partial name, while before it there is only the partial folder to clear.
        in_place = true;
        if (!sync_folder(""))
            fail(std::string("cannot write original/ to the disk: ") + std::strerror(errno));
    } catch (const pack_failure &failure) {
        if (in_place)
            discard_kept_originals();
        clear_partial_originals();
        // An empty original/ that was there at the start is made again, so that the message below
        // holds; if it had not been removed yet, create_directory finds it and does nothing.
        if (empty_folder)
            fs::create_directory(originals_folder, error);
        fail("cannot keep the game's own files in original/ first (" + failure.reason + "); " + nothing_changed);
    }
}

// From then on check_originals refuses files that differ from these digests, so they must be those
// of what original/ holds now, as check_originals returned them.
void record_originals(const digests &files)
{
    write_text_file(originals_record, originals_text(files));
}

std::string originals_text(const digests &files)
{
    return record_text(originals_comment(), files);
}

// The four archive files are listed without a look at the disk, so this is for use once
// check_originals has found them; a record is listed only where it is a regular file.
std::vector<fs::path> files_of_originals()
{
    std::vector<fs::path> files;
    for (const char *name : archive_file_names)
        files.push_back(originals_folder / name);
    for (const fs::path &record : {originals_record, last_install_record, mods_record_path})
        if (type_of(record) == fs::file_type::regular)
            files.push_back(record);
    return files;
}

fs::path keep_old_originals(const digests &originals, reporter &report)
{
    std::vector<fs::path> files = files_of_originals();
    // Each copy is written and read back, and the four are hashed once more.
    byte_count copied{report, "Keeping original/ as it is", 0};
    for (const fs::path &file : files) {
        std::error_code error;
        copied.total += 2 * fs::file_size(file, error);
    }
    // With four files of 100 bytes and one record of 200, the total is 2 * 600 + 400 = 1600: the
    // records are copied and read back, but not hashed.
    for (const digest &file : originals)
        copied.total += std::uint64_t(file.size);
    try {
        // What a killed run left of a copy is gone: every run clears it first.
        std::error_code error;
        if (!fs::create_directory(partial_old_copy, error))
            fail("cannot create the folder " + display_name(partial_old_copy) +
                 (error ? ": " + error.message() : ": something is in its way"));
        for (const fs::path &file : files) {
            fs::path copy = partial_old_copy / file.filename();
            copy_into_partial(file, copy, &copied);
            keep_mode(file, copy);
        }
        // A copy with no record (one the player made) gets one, so that no pack writes there.
        if (std::find(files.begin(), files.end(), originals_record) == files.end())
            write_partial_text(partial_old_copy / originals_record.filename(), originals_text(originals));
        for (int k = 0; k < 4; ++k)
            if (digest_of(partial_old_copy / archive_file_names[k], &copied) != originals[k])
                fail(display_name(originals_folder / archive_file_names[k]) + " changed while it was copied");
        // The names inside the folder are written to the disk before it takes its final name, so
        // that a power cut does not leave that name on a folder lacking files.
        if (!sync_folder(partial_old_copy))
            fail("cannot write " + display_name(partial_old_copy) + " to the disk: " + std::strerror(errno));
        // The rename itself tells that a name is taken. With original.before-update and
        // original.before-update-2 there, n = 1 and n = 2 meet file_exists and n = 3 gives
        // original.before-update-3.
        for (int n = 1;; ++n) {
            fs::path kept = old_copy + (n == 1 ? "" : "-" + std::to_string(n));
            std::error_code renamed = rename_to_free_name(partial_old_copy, kept);
            if (renamed == std::errc::file_exists)
                continue;
            if (renamed)
                fail("cannot rename " + display_name(partial_old_copy) + " to " + display_name(kept), renamed);
            if (!sync_folder("")) {
                discard_old_originals(kept);
                fail("cannot write " + display_name(kept) + " to the disk: " + std::strerror(errno));
            }
            return kept;
        }
    } catch (const pack_failure &failure) {
        // original/ was only read up to here, so removing the partial copy is all there is to
        // undo.
        clear_partial_originals();
        fail("cannot keep original/ as it is first (" + failure.reason + "); " + nothing_changed);
    }
}

void discard_old_originals(const fs::path &kept)
{
    // Under its partial name the copy can be removed file by file: if the run is killed halfway,
    // the next one clears the rest instead of taking it for a kept copy. Where the rename fails,
    // nothing is removed and the copy stays whole.
    if (!rename_file(kept, partial_old_copy))
        clear_partial_originals();
    sync_folder("");
}

std::vector<fs::path> earlier_originals()
{
    std::vector<fs::path> folders;
    std::error_code error;
    for (fs::directory_iterator it(".", error), end; !error && it != end; it.increment(error)) {
        fs::path folder = it->path().filename();
        if (folder.u8string().rfind(old_copy, 0) != 0 || type_of(folder) != fs::file_type::directory)
            continue;
        if (std::all_of(std::begin(archive_file_names), std::end(archive_file_names),
                        [&](const char *name) { return type_of(folder / name) == fs::file_type::regular; }))
            folders.push_back(folder);
    }
    // The loop ends on an error too, and a list cut short must not pass for all the copies there
    // are.
    if (error)
        fail("cannot read the game's folder", error);
    // Paths compare as text, so original.before-update-10 comes before original.before-update-2:
    // from the tenth copy on, this is not the order of their numbers.
    std::sort(folders.begin(), folders.end());
    return folders;
}

void discard_kept_originals()
{
    if (!rename_file(originals_folder, partial_copy))
        clear_partial_originals();
    sync_folder("");
}

bool holds_kept_originals(const fs::path &folder)
{
    std::error_code error;
    // equivalent compares what the paths lead to, not their spelling, so a link to original/ or a
    // longer path to it is recognized. Where one of the two does not exist it gives false.
    for (const fs::path &kept : {originals_folder, partial_copy, partial_old_copy})
        if (fs::equivalent(folder, kept, error))
            return true;
    // A record that cannot even be looked at (a folder not to be entered) is not taken
    // for one: writing there fails on its own, with its reason.
    auto is_there = [](const fs::path &path) {
        fs::file_type type = type_of(path);
        return type != fs::file_type::not_found && type != fs::file_type::none;
    };
    return is_there(folder / originals_record.filename()) || is_there(folder / last_install_record.filename());
}

void clear_partial_originals()
{
    for (const fs::path &copy : {partial_copy, partial_old_copy}) {
        if (type_of(copy) != fs::file_type::directory)
            continue;
        // These names must cover whatever files_of_originals lists. A file copied but not named
        // here would keep the folder from being removed, and the next copy would then fail to
        // create it.
        for (const char *name : archive_file_names)
            remove_if_file(copy / name);
        for (const fs::path &record : {originals_record, last_install_record, mods_record_path}) {
            remove_if_file(copy / record.filename());
            // write_text_file works through a partial name, so a run killed inside it can leave
            // originals.partial.txt next to the copies.
            remove_if_file(copy / partial_of(record).filename());
        }
        std::error_code error;
        fs::remove(copy, error); // only when empty: what else is there is someone's
    }
}
