#include "game/transaction.h"
#include "format/file_io.h"
#include "game/journal.h"
#include "game/mods.h"
#include "game/originals.h"
#include "pack/console.h"
#include "pack/failure.h"
#include "pack/input.h"
#include "pack/output.h"
#include "pack/replace.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

namespace fs = std::filesystem;

namespace {

const fs::path journal_path = "pack_assets.journal";
const char nothing_changed[] = "nothing was changed";

// Where a file waits while the new one takes its name.
fs::path aside_of(const fs::path &final)
{
    fs::path old = final;
    old += ".old";
    return partial_of(old);
}

[[noreturn]] void fail_damaged_journal()
{
    fail(display_name(journal_path) + " does not read as the journal of a run of pack_assets, so what that run "
         "left cannot be told; nothing was changed");
}

// The journal, or nothing where there is none. One that does not read as written here is
// a failure: nothing is renamed on its word.
std::optional<journal> read_journal()
{
    if (type_of(journal_path) == fs::file_type::not_found)
        return std::nullopt;
    if (type_of(journal_path) != fs::file_type::regular)
        fail_damaged_journal();
    input_file file(journal_path);
    if (file.size() > largest_journal)
        fail_damaged_journal();
    std::string text(std::size_t(file.size()), '\0');
    file.read_exactly(reinterpret_cast<unsigned char *>(text.data()), text.size());
    std::optional<journal> run = parse_journal(text);
    if (!run)
        fail_damaged_journal();
    return run;
}

// Writes the folders that hold the files through to the disk, so that their renames
// last; false when that fails, with errno set.
bool sync_folders(const std::vector<file_change> &changes)
{
    for (const file_change &change : changes)
        if (!sync_folder(change.final.parent_path()))
            return false;
    return sync_folder("");
}

// The journal goes last. Where it cannot, the next run reads it again, finds its run
// finished or undone, and removes it; so it does where a power cut brings it back, which
// is why its removal need not wait for the disk.
void remove_journal()
{
    if (type_of(journal_path) == fs::file_type::not_found)
        return;
    if (std::error_code error = remove_file(journal_path))
        warn("cannot remove " + display_name(journal_path) + " (" + error.message() +
             "); the next run of pack_assets removes it");
}

// Puts one file back as it was before a run that did not reach its commit, from what is
// on the disk: its file aside goes back onto its name where the name is free or holds the
// run's new file, never over a file someone else put there; a new file where there was
// none before is removed. change is null for a file the journal does not name. Returns
// what could not be done, as "; ...".
std::string put_back(const fs::path &final, const file_change *change)
{
    fs::path aside = aside_of(final);
    bool new_one_there = change && type_of(final) == fs::file_type::regular && digest_of(final) == change->after;
    if (type_of(aside) == fs::file_type::regular) {
        std::error_code error = new_one_there ? rename_file(aside, final) : rename_to_free_name(aside, final);
        if (error == std::errc::file_exists)
            return "; " + display_name(final) + " is not what pack_assets put there (was the game updated?): the file "
                   "it had before is " + display_name(aside) + "; move that away and run pack_assets again to go on";
        if (error)
            return "; " + display_name(final) + " could not be put back (" + replace_reason(error) + "): it is " +
                   display_name(aside);
    } else if (new_one_there && !change->before.present()) {
        if (std::error_code error = remove_file(final))
            return "; " + display_name(final) + ", which was not there before, could not be removed (" +
                   replace_reason(error) + ")";
    }
    return "";
}

// Puts back every file of a run that did not reach its commit, and removes the new files'
// partial names. Returns what could not be done.
std::string undo(const std::vector<file_change> &changes)
{
    std::string trouble;
    for (const fs::path &final : replaceable_files()) {
        auto change = std::find_if(changes.begin(), changes.end(), [&](const file_change &c) { return c.final == final; });
        try {
            trouble += put_back(final, change == changes.end() ? nullptr : &*change);
        } catch (const pack_failure &failure) {
            trouble += "; " + failure.reason;
        }
        remove_if_file(partial_of(final));
    }
    if (!sync_folders(changes))
        trouble += std::string("; the renames in the game's folder could not be written to the disk: ") +
                   std::strerror(errno);
    return trouble;
}

// Past the commit: the files aside go, then the journal. What cannot be done now is said,
// and done by the next run, which finds the journal still there.
void finish(const std::vector<file_change> &changes)
{
    const std::string later = "; the next run of pack_assets removes it";
    bool removed = true;
    for (const file_change &change : changes) {
        fs::path aside = aside_of(change.final);
        if (type_of(aside) == fs::file_type::not_found)
            continue;
        if (std::error_code error = remove_file(aside))
            removed = false, warn("cannot remove " + display_name(aside) + " (" + error.message() + ")" + later);
    }
    if (!removed)
        return;
    if (!sync_folders(changes))
        return warn("the files aside are removed, but the disk did not confirm it (" +
                    std::string(std::strerror(errno)) + "); the next run of pack_assets removes " +
                    display_name(journal_path));
    remove_journal();
}

// Moves each file aside, checking it is what was checked before; then renames each new
// file onto its name, which must be free: a file that took it meanwhile is not written
// over.
void swap_in(const std::vector<file_change> &changes, const std::string &doing)
{
    const std::string changed = " changed while pack_assets worked (was the game updated?)";
    for (const file_change &change : changes) {
        if (!change.before.present())
            continue;
        fs::path aside = aside_of(change.final);
        if (type_of(aside) != fs::file_type::not_found)
            fail("cannot move " + display_name(change.final) + " aside: " + display_name(aside) + " is in the way");
        if (std::error_code error = rename_to_free_name(change.final, aside))
            fail("cannot replace " + display_name(change.final) + ": " + replace_reason(error));
        if (digest_of(aside) != change.before)
            fail("cannot " + doing + ": " + display_name(change.final) + changed);
    }
    for (const file_change &change : changes) {
        std::error_code error = rename_to_free_name(partial_of(change.final), change.final);
        if (error == std::errc::file_exists)
            fail("cannot " + doing + ": " + display_name(change.final) + changed);
        if (error)
            fail("cannot rename " + display_name(partial_of(change.final)) + " to " + display_name(change.final) +
                 ": " + replace_reason(error));
    }
    if (!sync_folders(changes))
        fail("cannot " + doing + ": cannot write the renames in the game's folder to the disk: " +
             std::strerror(errno));
}

// The commit: the journal says so. Until its new text takes its name the run is undone by
// a failure; from then on it is finished, here or by the next run.
void commit(journal run)
{
    run.committed = true;
    write_partial_text(partial_of(journal_path), journal_text(run));
    if (std::error_code error = rename_file(partial_of(journal_path), journal_path)) {
        remove_if_file(partial_of(journal_path));
        fail("cannot rename " + display_name(partial_of(journal_path)) + " to " + display_name(journal_path), error);
    }
}

} // namespace

void replace_game_files(const std::vector<file_change> &changes, const std::string &doing,
                        const std::function<void()> &take_back)
{
    const journal run{doing, false, changes};
    try {
        write_text_file(journal_path, journal_text(run));
    } catch (const pack_failure &failure) {
        remove_journal();
        undo(changes); // nothing was moved yet: this removes the new files
        take_back();
        fail("cannot " + doing + ": " + failure.reason + "; " + nothing_changed);
    }
    try {
        swap_in(changes, doing);
        commit(run);
    } catch (const pack_failure &failure) {
        std::string trouble = undo(changes);
        if (!trouble.empty())
            fail(failure.reason + trouble + "; pack_assets tries again to put them back when it runs next");
        remove_journal();
        take_back();
        fail(failure.reason + "; " + nothing_changed);
    }
    // Past the commit: what the disk does not confirm is finished by the next run.
    if (!sync_folder(""))
        return warn("the new files are in place, but the disk did not confirm it (" +
                    std::string(std::strerror(errno)) + "); the next run of pack_assets removes what is left");
    finish(changes);
}

bool finish_interrupted_run(bool locked)
{
    if (!locked) {
        if (type_of(journal_path) != fs::file_type::not_found)
            fail("cannot lock this folder, where " + display_name(journal_path) + " tells of an interrupted run that "
                 "only a run holding the folder may set right; nothing was changed");
        return false;
    }
    clear_partial_originals();
    clear_staged_pictures();
    remove_if_file(partial_of(journal_path)); // a journal is only ever read whole
    std::optional<journal> run = read_journal();
    if (!run) {
        for (const fs::path &file : replaceable_files()) {
            remove_if_file(partial_of(file));
            // An earlier version kept no journal: a file it left aside goes back where its
            // name is free, and stays where it is not.
            if (type_of(aside_of(file)) == fs::file_type::regular)
                rename_to_free_name(aside_of(file), file);
        }
        return false;
    }
    if (run->committed) {
        finish(run->changes);
        print_line(stdout, "An interrupted pack_assets --" + run->doing + " was finished: the game has the files it " +
                               "put in place.");
        return true;
    }
    std::string trouble = undo(run->changes);
    if (!trouble.empty())
        fail("cannot undo an interrupted pack_assets --" + run->doing + trouble + "; nothing else was changed");
    remove_journal();
    print_line(stdout, "An interrupted pack_assets --" + run->doing + " was undone: the game has the files it had " +
                           "before.");
    return true;
}
