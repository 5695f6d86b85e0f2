#include "game/transaction.h"
#include "format/file_io.h"
#include "game/journal.h"
#include "game/mods.h"
#include "game/mods_record.h"
#include "game/originals.h"
#include "game/records.h"
#include "format/failure.h"
#include "pack/game_entries.h"
#include "format/input.h"
#include "pack/output.h"
#include "format/replace.h"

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
    for (const file_change &change : changes) {
        const fs::path folder = change.final.parent_path();
        // A folder moved away since (original/) holds no rename to last.
        if (!folder.empty() && type_of(folder) == fs::file_type::not_found)
            continue;
        if (!sync_folder(folder))
            return false;
    }
    return sync_folder("");
}

std::string sync_trouble(const std::vector<file_change> &changes)
{
    if (sync_folders(changes))
        return "";
    return std::string("; the renames in the game's folder could not be written to the disk: ") + std::strerror(errno);
}

// The journal goes last. Where it cannot, the next run reads it again, finds its run
// finished or undone, and removes it; so it does where a power cut brings it back, which
// is why its removal need not wait for the disk.
void remove_journal(reporter &report)
{
    if (type_of(journal_path) == fs::file_type::not_found)
        return;
    if (std::error_code error = remove_file(journal_path))
        report.warn("cannot remove " + display_name(journal_path) + " (" + error.message() +
             "); the next run of pack_assets removes it");
}

// What a file's name, its place aside or its partial name holds, told by size and hash
// against what the journal says was there before the run and what the run puts there.
enum class holds { nothing, before, after, other };

holds what_is_at(const fs::path &path, const file_change &change, bool before_first)
{
    fs::file_type type = type_of(path);
    if (type == fs::file_type::not_found)
        return holds::nothing;
    if (type != fs::file_type::regular)
        return holds::other;
    digest bytes = digest_of(path);
    // A file the run left as it was is both; the name tells it by its before first.
    if (before_first && bytes == change.before)
        return holds::before;
    if (bytes == change.after)
        return holds::after;
    return bytes == change.before ? holds::before : holds::other;
}

// One file of an interrupted run, as the disk has it now: a kill leaves each file old,
// new or aside, but a power cut may keep a rename and lose one made before it, so any of
// its names may hold either side or nothing where the disk keeps no order or loses a sync.
// Where the old bytes are gone from the game's folder, on a first install original/ still
// has them.
struct standing {
    const file_change *change;
    holds name, aside, partial;
    bool kept_in_originals = false;     // original/NAME holds the bytes before
    std::optional<std::string> rebuilt; // the new text of a record, where it can be made again

    bool can_undo() const
    {
        return name != holds::other &&
               (!change->before.present() || name == holds::before || aside != holds::nothing || kept_in_originals);
    }
    // The name holds the new file (which, for a file the run left as it was, is the old).
    bool name_is_new() const
    {
        return name == holds::after || (name == holds::before && change->before == change->after);
    }
    bool can_finish() const
    {
        return name != holds::other && aside != holds::other && (name_is_new() || partial == holds::after || rebuilt);
    }
    // Changed since the run by someone else, or lost whole: no way of it is the run's.
    bool out_of_reach() const { return !can_undo() && !can_finish(); }
    // The record of the mods, whose new text cannot be made again: where the disk lost it
    // (a write cache that lies about a sync), a finished run keeps the old one, and says so.
    bool stays_behind() const
    {
        return !can_finish() && can_undo() && change->final == mods_record_path;
    }
};

bool is_archive_file(const fs::path &path)
{
    return std::find(std::begin(archive_file_names), std::end(archive_file_names), path.u8string()) !=
           std::end(archive_file_names);
}

// The record of the last install says what the install put into the game. Where its new
// text is lost (the disk lost a sync), it is made again from the journal, which holds
// those sizes and hashes.
std::optional<std::string> rebuilt_record(const file_change &change, const std::vector<file_change> &changes)
{
    if (change.final != last_install_record)
        return std::nullopt;
    digests installed;
    for (int k = 0; k < 4; ++k) {
        auto file = std::find_if(changes.begin(), changes.end(),
                                 [&](const file_change &c) { return c.final == archive_file_names[k]; });
        if (file == changes.end())
            return std::nullopt;
        installed[k] = file->after;
    }
    std::string text = last_install_text(installed);
    if (digest{std::int64_t(text.size()), bytes_hash(reinterpret_cast<const unsigned char *>(text.data()),
                                                     text.size())} != change.after)
        return std::nullopt;
    return text;
}

standing standing_of(const file_change &change, const std::vector<file_change> &changes)
{
    standing file{&change, what_is_at(change.final, change, true), what_is_at(aside_of(change.final), change, true),
                  what_is_at(partial_of(change.final), change, false), false, std::nullopt};
    if (file.name != holds::before && file.aside == holds::nothing && change.before.present() &&
        is_archive_file(change.final)) {
        fs::path kept = originals_folder / change.final;
        file.kept_in_originals = type_of(kept) == fs::file_type::regular && digest_of(kept) == change.before;
    }
    if (!file.name_is_new() && file.partial != holds::after)
        file.rebuilt = rebuilt_record(change, changes);
    return file;
}

// Copies the game's own file kept in original/ to the partial name, to be renamed onto its
// name; false where the copy is not the file the run replaced (original/NAME changed since
// it was checked).
bool copy_kept_original(const standing &file)
{
    const fs::path &final = file.change->final;
    copy_into_partial(originals_folder / final, partial_of(final));
    keep_mode(originals_folder / final, partial_of(final));
    return digest_of(partial_of(final)) == file.change->before;
}

// Puts one file back as it was before the run, from what is on the disk: its file aside
// goes back onto its name where the name is free or holds the run's new file, never over
// a file someone else put there; where there is none, the copy in original/; a new file
// where there was none before is removed. Returns what could not be done, as "; ...".
std::string put_back(const standing &file)
{
    const fs::path &final = file.change->final;
    fs::path aside = aside_of(final);
    bool new_one_there = file.name == holds::after;
    std::error_code error;
    try {
        if (file.name == holds::before) {
            if (file.aside == holds::before) // a link of it, left where a rename could not be had
                error = remove_file(aside);
        } else if (file.aside != holds::nothing) {
            error = new_one_there ? rename_file(aside, final) : rename_to_free_name(aside, final);
            if (error == std::errc::file_exists)
                return "; " + display_name(final) + " is not what pack_assets put there (was the game updated?): the "
                       "file it had before is " + display_name(aside) + "; move that away and run pack_assets again to "
                       "go on";
        } else if (!file.change->before.present()) {
            if (new_one_there && (error = remove_file(final)))
                return "; " + display_name(final) + " could not be removed (" + replace_reason(error) + "): the run "
                       "put it there, where there was none";
        } else if (file.kept_in_originals) {
            if (!copy_kept_original(file)) // its bytes are no longer there to name
                return "; " + display_name(originals_folder / final) + " changed while it was copied";
            error = new_one_there ? rename_file(partial_of(final), final)
                                  : rename_to_free_name(partial_of(final), final);
        }
    } catch (const pack_failure &failure) { // the copy from original/
        return "; " + display_name(final) + " could not be put back (" + failure.reason + "): it is " +
               display_name(originals_folder / final);
    }
    if (error)
        return "; " + display_name(final) + " could not be put back (" + replace_reason(error) + "): it is " +
               display_name(file.aside != holds::nothing ? aside : originals_folder / final);
    return "";
}

// Puts the run's new file onto its name, from its partial name where it is not there
// yet; the file it had before goes (the run had replaced it).
std::string put_forward(const standing &file)
{
    const fs::path &final = file.change->final;
    if (file.name_is_new())
        return "";
    try {
        if (file.partial != holds::after)
            write_partial_text(partial_of(final), *file.rebuilt);
    } catch (const pack_failure &failure) {
        return "; " + failure.reason;
    }
    std::error_code error = file.name == holds::nothing ? rename_to_free_name(partial_of(final), final)
                                                        : rename_file(partial_of(final), final);
    if (error)
        return "; " + display_name(final) + " could not be put in place (" + replace_reason(error) + "): it is " +
               display_name(partial_of(final));
    return "";
}

// Puts back every file of a run that did not reach its commit, and removes the new files'
// partial names. Returns what could not be done.
std::string undo(const std::vector<standing> &files)
{
    std::string trouble;
    for (const standing &file : files) {
        if (!file.out_of_reach() || file.aside != holds::nothing)
            trouble += put_back(file);
        remove_if_file(partial_of(file.change->final));
    }
    std::vector<file_change> changes;
    for (const standing &file : files)
        changes.push_back(*file.change);
    return trouble + sync_trouble(changes);
}

std::vector<standing> standings_of(const std::vector<file_change> &changes)
{
    std::vector<standing> files;
    for (const file_change &change : changes)
        files.push_back(standing_of(change, changes));
    return files;
}

// Past the commit: the files aside go, then the journal. Returns what could not be done,
// having warned of it, or nothing: the next run finds the journal still there.
std::string finish(const std::vector<file_change> &changes, reporter &report)
{
    const std::string later = "; the next run of pack_assets removes it";
    bool removed = true;
    for (const file_change &change : changes) {
        fs::path aside = aside_of(change.final);
        if (type_of(aside) == fs::file_type::not_found)
            continue;
        if (std::error_code error = remove_file(aside))
            removed = false, report.warn("cannot remove " + display_name(aside) + " (" + error.message() + ")" + later);
    }
    if (!removed)
        return "the files aside could not all be removed";
    if (!sync_folders(changes)) {
        report.warn("the files aside are removed, but the disk did not confirm it (" +
                    std::string(std::strerror(errno)) + "); the next run of pack_assets removes " +
                    display_name(journal_path));
        return "the disk did not confirm that the files aside are removed";
    }
    remove_journal(report);
    return "";
}

// Moves each file aside, checking it is what was checked before, and writes that to the
// disk; only then renames each new file onto its name, which must be free: a file that
// took it meanwhile is not written over. Were the new name to reach the disk before the
// old file's move aside, a power cut could leave the old file with no name at all.
void swap_in(const std::vector<file_change> &changes, const std::string &action)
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
            fail("cannot " + action + ": " + display_name(change.final) + changed);
    }
    if (!sync_folders(changes))
        fail("cannot " + action + ": cannot write the moves aside in the game's folder to the disk: " +
             std::strerror(errno));
    for (const file_change &change : changes) {
        std::error_code error = rename_to_free_name(partial_of(change.final), change.final);
        if (error == std::errc::file_exists)
            fail("cannot " + action + ": " + display_name(change.final) + changed);
        if (error)
            fail("cannot rename " + display_name(partial_of(change.final)) + " to " + display_name(change.final) +
                 ": " + replace_reason(error));
    }
    if (!sync_folders(changes))
        fail("cannot " + action + ": cannot write the renames in the game's folder to the disk: " +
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

// The files a run left that are neither what it found nor what it made, as a sentence's
// end: ", but for gx00.idx, which is missing".
std::string files_not_settled(const std::vector<file_change> &changes, bool finished)
{
    std::vector<std::string> names;
    for (const file_change &change : changes) {
        holds now = what_is_at(change.final, change, !finished);
        if (now == (finished ? holds::after : holds::before) || (now == holds::nothing && !finished &&
                                                                 !change.before.present()))
            continue;
        names.push_back(display_name(change.final) +
                        (now == holds::nothing  ? ", which is missing"
                         : now == holds::before ? ", which is still the one it had before: its new one was lost"
                                                : ", which is neither the file it had before nor the one it put in "
                                                  "place (was the game updated?)"));
    }
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i)
        text += (i == 0 ? ", but for " : i + 1 == names.size() ? " and " : ", ") + names[i];
    return text;
}

// Where each file's bytes are, for a run that can be neither finished nor undone.
std::string where_the_bytes_are(const std::vector<standing> &files)
{
    std::string text;
    for (const standing &file : files) {
        const fs::path &final = file.change->final;
        if (file.can_undo() && file.can_finish())
            continue;
        text += "; " + display_name(final);
        if (file.can_finish())
            text += " has only the new file left, " +
                    display_name(file.name_is_new()              ? final
                                 : file.partial == holds::after ? partial_of(final)
                                                                : journal_path);
        else if (file.can_undo())
            text += " has only the file it had before left, " +
                    display_name(file.name == holds::before ? final
                                 : file.aside != holds::nothing ? aside_of(final)
                                                                : originals_folder / final);
        else
            text += " is neither the file it had before nor the new one";
    }
    return text;
}

// Sets right the run of a journal, from what the disk holds: finished where it was
// committed, else undone; the other way where the disk has lost a file that way needs
// but kept every one of the other. Every file is checked against the journal first, and
// again after, and the line that says what was done says what the game holds.
void settle(const journal &run, reporter &report)
{
    std::vector<standing> files = standings_of(run.changes);
    // A file aside that is not the one the run found (the game changed meanwhile) is never
    // removed, as finishing would.
    bool can_finish = std::all_of(files.begin(), files.end(), [](const standing &file) {
        return file.aside != holds::other && (file.out_of_reach() || file.can_finish() || file.stays_behind());
    });
    bool can_undo = std::all_of(files.begin(), files.end(),
                                [](const standing &file) { return file.out_of_reach() || file.can_undo(); });
    bool forward = run.committed ? can_finish || !can_undo : can_finish && !can_undo;
    const std::string what = "an interrupted pack_assets --" + run.doing;
    const std::string tries_again = "the next run of pack_assets goes on from there, and nothing else was done";
    if (!(forward ? can_finish : can_undo))
        fail("cannot finish or undo " + what + where_the_bytes_are(files) + "; " + nothing_changed);
    if (forward) {
        std::string trouble;
        for (const standing &file : files) {
            std::string failed = file.stays_behind()    ? put_back(file)
                                 : !file.out_of_reach() ? put_forward(file)
                                                        : "";
            // A new file that could not take its name stays where the failure says it is.
            if (failed.empty())
                remove_if_file(partial_of(file.change->final));
            trouble += failed;
        }
        trouble += sync_trouble(run.changes);
        // The other files may be in place already: the journal stays, for the next run.
        if (!trouble.empty())
            fail("cannot finish " + what + trouble + "; " + tries_again);
        std::string left = finish(run.changes, report);
        if (!left.empty())
            fail("cannot finish " + what + ": " + left + "; " + tries_again);
    } else {
        std::string trouble = undo(files);
        if (!trouble.empty())
            fail("cannot undo " + what + trouble + "; " + tries_again);
        remove_journal(report);
    }
    std::string why = forward == run.committed ? ""
                      : forward ? ", as the files it had before were not all left on the disk"
                                : ", as the files it put in place were not all left on the disk";
    // --game-updated replaces only the files kept in original/.
    const std::string holder = run.doing == "game-updated" ? "original/" : "the game";
    report.say("A" + what.substr(1) + " was " + (forward ? "finished" : "undone") + why + ": " + holder +
               " has the files it " + (forward ? "put in place" : "had before") +
               files_not_settled(run.changes, forward) + ".");
}

} // namespace

void replace_game_files(const std::vector<file_change> &changes, const std::string &doing,
                        const std::function<void()> &take_back, reporter &report)
{
    const journal run{doing, false, changes};
    try {
        // The new files' names are on the disk before the journal that names them: those in
        // original/ would not be by the journal's own sync.
        if (!sync_folders(changes))
            fail(std::string("cannot write the new files' names in the game's folder to the disk: ") +
                 std::strerror(errno));
        write_text_file(journal_path, journal_text(run));
    } catch (const pack_failure &failure) {
        remove_journal(report);
        undo(standings_of(changes)); // nothing was moved yet: this removes the new files
        take_back();
        fail("cannot " + action_of(doing) + ": " + failure.reason + "; " + nothing_changed);
    }
    try {
        swap_in(changes, action_of(doing));
        commit(run);
    } catch (const pack_failure &failure) {
        std::string trouble = undo(standings_of(changes));
        if (!trouble.empty())
            fail(failure.reason + trouble + "; pack_assets tries again to put them back when it runs next");
        remove_journal(report);
        take_back();
        fail(failure.reason + "; " + nothing_changed);
    }
    // Past the commit: what the disk does not confirm is finished by the next run.
    if (!sync_folder(""))
        return report.warn("the new files are in place, but the disk did not confirm it (" +
                           std::string(std::strerror(errno)) + "); the next run of pack_assets removes what is left");
    finish(changes, report);
}

bool finish_interrupted_run(bool locked, reporter &report)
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
    settle(*run, report);
    return true;
}

std::vector<fs::path> files_left_aside()
{
    std::vector<fs::path> aside;
    for (const fs::path &file : replaceable_files())
        if (type_of(aside_of(file)) != fs::file_type::not_found)
            aside.push_back(aside_of(file));
    return aside;
}

std::string left_by_interrupted_run()
{
    if (type_of(journal_path) != fs::file_type::not_found)
        return display_name(journal_path) + ", of an interrupted run, could not be removed: run pack_assets again "
               "once it can be";
    std::vector<fs::path> aside = files_left_aside();
    if (aside.empty())
        return "";
    return display_name(aside.front()) + ", left by an interrupted run, may hold the file the game had: keep it, and "
           "put it back in place of its file if it is the game's own";
}
